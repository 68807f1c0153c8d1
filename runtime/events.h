#ifndef TVX_RUNTIME_EVENTS_H
#define TVX_RUNTIME_EVENTS_H

// Time-dependent events of generated code: the next time event of the run,
// sample() with its counters, time >= t0, Integer-valued functions of time,
// and the memory vectors of getMemory/putMemory.
//
// S is the run's TarvexStruct as the model sees it (DUSER): S[2] the next time
// event (1e100, or anything from 1e30 up: none), S[3] the time scale of the
// sample events, S[5] the earliest candidate registered since the last event.
// A null S or block takes the run of the block attached to the calling thread.
//
// Sample slots: sample index i (from 0) uses the counters i (last accepted
// instant) and i + 1 (the one being advanced) and the activity word i of the
// block's sample slots (runtime/event_storage.h).

struct Did;

// Offers t as the next time event of S.
void registerTimeEvent(double t, double* S);
// registerTimeEvent for the run of the block attached to the calling thread
// (the template's when none is).
void registerTimeEventCurrent(double t);

// ceil((t - start) / interval) + 1
double sampleCount(double t, double start, double interval);

// 1 when sample(start, interval) fires at this time. initMode 1 starts the
// counter at the next instant at or after max(time, start); 2 only answers 0.
int sampleEvent(Did* did, double time, double start, double interval, int i, int initMode,
                int evaluate);
// sampleEvent of a clock ticking on every factor-th instant, shifted by shift.
int sampleEventFactor(Did* did, double time, double start, double interval, int shift, int factor,
                      int i, int initMode, int evaluate);

// Keeps *state = (time >= eventTime) and registers eventTime while it is
// ahead; a change sets *changedFlag (when given) and, with raise, *eventFlag.
// Returns 0.
int timeEvent(double eventTime, int unused, double* S, double time, double scale, int* eventFlag,
              int* changedFlag, int log, int raise, int* state);

// floor(time / factor) (divide) or floor(time * factor); registers the time
// of its next change. Sample slots i and i + 1 hold the value.
int timeEventInteger(int divide, double factor, Did* did, double time, int* eventFlag,
                     int* changedFlag, int i, int log);

// memory[0]; a memory argument of sizes 1 and 1 is a runtime error.
double getMemory(const double* memory, int size1, int size2);
// memory[0] := value when write is non-zero; returns 0.
double putMemory(int write, double* memory, int size1, int size2, double value);

#endif
