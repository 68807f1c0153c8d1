/*
 * Finds the event and step-prediction tables inside a model's data block. Each accessor reads its
 * table's offset from the loaded model's layout and passes it, with the table's length, to
 * table(). table() adds the offset to the block's address, or to the template's address when the
 * block is null.
 */
#include "runtime/event_storage.h"

#include "runtime/did.h"
#include "runtime/model_interface.h"

namespace {

// The table at offset in the block (the template for null); null when the
// model has none.
void* table(Did* did, size_t offset, int count) {
  // A missing model, a zero offset or an empty table all mean there is no table, so callers must
  // test the result for null.
  if (!tvxModel || offset == 0 || count <= 0) return nullptr;
  return reinterpret_cast<char*>(didOrTemplate(did)) + offset;
}

}  // namespace

int sampleSlotCount() { return tvxModel ? tvxModel->layout.sampleSlotCount : 0; }

double* didSampleCounters(Did* did) {
  return static_cast<double*>(
      table(did, tvxModel ? tvxModel->layout.sampleCounters : 0, sampleSlotCount()));
}

int* didSampleActive(Did* did) {
  return static_cast<int*>(
      table(did, tvxModel ? tvxModel->layout.sampleActive : 0, sampleSlotCount()));
}

EventPrediction* didEventPrediction(Did* did) {
  return static_cast<EventPrediction*>(table(did, tvxModel ? tvxModel->layout.eventPrediction : 0, 1));
}

int indicatorHistoryLength() {
  if (!tvxModel || tvxModel->layout.indicatorHistory == 0) return 0;
  return 2 * tvxModel->dimensions.nrel;
}

double* didIndicatorHistory(Did* did) {
  return static_cast<double*>(
      table(did, tvxModel ? tvxModel->layout.indicatorHistory : 0, indicatorHistoryLength()));
}
