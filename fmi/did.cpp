/*
 * Supplies one zero-filled template Did for callers that have no block of their own, and works out
 * which run records (TarvexStruct, BasicStruct) the model should use. The lookup first tries the
 * Did attached to the calling thread's data, then falls back to the pair last given to
 * setBasicStruct. That registration is a single pair for the whole process, not one per thread;
 * unregisterBasicStruct clears it only when the released instance still owns it.
 */
#include "fmi/did.h"

#include <string.h>

#include "runtime/thread_data.h"

namespace {

Did makeTemplate() {
  Did block;
  // Every field, including both run-record pointers, starts at zero; only lambda (1) and
  // lambdaStep (0.1) get nonzero values.
  memset(&block, 0, sizeof block);
  block.lambda = 1.0;
  block.lambdaStep = 0.1;
  return block;
}

Did* templateBlock() {
  // The function-local static is built on the first call and then shared by every caller that
  // passes a null block.
  static Did block = makeTemplate();
  return &block;
}

TarvexStruct* registeredTarvexStruct = nullptr;
BasicStruct* registeredBasicStruct = nullptr;

Did* attachedDid() {
  // A thread with no thread data, or with no block attached, gives null, and the callers then fall
  // back to the registered pair.
  ThreadData* td = ZULFindThreadData();
  return td ? td->did : nullptr;
}

}  // namespace

void getDidTemplate(void** address, size_t* size) {
  if (address) *address = templateBlock();
  if (size) *size = sizeof(Did);
}

size_t getDidSize() { return sizeof(Did); }

Did* didOrTemplate(Did* did) { return did ? did : templateBlock(); }

void setBasicStruct(TarvexStruct* tarvexStruct, BasicStruct* basicStruct) {
  registeredTarvexStruct = tarvexStruct;
  registeredBasicStruct = basicStruct;
}

void unregisterBasicStruct(const TarvexStruct* tarvexStruct, const BasicStruct* basicStruct) {
  // Both pointers must match, so releasing an older instance leaves a later registration in place.
  if (registeredTarvexStruct == tarvexStruct && registeredBasicStruct == basicStruct) {
    registeredTarvexStruct = nullptr;
    registeredBasicStruct = nullptr;
  }
}

TarvexStruct* getTarvexStruct() {
  Did* did = attachedDid();
  if (did && did->tarvexStruct) return did->tarvexStruct;
  return registeredTarvexStruct;
}

BasicStruct* getBasicITarvexStruct() {
  Did* did = attachedDid();
  if (did && did->basicStruct) return did->basicStruct;
  return registeredBasicStruct;
}

TarvexStruct* getDidTarvexStruct(Did* did) {
  // The block's own record wins, then the thread's block, then the registration.
  if (did && did->tarvexStruct) return did->tarvexStruct;
  return getTarvexStruct();
}
