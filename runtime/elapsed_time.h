#ifndef TVX_RUNTIME_ELAPSED_TIME_H
#define TVX_RUNTIME_ELAPSED_TIME_H

// Clock readings of model code, in milliseconds of the process clock.

// Milliseconds of the process clock, continued across wraps of a 32-bit
// clock; 0 when the clock is unavailable.
double elapsedClockMs();

// Mode 0: reads the clock, stores it in *slot (when given) and returns it.
// Other modes: the seconds since the reading in *slot.
double elapsedTime(double* slot, int mode);
// The clock reading at the first call, then the seconds since the first call.
double elapsedTimeSinceFirstCall();

#endif
