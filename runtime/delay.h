// Delay buffers of a model data block and the buffer operations of
// spatialDistribution(): an ordered, circular list of (position, value)
// points, extended at either end, thinned to a fixed capacity and read by
// linear interpolation.
#ifndef TVX_RUNTIME_DELAY_H
#define TVX_RUNTIME_DELAY_H

#include "runtime/array_types.h"

// One delay buffer. The points from `first` to `last`, going forward with
// wrap-around, have non-decreasing positions.
struct DelayBuffer {
  double* time;        // positions; one allocation of 2 * size doubles
  double* value;       // values: time + size
  double initialised;  // 1.0 once initDelay has filled the buffer
  int size;            // capacity in points
  int first;           // index of the first point (lowest position)
  int current;         // where the last read ended (next search start)
  int last;            // index of the last point (highest position)
};

// Capacity given to every buffer of a model data block.
extern int Buffersize;

// For each of count records: 2 * size zeroed doubles. On failure the buffers
// of this call are freed, the runtime error is raised, and 1 is returned
// where the error returns; 0 on success.
int allocDelayBuffers(DelayBuffer* table, int count, int size);

// Copies count buffers (storage and positions); a destination of another
// size is reallocated. Returns 1 when that reallocation fails, else 0.
int copyDelay(DelayBuffer* destination, const DelayBuffer* source, int count);

// Frees each record's storage and zeroes the record.
void freeDelay(DelayBuffer* table, int count);

// Fills buffer index with a flat profile of value v over [x0, x0 + 1].
int initDelay(DelayBuffer* table, int index, int size, double x0, double v);

// Mode 0 adds (t + 1, b) at the last end; any other mode (t, a) at the first.
void storeDelay(DelayBuffer* table, int index, double a, double b, double t, int mode);

// Mode 0: out1 := value at t, out2 := b. Other modes: out1 := a,
// out2 := value at t + 1. Without storage the inputs pass through.
void readDelay(DelayBuffer* table, int index, double a, double b, double t, int mode,
               double* out1, double* out2);

void storeAndReadDelay(DelayBuffer* table, double a, double b, double t, int mode, int index,
                       double* out1, double* out2, int store);

struct SpatialDistributionResult {
  double out0;
  double out1;
};

SpatialDistributionResult spatialDistributionStep(DelayBuffer* table, int index, double in0,
                                                  double in1, double x, int positiveVelocity,
                                                  int store);

// Fills buffer index with the initial profile given by points (relative to x)
// and values; an empty profile is 0.0 over [x, x + 1]. The unused argument is
// the generated call's Integer that nothing reads.
int spatialDistributionInit(DelayBuffer* table, int index, int size, double x, int unused,
                            RealArray initialPoints, RealArray initialValues);

#endif
