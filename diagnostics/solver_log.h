// Labelled output lines of the equation solvers: a length-counted label,
// optionally followed by an integer, a real or a vector of reals in braces.
//
// Message type 0 goes to the model message sink (TarvexMessage); any other
// type to writeLog followed by a line end (runtime/log_output.h), which
// writes nothing in the model libraries, where no stream is open.
#ifndef TVX_DIAGNOSTICS_SOLVER_LOG_H
#define TVX_DIAGNOSTICS_SOLVER_LOG_H

// Copies at most min(size - 2, length) characters of source (stopping at a
// NUL) into destination, removes trailing blanks but never the first
// character, terminates it and returns the number of characters kept.
int copyTrimmedLabel(const char* source, int length, char* destination, int size);

// The text as one line.
void solverLogText(int type, const char* text);

// The label (at most 198 characters, trailing blanks removed) as one line.
void solverLogLabel(int type, const char* label, int length);
void solverPrintLabel(const char* label, int length);

// The label (at most 183 characters) followed by " %d".
void solverLogInteger(int type, const char* label, const int* value, int length);
void solverPrintInteger(const char* label, const int* value, int length);

// The label (at most 178 characters) followed by " %G".
void solverLogReal(int type, const char* label, const double* value, int length);
void solverPrintReal(const char* label, const double* value, int length);

// The label, "{", the *n values as " %G" separated by ",", five to a line
// (continuation lines start with a blank), then " }".
void solverLogVector(int type, const char* label, const double* values, const int* n,
                     int length);
void solverPrintVector(const char* label, const double* values, const int* n, int length);

// As solverLogVector, with min(indent, 100) blanks in front of the first line
// and of every continuation line.
void solverLogVectorIndented(int type, const char* label, const double* values,
                             const int* n, int length, int indent);

#endif
