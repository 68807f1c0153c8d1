#ifndef TVX_RUNTIME_SAMPLE_EVENT_H
#define TVX_RUNTIME_SAMPLE_EVENT_H

// The Did form of the sample-event test of generated code.

struct Did;

// For sample number index of the model (its slots in the block's sample
// tables): starts or advances the sample counter, registers the next instant
// as a time event, and returns 1 when a sample instant has been reached in
// the first pass of an event iteration, else 0. An index without slots
// answers 0 and registers nothing.
int sampleEventDid(Did* did, double time, double start, double interval, int index, int initial, int evaluate);

#endif
