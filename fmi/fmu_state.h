#ifndef TVX_FMI_FMU_STATE_H
#define TVX_FMI_FMU_STATE_H

// FMU states. A snapshot is a second Component shaped like the instance it
// was taken from, owning its own arrays, string slots, run records, model data
// block with delay buffers and (Co-Simulation) integrator copy. It is never
// evaluated; every message about it goes to the instance.

#include "fmi/component.h"
#include "fmi/fmi2_types.h"

struct Did;

// Results of copyVariables.
enum CopyResult {
  copyOk = 0,
  copyOutOfMemory = 1,
  copyMismatch = 2  // the two records or their delay tables do not fit each other
};

// A snapshot belongs to the importer, not to the instance it was made for:
// it lives until it is released, through any instance of the library, and an
// instance's release leaves it alone. Its memory comes from the allocator of
// the instance that made it and goes back there (memoryOf).

// An empty snapshot shaped like the instance, with delay buffers allocated.
// Returns 0, or the status of util_error after "memory allocation failed"
// (*out is then null).
int allocateFMUState(Component** out, Component* instance);

// The same without logging or failing the instance, its memory from the
// given callbacks: null when an allocation failed (everything allocated so
// far is released).
Component* newFMUState(Component* instance, const fmi2CallbackFunctions* memory);

// Releases a snapshot and everything it owns through the callbacks its
// memory came from; nothing is logged. Null does nothing.
void releaseFMUState(Component* snapshot);

// Copies everything that defines an instance's situation from source to
// target (both instances or snapshots of the same model). functions is the
// instance's callback record. Returns a CopyResult.
int copyVariables(Component* source, Component* target, const fmi2CallbackFunctions* functions);

// Copies a whole model data block over another. The target keeps what belongs
// to it: its run-record pointers, the storage of its delay buffers (storage[k]
// for buffer k), the registered Jacobian arrays, the running-evaluation word
// and its resources directory. A block from an image also loses the
// image's external-object handles and block-timer names (pointers of another
// process), keeps the target's evaluation settings (event-optional mode,
// re-initialisation phase, restart limit, event epsilon, nonlinear tolerance)
// and has its text slots terminated.
void copyModelBlock(Did* target, const Did* source, double* const* storage, int fromImage);

// The delay table of a block: 1 when every buffer has the size of the first
// (stored in *size, with the count in *count), 0 otherwise. A block without
// delay buffers has count 0 and size 0.
int uniformDelayTable(Did* did, int* count, int* size);

// Doubles of the staging area of a block's delay contents (at least 1, since
// tpl takes no empty array).
int delayStagingLength(int count, int size);

#endif
