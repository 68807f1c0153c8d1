/*
 * Keeps a process-wide table of nonlinear-system tags and writes them, beside the runtime's
 * nonlinear counters, as a column-aligned summary. nonlinearSummarySetTag fills the table under a
 * mutex, and only while the message flags request the summary; the first call fixes the table's
 * size. printNonlinearSummary writes rows only when the counters' system count matches that size,
 * and only for systems that have a tag. nonlinearSummaryClear frees the tags and lets a later call
 * size the table anew.
 */
#include "diagnostics/nonlinear_summary.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "diagnostics/report_text.h"
#include "runtime/did.h"
#include "runtime/log_output.h"
#include "runtime/model_dimensions.h"

namespace {

const char kTagPrefix[] = "Tag: ";
// Message-flag bit that requests the summary.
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

int clampWidth(int width, int low, int high) {
  return width < low ? low : width > high ? high : width;
}

// Digits of the largest of the n counters.
int largestDigits(const NlCounter* counters, int n) {
  // The first counter seeds the largest value, so an all-negative set of counters still gives a
  // result.
  int largest = 0;
  for (int i = 1; i <= n; ++i) {
    const int value = nlCounterValue(counters, n, i);
    if (i == 1 || value > largest) largest = value;
  }
  return decimalDigits(largest);
}

char* copyText(const char* text) {
  const size_t length = strlen(text);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy) memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

void nonlinearSummarySetTag(int count, int systemNumber, const char* tag) {
  // System numbers run from 1 to count; others are ignored.
  if (!tag || count <= 0 || systemNumber <= 0 || systemNumber > count) return;
  if (!summaryRequested()) return;
  // A leading "Tag: " is dropped from the stored text.
  if (strncmp(tag, kTagPrefix, sizeof kTagPrefix - 1) == 0) tag += sizeof kTagPrefix - 1;
  tableLock.lock();
  // The first call's count sizes the table. If calloc fails the table stays empty, and the next
  // call tries again.
  if (!table.tags) {
    table.tags = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (table.tags) table.capacity = count;
  }
  // A call with a different count, or for a slot that already holds a tag, changes nothing, so the
  // first tag for a system is kept. count grows only when the copy was made.
  if (table.tags && count == table.capacity && table.count < count &&
      !table.tags[systemNumber - 1]) {
    table.tags[systemNumber - 1] = copyText(tag);
    if (table.tags[systemNumber - 1]) table.count += 1;
  }
  tableLock.unlock();
}

// The returned text stays owned by the table and is freed by nonlinearSummaryClear.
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
  // The table returns to its empty state, so the next tag call allocates it again with that call's
  // count.
  for (int i = 0; table.tags && i < table.capacity; ++i) free(table.tags[i]);
  free(table.tags);
  table = {nullptr, 0, 0};
  tableLock.unlock();
}

void printNonlinearSummary() {
  if (nonlinearSummaryCount() == 0) return;
  int n = 0;
  NlCounter* residues = nullptr;
  NlCounter* jacobians = nullptr;
  NlCounter* calls = nullptr;
  int blockTimers = 0;
  GetNonlinearCounters(&n, &residues, &jacobians, &calls, &blockTimers);
  // The counters must describe exactly as many systems as the table holds.
  if (n <= 0 || !residues || !jacobians || !calls || n != nonlinearSummaryCapacity()) return;

  int tagWidth = 0;
  for (int i = 1; i <= n; ++i) {
    const char* tag = nonlinearSummaryTag(i);
    // strnlen stops at 101, enough to know that the clamp to 100 applies.
    const int length = tag ? static_cast<int>(strnlen(tag, 101)) : 0;
    if (length > tagWidth) tagWidth = length;
  }
  tagWidth = clampWidth(tagWidth, 4, 100);
  // Each column is at least as wide as its header word (Residues 8, Jacobians 9, Calls 5,
  // Iterations 10). A largest residue count of 123456789 gives a width of 9, and the iterations
  // column keeps 10.
  const int residueWidth = clampWidth(largestDigits(residues, n), 8, 20);
  const int jacobianWidth = clampWidth(largestDigits(jacobians, n), 9, 20);
  const int callWidth = clampWidth(largestDigits(calls, n), 5, 20);
  const int iterationWidth = residueWidth > 10 ? residueWidth : 10;

  logMessage(0, "\nNonlinear solver summary, accumulated amounts:\n");
  // Each padding is the column width minus its header word's length, so the header lines up with
  // the rows.
  logMessageFormat(0, " Tag%*s, %*sCalls, %*sResidues, %*sIterations, %*sJacobians\n", tagWidth - 3, "",
                   callWidth - 5, "", residueWidth - 8, "", iterationWidth - 10, "", jacobianWidth - 9, "");
  for (int i = 1; i <= n; ++i) {
    const char* tag = nonlinearSummaryTag(i);
    if (!tag) continue;
    const int residueCount = nlCounterValue(residues, n, i);
    const int jacobianCount = nlCounterValue(jacobians, n, i);
    // Numeric Jacobian columns count down: their residues are no iterations.
    const int iterations = jacobianCount < 0 ? residueCount + jacobianCount : residueCount;
    // Tags longer than tagWidth are cut to it.
    logMessageFormat(0, " %-*.*s: %*d, %*d, %*d, %*d\n", tagWidth, tagWidth, tag, callWidth,
                     nlCounterValue(calls, n, i), residueWidth, residueCount, iterationWidth, iterations,
                     jacobianWidth, jacobianCount < 0 ? 0 : jacobianCount);
  }
  if (blockTimers == 0)
    logMessage(0, "To also log used CPU-times enable Advanced.GenerateBlockTimers.\n");
  logMessage(0, "\n");
}
