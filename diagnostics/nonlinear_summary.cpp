#include "diagnostics/nonlinear_summary.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "runtime/did.h"

namespace {

const char kTagPrefix[] = "Tag: ";
const int kSummaryFlag = 0x20000;

// Process-wide, shared by every instance; the lock keeps two threads from
// making the table twice or filling one slot twice.
struct TagTable {
  char** tags;
  int capacity;
  int count;
};

TagTable table = {nullptr, 0, 0};
std::mutex tableLock;

bool summaryRequested() {
  const BasicStruct* run = getBasicITarvexStruct();
  return run && (run->word[BS_messageFlags] & kSummaryFlag);
}

char* copyText(const char* text) {
  const size_t length = strlen(text);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy) memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

void nonlinearSummarySetTag(int count, int systemNumber, const char* tag) {
  if (!tag || count <= 0 || systemNumber <= 0 || systemNumber > count) return;
  if (!summaryRequested()) return;
  if (strncmp(tag, kTagPrefix, sizeof kTagPrefix - 1) == 0) tag += sizeof kTagPrefix - 1;
  tableLock.lock();
  if (!table.tags) {
    table.tags = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (table.tags) table.capacity = count;
  }
  if (table.tags && count == table.capacity && table.count < count &&
      !table.tags[systemNumber - 1]) {
    table.tags[systemNumber - 1] = copyText(tag);
    if (table.tags[systemNumber - 1]) table.count += 1;
  }
  tableLock.unlock();
}

const char* nonlinearSummaryTag(int systemNumber) {
  tableLock.lock();
  const char* tag = nullptr;
  if (table.tags && systemNumber >= 1 && systemNumber <= table.capacity)
    tag = table.tags[systemNumber - 1];
  tableLock.unlock();
  return tag;
}

int nonlinearSummaryCapacity() {
  tableLock.lock();
  const int capacity = table.capacity;
  tableLock.unlock();
  return capacity;
}

int nonlinearSummaryCount() {
  tableLock.lock();
  const int count = table.count;
  tableLock.unlock();
  return count;
}

void nonlinearSummaryClear() {
  tableLock.lock();
  for (int i = 0; table.tags && i < table.capacity; ++i) free(table.tags[i]);
  free(table.tags);
  table = {nullptr, 0, 0};
  tableLock.unlock();
}
