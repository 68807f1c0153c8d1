/*
 * Reads and writes the model's string variables in fixed-size slots of a data block, finding each
 * slot from the stringSlots offset and stringCount of the bound model's layout. Every setter ends
 * in setDidString2, which compares, copies and cuts the text, while getDidString only reads.
 */
#include "runtime/string_slots.h"

#include <string.h>

#include "runtime/did.h"
#include "runtime/model_interface.h"
#include "runtime/messages.h"

namespace {

// One byte of each slot is kept for the terminating NUL.
const int slotTextLimit = didStringSlotSize - 1;

// Slot index of the block, or null when the model has no such slot.
char* slot(Did* did, int index) {
  // Without a bound model every index is rejected.
  if (!tvxModel || index < 0 || index >= tvxModel->layout.stringCount) return nullptr;
  return reinterpret_cast<char*>(didOrTemplate(did)) + tvxModel->layout.stringSlots +
         static_cast<size_t>(index) * didStringSlotSize;
}

int slotCount() { return tvxModel ? tvxModel->layout.stringCount : 0; }

}  // namespace

int initDidStringPointers(Did*) { return 0; }

int setDidString(Did* did, const char* text, int index) { return setDidString2(did, text, index, 0); }

int setDidString2(Did* did, const char* text, int index, int) {
  char* s = slot(did, index);
  if (!s) {
    TarvexMessage("Internal error in String handling.");
    return 0;
  }
  if (!text) text = "";
  Did* block = didOrTemplate(did);
  // Only the first slotTextLimit characters are compared, so a longer text that agrees on those
  // does not mark a change; a flag already set is left alone.
  if (!block->eventChanged && strncmp(s, text, slotTextLimit) != 0) block->eventChanged = 1;
  // Stopping at slotTextLimit + 1 is enough to tell a text that needs cutting without scanning all
  // of it.
  size_t length = strnlen(text, slotTextLimit + 1);
  const bool cut = length > static_cast<size_t>(slotTextLimit);
  if (cut) length = slotTextLimit;
  // memmove because text may lie inside the slot itself, as with a value read back through
  // getDidString.
  memmove(s, text, length);
  s[length] = '\0';
  if (cut) {
    TarvexMessage("Truncated string variable to");
    TarvexMessage(s);
  }
  return static_cast<int>(length);
}

int setDidStringArray(Did* did, int ndims, const int* dims, const char* const* texts, int start) {
  return setDidStringArray2(did, ndims, dims, texts, start, 0);
}

int setDidStringArray2(Did* did, int ndims, const int* dims, const char* const* texts, int start, int) {
  // The product of the sizes, capped once it cannot fit anyway.
  long long count = 1;
  for (int i = 0; i < ndims; ++i)
    if (dims[i] <= 0) count = 0;
  // Multiplying stops once count passes the slot count, so large sizes cannot overflow and the
  // check below rejects them; dims {3, 4} with 20 slots gives 12, and ndims 0 leaves count at 1.
  for (int i = 0; i < ndims && count > 0 && count <= slotCount(); ++i) count *= dims[i];
  if (start < 0 || start + count > slotCount()) {
    TarvexMessage("Internal error in String array handling.");
    return 0;
  }
  // Each element is stored on its own, so each may be cut and reported separately.
  for (int i = 0; i < count; ++i) setDidString2(did, texts[i], start + i, 0);
  return static_cast<int>(count);
}

const char* getDidString(Did* did, int index) {
  const char* s = slot(did, index);
  return s ? s : "";
}
