// Diagnostics services used by the runtime and the solvers: event log,
// process clock, numbered block errors and the state-selection pivot weight.
// The libraries open no log stream and no event-log file, so the writers
// below leave nothing visible.
#ifndef TVX_DIAGNOSTICS_SERVICES_H
#define TVX_DIAGNOSTICS_SERVICES_H

// Remembers the texts of relation or crossing function number index (from 1)
// for later event-log rows.
void eventLogSetExpression(int index, const char* expression, const char* description);

// Writes one event-log row (callType -1 with eventType 4: a relation changed
// to kind, 0 or 1).
void eventLogWrite(int callType, double time, int eventType, const char* text, int kind,
                   double value);

// Milliseconds of the process clock, continued across wraps of a 32-bit
// clock; 0 when the clock is unavailable.
double elapsedClockMs();

// DSblock error number (1001..1053 select texts 1..53) written to the log
// stream of message type *type.
void dserru_(int* type, int* number, double* reals, int* integers, const char* text,
             int textLength);

// Weight of the rows of the previous selection in the pivot search of the
// run-time state selection.
extern double stateSelectPivotWeight;

#endif
