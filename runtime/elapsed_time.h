#ifndef TVX_RUNTIME_ELAPSED_TIME_H
#define TVX_RUNTIME_ELAPSED_TIME_H

// Clock readings of model code and of the run diagnostics, in milliseconds of
// the process's processor clock.

#include <stdint.h>

// A source of clock readings: a 32-bit counter of milliseconds (values 0 to
// 2^32 - 1; larger values are taken modulo 2^32), or -1 when the clock is
// unavailable. It may be called from a signal handler.
typedef int64_t ElapsedClockSource();

// Replaces the source (null: the process's processor clock) and starts the
// readings afresh: no wrap seen, last reading 0.
void elapsedClockSetSource(ElapsedClockSource* source);

// Milliseconds of the clock, continued across wraps of its 32-bit counter (a
// reading below the last one adds 2^32); 0 when the clock is unavailable, the
// last reading then kept.
double elapsedClockMs();
// The same reading without recording it: for a signal handler, which must
// not change the wrap state under the interrupted code.
double elapsedClockPeekMs();

// Mode 0: stores elapsedClockMs() into *mark and returns 0. Other modes: the
// seconds since *mark. 0 for a null mark.
double cpuStopwatch(int mode, double* mark);

// Mode 0: reads the clock, stores it in *slot (when given) and returns it.
// Other modes: the seconds since the reading in *slot.
double elapsedTime(double* slot, int mode);
// The clock reading at the first call, then the seconds since the first call.
double elapsedTimeSinceFirstCall();

#endif
