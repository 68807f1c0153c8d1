// The interrupt console of a standalone run. A driver installs the SIGINT
// handler and enables the console (RuntimeRecord.consoleEnabled); nothing in
// the model libraries does, so there no interrupt is ever pending.
//
// One CTRL-C asks the next safe point (checkInterrupt: between the steps of
// the nonlinear solver, or wherever the driver calls it) for a progress
// report; two within two seconds of processor time open a command console on
// standard input. A fifth press before any safe point, a quit command or five
// failed reads end the run (terminateOnSignal, diagnostics/run_end.h). The
// handlers only record the presses; everything else happens at the safe
// point.
#ifndef TVX_DIAGNOSTICS_INTERRUPT_CONSOLE_H
#define TVX_DIAGNOSTICS_INTERRUPT_CONSOLE_H

// Called by the nonlinear solver between its steps with its evaluation count
// and current iterate (evaluations -1: not from the solver). Ends the run when
// a termination was requested; runs the console when a press is pending.
// Non-zero asks the solver to stop; 0 otherwise.
int checkInterrupt(int evaluations, int n, const double* values, const char* const* names);

// The console: a no-op answering 0 unless enabled and a press is pending.
// Writes the report; after a double press reads commands, SIGINT ignored,
// until one continues (0; SIGINT stays ignored until the driver installs the
// handler again), stops the nonlinear solver (1) or ends the run.
int interactiveConsole(int evaluations, int n, const double* values, const char* const* names);

// Reads the switch value of a log command (after the switch letter): letters,
// blanks and '=' are skipped; '0' or 'f' clears bit in *word, '1' or 't' sets
// it, 'r' writes "<label> was reset" and answers 1. Otherwise writes
// "<label> = true" or "= false" by the bit and answers 0.
int parseLogSwitch(const char* text, int* word, int bit, const char* label);

// The SIGINT handler: records the press with its processor time (from
// RuntimeRecord.cpuStart) and whether it came within two seconds of the one
// before; the fifth press requests the end of the run and gives SIGINT back
// its default action, so that a further press ends a run that reaches no safe
// point.
void sigintHandler(int signal);
// A handler for other signals that end the run: requests the end at the next
// safe point (terminateOnSignal(signal)).
void terminationSignalHandler(int signal);
// Installs sigintHandler for SIGINT. 0 on success.
int installInterruptHandler();

// Presses recorded since the console last ran, and the signal whose
// termination is requested (0: none).
int interruptPendingPresses();
int interruptTerminationSignal();

// How the console prints the solver's iterate (the solver's own vector
// printer); without one the values are printed as one vector line.
typedef void InterruptVectorPrinter(int n, const double* values, const char* const* names, int indent);
void setInterruptVectorPrinter(InterruptVectorPrinter* printer);

#endif
