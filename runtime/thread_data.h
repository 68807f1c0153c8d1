#ifndef TVX_RUNTIME_THREAD_DATA_H
#define TVX_RUNTIME_THREAD_DATA_H

// The per-thread record of the runtime: the stack of function names printed
// with runtime errors, the places of the temporary pools, the error jump and
// the model data block evaluated on the thread.
//
// Error jumps. A runtime error (runtime/errors.h) leaves the model evaluation
// by longjmp to the thread's errorJump, but only while a live frame has armed
// it. The frame that must stay alive arms it with TVX_TRY, written as the whole
// condition of an if and nothing else:
//
//   ThreadData* td = ZULPropagateDidToThread(did);
//   volatile int passes = 0;          // changed after arming, read after a jump
//   if (TVX_TRY(td)) {
//     ... evaluate ...                // an error lands in the else branch
//   } else {
//     ... handle the error ...        // the jump disarmed the buffer
//   }
//   tvxDisarmErrorJump(td);           // on every way out of this frame
//
// A frame that arms its own target inside an armed evaluation (a nonlinear
// system block) saves the thread's jump first and puts it back on every exit:
//
//   ErrorJump saved;
//   tvxSaveErrorJump(td, &saved);
//   if (TVX_TRY(td)) { ... } else { ... }
//   tvxRestoreErrorJump(td, &saved);
//
// A jump disarms the buffer and resets the stack of function names to what it
// was when the buffer was armed (the frames in between are gone). Landing code
// that wants to evaluate again arms again with TVX_TRY. An error raised while
// nothing is armed is reported and returns to its caller. Locals of the arming
// frame that change after arming and are read after a jump must be volatile,
// and no object with a destructor may live in a frame that a jump crosses.

#include <setjmp.h>

struct Did;
struct TarvexStruct;
struct BasicStruct;
struct RunRecordRegistration;

struct FunctionStackNode {
  const char* name;
  FunctionStackNode* next;
};

// Allocation places in the four array pools of a thread (or the permanent ones).
struct PoolPlaces {
  double* Realbuffer;
  int* Integerbuffer;
  int* Sizebuffer;         // array dimensions
  const char** Stringbuffer;  // string slots: one text pointer each
};

struct Mark {
  PoolPlaces place;       // where the next allocation starts
  PoolPlaces savedPlace;  // where PopMark returns to
};

struct ErrorJump {
  jmp_buf target;
  int armed;                        // a live frame waits at target
  FunctionStackNode* stackAtArm;    // functionStack when it was armed
};

struct ThreadData {
  FunctionStackNode* functionStack;  // innermost first; null when empty
  int stackAux;
  FunctionStackNode callNode;        // model-level call text, bottom of the stack
  Mark startMark;                    // the empty pools
  Mark currentMark;
  char* stringmark;                  // place in the simple-string pool
  char* Startsimplestring;
  char* Endsimplestring;
  double* EndRealbuffer;             // non-null: the pools exist
  int* EndIntegerbuffer;
  int* EndSizebuffer;
  const char** EndStringbuffer;
  ErrorJump errorJump;
  Did* did;                          // block attached for evaluation, or null
  RunRecordRegistration* registration;  // see ZULRegisterRunRecords; null until then
};

// The calling thread's record, created zeroed on first use and released when
// the thread ends. Null only when the record cannot be created (no thread slot
// or no memory); the evaluation entry refuses to evaluate then, so code that
// runs inside an evaluation always has a record.
ThreadData* ZUL_GetThreadData();

// The calling thread's record when it exists; never creates one.
ThreadData* ZULFindThreadData();

// Attaches did (null detaches) to the calling thread; returns the record or null.
ThreadData* ZULPropagateDidToThread(Did* did);

// Frees the calling thread's pools and record now (library unload).
void ZULReleaseThreadData();

// Number of thread records alive in the process (diagnostics).
int ZULThreadRecordCount();

// The run-record pair registered last on the calling thread, which runtime
// code uses outside an evaluation (runtime/did.h). A thread sees only its own
// registration; releasing an instance clears its pair wherever it is
// registered, so no thread keeps the pair of a released instance. These take
// a lock: they run at instantiation, release and outside evaluations only.
void ZULRegisterRunRecords(TarvexStruct* tarvexStruct, BasicStruct* basicStruct);
void ZULUnregisterRunRecords(const TarvexStruct* tarvexStruct, const BasicStruct* basicStruct);
void ZULRegisteredRunRecords(TarvexStruct** tarvexStruct, BasicStruct** basicStruct);

// Arms td->errorJump for the calling frame and returns its buffer; use only
// through TVX_TRY.
jmp_buf& tvxArmErrorJump(ThreadData* td);

#define TVX_TRY(td) setjmp(tvxArmErrorJump(td)) == 0

void tvxDisarmErrorJump(ThreadData* td);
int tvxErrorJumpArmed(const ThreadData* td);
void tvxSaveErrorJump(const ThreadData* td, ErrorJump* saved);
void tvxRestoreErrorJump(ThreadData* td, const ErrorJump* saved);

#endif
