/*
 * Gives access to a model's data block (Did): the runtime words of struct Did, followed by model
 * tables at the byte offsets of the layout when a model is bound through tvxModel. Accessors map a
 * null block to the template, which is the bound model's templateData or a runtime-only static
 * Did. ZULInitializeDid copies the template into a block. delayBuffersCloseNew resets a block's
 * tables, event times, external objects, timers and delay buffers. The run-record getters prefer
 * the block attached to the calling thread over the registered records.
 */
#include "runtime/did.h"

#include <stdint.h>
#include <string.h>

#include "runtime/model_interface.h"
#include "runtime/thread_data.h"

namespace {

// The block used while no model is bound: runtime words only.
Did bareTemplate;

Did* templateBlock() { return tvxModel ? tvxModel->templateData : &bareTemplate; }

Did* attachedDid() {
  ThreadData* td = ZULFindThreadData();
  return td ? td->did : nullptr;
}

// A table of the model part, or null when the model has none.
void* modelTable(Did* did, size_t offset, int count) {
  // Offset 0 marks a table the model lacks. Null is also returned with no bound model or an empty
  // table, and callers then report a count of 0.
  if (!tvxModel || count <= 0 || offset == 0) return nullptr;
  return reinterpret_cast<char*>(didOrTemplate(did)) + offset;
}

// Null tables are skipped, so callers can pass a missing table directly.
void zeroTable(void* table, size_t bytes) {
  if (table) memset(table, 0, bytes);
}

}  // namespace

void getDidTemplate(void** address, size_t* size) {
  if (address) *address = templateBlock();
  if (size) *size = getDidSize();
}

// With a model bound the size covers its tables too, so copying this many bytes takes the whole
// block.
size_t getDidSize() { return tvxModel ? tvxModel->didSize : sizeof(Did); }

Did* didOrTemplate(Did* did) { return did ? did : templateBlock(); }

RelationSlot* didRelations(Did* did) {
  return static_cast<RelationSlot*>(
      modelTable(did, tvxModel ? tvxModel->layout.relations : 0,
                 tvxModel ? tvxModel->dimensions.nrel : 0));
}

double* didDiscretePre(Did* did) {
  return static_cast<double*>(modelTable(did, tvxModel ? tvxModel->layout.discretePre : 0,
                                         tvxModel ? tvxModel->layout.discreteCount : 0));
}

void getDelayStruct(Did* did, DelayBuffer** table, int* count) {
  int n = tvxModel ? tvxModel->layout.delayCount : 0;
  DelayBuffer* t = static_cast<DelayBuffer*>(
      modelTable(did, tvxModel ? tvxModel->layout.delayBuffers : 0, n));
  if (table) *table = t;
  // The count is forced to 0 whenever the table is null, so a loop over count never touches a
  // missing table.
  if (count) *count = t ? n : 0;
}

BlockTimer* GetKorvanTimers(Did* did, int* count) {
  int n = tvxModel ? tvxModel->layout.timerCount : 0;
  BlockTimer* t =
      static_cast<BlockTimer*>(modelTable(did, tvxModel ? tvxModel->layout.timers : 0, n));
  if (count) *count = t ? n : 0;
  return t;
}

namespace {

ExternalObject* externalObjects(Did* did, int* count) {
  int n = tvxModel ? tvxModel->layout.externalObjectCount : 0;
  ExternalObject* t = static_cast<ExternalObject*>(
      modelTable(did, tvxModel ? tvxModel->layout.externalObjects : 0, n));
  *count = t ? n : 0;
  return t;
}

}  // namespace

void ZULInitializeDid(Did* did) {
  if (did == nullptr) return;
  // The thread's attached block and stackAux are reset first, so later thread lookups such as
  // TarvexGetInitialTime fall back to the template until a block is attached again.
  ThreadData* td = ZULFindThreadData();
  if (td) {
    td->stackAux = 0;
    td->did = nullptr;
  }
  Did* source = templateBlock();
  // Copying the template onto itself is skipped, since memcpy needs non-overlapping regions.
  if (did != source) memcpy(static_cast<void*>(did), source, getDidSize());
}

// These accessors act on the template when did is null.
int GetKorvanOneIteration(Did* did) { return didOrTemplate(did)->oneIteration; }
void SetKorvanOneIteration(Did* did, int value) { didOrTemplate(did)->oneIteration = value; }
void SetKorvanEventOptional(Did* did, int value) { didOrTemplate(did)->eventOptional = value; }
int GetKorvanEventMark(Did* did) { return didOrTemplate(did)->eventMark; }
void SetKorvanEnforceWhen(Did* did, int value) { didOrTemplate(did)->enforceWhen = value; }

void SetKorvanJacobianPointers2(Did* did, double* A, double* B, double* C, double* D, int n1,
                                int n2, int n3, int n4, int n5, int n6, int n7, int* flag) {
  Did* b = didOrTemplate(did);
  b->jacobianA = A;
  b->jacobianB = B;
  b->jacobianC = C;
  b->jacobianD = D;
  // n1 to n7 are stored in jacobianSizes in that order.
  const int sizes[jacobianSizeCount] = {n1, n2, n3, n4, n5, n6, n7};
  memcpy(b->jacobianSizes, sizes, sizeof sizes);
  // A given flag is cleared to 0, and its presence is noted in jacobianFlagGiven;
  // SetKorvanJacobianPointers passes none.
  b->jacobianFlagGiven = flag != nullptr;
  if (flag) *flag = 0;
}

void SetKorvanJacobianPointers(Did* did, double* A, double* B, double* C, double* D, int n1,
                               int n2, int n3, int n4, int n5, int n6, int n7) {
  SetKorvanJacobianPointers2(did, A, B, C, D, n1, n2, n3, n4, n5, n6, n7, nullptr);
}

void copyDStatesToDid(Did* did, const double* discreteStates, const double* discreteStates2) {
  if (!tvxModel) return;
  int n = tvxModel->dimensions.nd;
  int n2 = tvxModel->dimensions.nd2;
  // The table holds nd discrete states followed by nd2 second states. A null source array leaves
  // its part unchanged.
  double* table = static_cast<double*>(modelTable(did, tvxModel->layout.discreteStates, n + n2));
  if (!table) return;
  if (discreteStates && n > 0) memcpy(table, discreteStates, n * sizeof(double));
  if (discreteStates2 && n2 > 0) memcpy(table + n, discreteStates2, n2 * sizeof(double));
}

void copyDStatesFromDid(Did* did, double* discreteStates, double* discreteStates2) {
  if (!tvxModel) return;
  int n = tvxModel->dimensions.nd;
  int n2 = tvxModel->dimensions.nd2;
  // Reverse of copyDStatesToDid over the same table; null destination arrays are skipped.
  double* table = static_cast<double*>(modelTable(did, tvxModel->layout.discreteStates, n + n2));
  if (!table) return;
  if (discreteStates && n > 0) memcpy(discreteStates, table, n * sizeof(double));
  if (discreteStates2 && n2 > 0) memcpy(discreteStates2, table + n, n2 * sizeof(double));
}

// Uses the block attached to the calling thread, or the template when none is attached.
double TarvexGetInitialTime() { return didOrTemplate(attachedDid())->initialTime; }

int currentEventEvaluation() { return didOrTemplate(attachedDid())->eventEvaluation; }

void* zulExternalObjectFirst(Did* did) {
  if (did == nullptr) return nullptr;
  int count = 0;
  ExternalObject* objects = externalObjects(did, &count);
  return count > 0 ? objects[0].key : nullptr;
}

// Forgets every key and destructor without calling the destructors, unlike delayBuffersCloseNew.
void delayBuffersClearExternalTables(Did* did) {
  int count = 0;
  ExternalObject* objects = externalObjects(did, &count);
  for (int i = 0; i < count; ++i) {
    objects[i].key = nullptr;
    objects[i].destructor = nullptr;
  }
}

void delayBuffersCloseNew(Did* did, int freeExternalObjects) {
  Did* b = didOrTemplate(did);
  const ModelInterface* model = tvxModel;
  if (model) {
    const DidLayout& l = model->layout;
    // Relations take one RelationSlot each. discretePre and savedValues hold two doubles per
    // entry, savedValuesFirst one.
    zeroTable(didRelations(b), model->dimensions.nrel * sizeof(RelationSlot));
    zeroTable(didDiscretePre(b), 2 * (size_t)l.discreteCount * sizeof(double));
    zeroTable(modelTable(b, l.savedValues, l.savedCount), 2 * (size_t)l.savedCount * sizeof(double));
    zeroTable(modelTable(b, l.savedValuesFirst, l.savedCount), (size_t)l.savedCount * sizeof(double));
    // The model's own hook, if it has one, clears its further work areas.
    if (model->clearWorkAreas) model->clearWorkAreas(b);
  }
  didClearEventTimes(b);

  if (freeExternalObjects) {
    int count = 0;
    ExternalObject* objects = externalObjects(b, &count);
    // Objects are destroyed in reverse table order. Each key is cleared before its destructor
    // runs, so the entry no longer holds it during that call.
    for (int i = count - 1; i >= 0; --i) {
      void* key = objects[i].key;
      objects[i].key = nullptr;
      if (key && objects[i].destructor) objects[i].destructor(key);
      objects[i].destructor = nullptr;
    }
  }

  int timerCount = 0;
  BlockTimer* timers = GetKorvanTimers(b, &timerCount);
  // Timers are only stopped; their other fields stay.
  for (int i = 0; i < timerCount; ++i) timers[i].running = 0;

  DelayBuffer* delays = nullptr;
  int delayCount = 0;
  getDelayStruct(b, &delays, &delayCount);
  // freeDelay zeroes each record, so later reads through these buffers pass their inputs through.
  if (delays) freeDelay(delays, delayCount);
}

void didClearEventTimes(Did* did) {
  Did* b = didOrTemplate(did);
  b->eventTime = noEventTime;
  b->lastEventTime = noEventTime;
  b->eventTimeB = noEventTime;
  b->lastEventTimeB = noEventTime;
  b->lastEventTimeBackup = noEventTime;
  b->lastEventTimeBBackup = noEventTime;
  b->restartBackupDone = 0;
  b->eventTimeMoved = 0;
  b->eventTimeBMoved = 0;
}

void InitializeTarvexStruct(TarvexStruct* tarvexStruct, BasicStruct* basicStruct) {
  if (tarvexStruct) {
    tarvexStruct->value[TS_fixedStep] = 0;
    tarvexStruct->value[TS_stepSizeFactor] = 1.0;
    tarvexStruct->value[TS_sampleTimeScale] = 0;
    tarvexStruct->value[TS_resultInterval] = 0;
  }
  if (basicStruct) basicStruct->word[BS_inlineIntegration] = 0;
}

void declareNew2_(double* x, double* parameters, double* inputs, double* nominals, char** strings,
                  int* QiErr, int flag, void* spare) {
  // Without a bound model or declare hook nothing is written, QiErr included.
  if (tvxModel && tvxModel->declare)
    tvxModel->declare(x, parameters, inputs, nominals, strings, QiErr, flag, spare);
}

void declareWithoutNominals_(double* x, double* parameters, double* inputs, char** strings,
                             int* QiErr, int flag, void* spare) {
  declareNew2_(x, parameters, inputs, nullptr, strings, QiErr, flag, spare);
}

void setBasicStruct(TarvexStruct* tarvexStruct, BasicStruct* basicStruct) {
  ZULRegisterRunRecords(tarvexStruct, basicStruct);
}

void unregisterBasicStruct(const TarvexStruct* tarvexStruct, const BasicStruct* basicStruct) {
  ZULUnregisterRunRecords(tarvexStruct, basicStruct);
}

TarvexStruct* getTarvexStruct() {
  Did* did = attachedDid();
  // A record set in the thread's attached block wins. Otherwise the registered run records are
  // asked, and the BasicStruct they return is ignored.
  if (did && did->tarvexStruct) return did->tarvexStruct;
  TarvexStruct* t;
  BasicStruct* b;
  ZULRegisteredRunRecords(&t, &b);
  return t;
}

BasicStruct* getBasicITarvexStruct() {
  Did* did = attachedDid();
  // Same lookup as getTarvexStruct, for the BasicStruct.
  if (did && did->basicStruct) return did->basicStruct;
  TarvexStruct* t;
  BasicStruct* b;
  ZULRegisteredRunRecords(&t, &b);
  return b;
}

TarvexStruct* getDidTarvexStruct(Did* did) {
  // The given block's record comes first, then the thread's attached block, then the registered
  // records.
  if (did && did->tarvexStruct) return did->tarvexStruct;
  return getTarvexStruct();
}
