#ifndef TVX_RUNTIME_EVENT_STORAGE_H
#define TVX_RUNTIME_EVENT_STORAGE_H

// Where the events and the step prediction keep their state in a model's data
// block (a null block is the template). Each accessor gives null when the
// model has no such table.

struct Did;

// The step prediction's words of a block.
struct EventPrediction {
  double stepSize;       // learned step h; 0 until known
  double lastEventTime;  // 1e30 until an event evaluation is seen
  double effectiveStep;  // h times the step-size factor
};

// Sample counters and activity words, sampleSlotCount() of each.
double* didSampleCounters(Did* did);
int* didSampleActive(Did* did);
int sampleSlotCount();

EventPrediction* didEventPrediction(Did* did);
// Four histories of the event indicators one after the other (z0 the current,
// z1 the previous, z2 and z3 the two before), indicatorHistoryLength() each.
double* didIndicatorHistory(Did* did);
int indicatorHistoryLength();

#endif
