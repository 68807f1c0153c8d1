#ifndef TVX_TESTS_RUNTIME_ARMED_EVALUATION_H
#define TVX_TESTS_RUNTIME_ARMED_EVALUATION_H

// Stand-ins for the evaluation entry and for compiled functions: an armed
// evaluation of a block on the calling thread, and function frames that push
// their names the way compiled functions do. Nothing with a destructor lives
// in the frames an error jump crosses.

#include "runtime/did.h"
#include "runtime/thread_data.h"

using EvaluationBody = void (*)(void* argument);

// Runs body inside an armed evaluation of did; true when an error jumped back.
// The block stays attached afterwards; the jump is disarmed on the way out.
inline bool runArmed(Did* did, EvaluationBody body, void* argument = nullptr) {
  ThreadData* td = ZULPropagateDidToThread(did);
  volatile bool landed = false;
  if (TVX_TRY(td)) {
    body(argument);
  } else {
    landed = true;
  }
  tvxDisarmErrorJump(td);
  return landed;
}

// A compiled function named name that calls inner (or nothing) inside its frame.
inline void compiledFrame(const char* name, EvaluationBody inner, void* argument) {
  ThreadData* td = ZUL_GetThreadData();
  FunctionStackNode node = {name, td->functionStack};
  int savedAux = td->stackAux;
  td->functionStack = &node;
  if (inner) inner(argument);
  td->functionStack = node.next;
  td->stackAux = savedAux;
}

// Model-level call: callNode with the call text becomes the whole stack.
inline void modelLevelCall(const char* callText) {
  ThreadData* td = ZUL_GetThreadData();
  td->callNode.name = callText;
  td->callNode.next = nullptr;
  td->functionStack = &td->callNode;
  td->stackAux = 0;
}

#endif
