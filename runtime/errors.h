#ifndef TVX_RUNTIME_ERRORS_H
#define TVX_RUNTIME_ERRORS_H

// Runtime errors, warnings and assertions of model and runtime code.
//
// The error word and the time are those of the model data block attached to
// the calling thread, else of the template block. The report of an error or
// warning is "Error: The following error was detected at time:" (or "Warning:
// The following was detected at time:") with the time, the text, then "The
// stack of functions is:" with the active function names, innermost first;
// nothing is printed while the run's quiet flag is set.
//
// An error (any level but 1) sets the error word to 1 and, when an evaluation
// has armed the thread's error jump (runtime/thread_data.h), leaves by it; with
// nothing armed it returns 0.0 to its caller.

double TarvexGetTime2();
int* GlobalErrorPointer();

// Level 1 reports a warning and returns 0.0; any other level raises an error.
double TarvexErrorLev(const char* text, int level);
double TarvexError(const char* text);

// When cond is 0 raises "  %.400s\n  Failed condition: %.400s\n" (message,
// condition text) as an error.
void TarvexAssert(int cond, const char* conditionText, const char* message);
// As TarvexAssert; level 1 warns once per non-null once flag instead.
void TarvexAssertLevel(int cond, const char* conditionText, const char* message, int level,
                       int* once);

// terminate() of model code: "Simulation successfully terminated" and the text,
// then the error word -999 (only the first time while it is -999).
void terminateSimulation(const char* text);
int* setErrorWordMinus998();

#endif
