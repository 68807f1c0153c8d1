/*
 * Prints a profiling report from the model's block and function timers. It works on a copy of the
 * timer array, builds a record for each function timer with calls, splits its name at dots and
 * links every name part to the first record sharing that prefix, which forms a tree of nodes. Root
 * nodes are numbered as FMUs or functions. The block table prints one row per called timer,
 * folding later same-named function timers into the first. The function table then prints each
 * root's tree with subtree totals. Both tables subtract an overhead estimated as the smallest
 * minimum time of any called timer.
 */
#include "diagnostics/block_timers.h"

#include <stdlib.h>
#include <string.h>

#include "diagnostics/report_text.h"
#include "runtime/c_locale.h"
#include "runtime/did.h"
#include "runtime/log_output.h"

namespace {

// A timer whose name contains this text gets no row in either table, yet its calls still count in
// the block table's header totals.
const char concealedName[] = "ConcealedExpression";
// A timer's name ends before the first of these (its arguments or subscripts).
const char nameEnd[] = "()[]{}\\'\"";
// widthMin leaves room for the 13-character heading "Name of block" plus one.
const int widthMin = 14;
const int widthMax = 100;
// The function table's name column is this much wider than the block table's.
const int functionColumnExtra = 7;
const int indentMax = 100;
// Room for up to 100 indentation spaces, a blank, a label of at most 63 characters and the NUL.
enum { labelSize = 64, rowNameSize = indentMax + labelSize + 2 };

// A function timer with calls.
struct TimerRecord {
  // Index into Table::timers.
  int timer;
  char* shortName;  // split in place at every '.' into parts
  // The number of '.' in shortName, so parts holds depth + 1 entries.
  int depth;
  char** parts;     // depth + 1
  int* path;        // per level the first record with the same name parts up to it
  int fmuNumber;    // -1 none
  // -1 when the root is an FMU.
  int functionNumber;
  int concealed;
  // Set when, at some level, no earlier record shares this record's path.
  int startsNode;   // path[level] is the record itself at some level
  char label[labelSize];
  int mergedInto;   // -1, or the record whose timer took this one's counts
};

// timers is a private copy, so merging can zero counts without touching the model's array.
struct Table {
  BlockTimer* timers;  // the working copy
  int timerCount;
  TimerRecord* records;
  int recordCount;
  int* recordOfTimer;  // -1 for block timers and timers without calls
  // The smallest minTime of any called timer, subtracted once per call as the cost of timing
  // itself.
  double overhead;
};

bool isFunctionTimer(const BlockTimer& t) { return (t.timerFlags & 1) != 0; }

// Bit 0 marks a function timer, and the flags divided by 4 give the indentation. Example: flags 9
// mean a function timer indented by 2.
int indentationOf(const BlockTimer& t) {
  const int indent = t.timerFlags / 4;
  return indent < 0 ? 0 : indent > indentMax ? indentMax : indent;
}

// Accepts a partly built table: records come from calloc, so pointers not yet allocated are null,
// which free ignores.
void freeTable(Table* table) {
  for (int i = 0; table->records && i < table->recordCount; ++i) {
    free(table->records[i].shortName);
    free(table->records[i].parts);
    free(table->records[i].path);
  }
  free(table->records);
  free(table->recordOfTimer);
  free(table->timers);
}

// Cuts the name, splits it and allocates the record's arrays.
bool splitName(TimerRecord* r, const char* name) {
  // Example: "pkg.f(x)" gives shortName "pkg.f", depth 1 and parts "pkg" and "f". A name starting
  // with '(' gives an empty name of depth 0.
  const size_t length = strcspn(name, nameEnd);
  r->shortName = static_cast<char*>(malloc(length + 1));
  if (!r->shortName) return false;
  memcpy(r->shortName, name, length);
  r->shortName[length] = '\0';
  r->depth = 0;
  for (size_t i = 0; i < length; ++i)
    if (r->shortName[i] == '.') ++r->depth;
  r->parts = static_cast<char**>(calloc(static_cast<size_t>(r->depth) + 1, sizeof(char*)));
  r->path = static_cast<int*>(calloc(static_cast<size_t>(r->depth) + 1, sizeof(int)));
  // Whatever was already allocated stays in the record, and freeTable releases it.
  if (!r->parts || !r->path) return false;
  int level = 0;
  r->parts[0] = r->shortName;
  for (size_t i = 0; i < length; ++i)
    if (r->shortName[i] == '.') {
      r->shortName[i] = '\0';
      r->parts[++level] = r->shortName + i + 1;
    }
  return true;
}

// Whether both records exist and their paths agree on levels 0 to level.
bool timerPathEqual(const TimerRecord* a, const TimerRecord* b, int level) {
  if (!a || !b || level < 0 || level > a->depth || level > b->depth) return false;
  for (int l = 0; l <= level; ++l)
    if (a->path[l] != b->path[l]) return false;
  return true;
}

// At each level, path holds the earliest record whose part there and whose path up to the level
// before both match. Only earlier records are searched, so timer order decides which record owns a
// node. Example: records "f.g", "f.h", "f.g" get paths [0,0], [0,1] and [0,0]; record 1 starts a
// node at level 1 and record 2 starts none.
void buildPath(TimerRecord* records, int k) {
  TimerRecord* r = &records[k];
  for (int level = 0; level <= r->depth; ++level) {
    r->path[level] = k;
    for (int m = 0; m < k; ++m) {
      const TimerRecord* earlier = &records[m];
      if (earlier->depth < level || strcmp(earlier->parts[level], r->parts[level]) != 0) continue;
      // The levels of r below this one were filled by earlier iterations, so this compares the
      // whole prefix.
      if (level > 0 && !timerPathEqual(earlier, r, level - 1)) continue;
      r->path[level] = m;
      break;
    }
    if (r->path[level] == k) r->startsNode = 1;
  }
}

// Roots are numbered in order of appearance, with separate counters for FMUs (first part
// containing "_fmu") and functions; other records take their root's numbers. Only node starters
// get a label, naming their deepest part cut to 31 characters. Example: "Fnc[2] (...g)" for "f.g".
void nameRecord(TimerRecord* records, int k, int* nextFmu, int* nextFunction) {
  TimerRecord* r = &records[k];
  if (r->path[0] == k) {
    if (strstr(r->parts[0], "_fmu"))
      r->fmuNumber = (*nextFmu)++;
    else
      r->functionNumber = (*nextFunction)++;
  } else {
    r->fmuNumber = records[r->path[0]].fmuNumber;
    r->functionNumber = records[r->path[0]].functionNumber;
  }
  if (!r->startsNode) return;
  const bool fmu = r->fmuNumber >= 0;
  clocale_snprintf(r->label, sizeof r->label, r->depth == 0 ? "%s[%d] (%.31s)" : "%s[%d] (...%.31s)",
                   fmu ? "FMU" : "Fnc", fmu ? r->fmuNumber : r->functionNumber,
                   r->parts[r->depth]);
}

// The records of the function timers with calls; false when memory ran out.
bool makeRecords(Table* table) {
  const int n = table->timerCount;
  // Records are numbered in timer order, and the -1 entries leave out block timers and timers
  // without calls.
  table->recordOfTimer = static_cast<int*>(malloc(static_cast<size_t>(n) * sizeof(int)));
  if (!table->recordOfTimer) return false;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const BlockTimer& t = table->timers[i];
    table->recordOfTimer[i] = isFunctionTimer(t) && t.calls > 0 ? count++ : -1;
  }
  // With no called function timer, records stays null and recordCount stays 0, so every loop over
  // the records runs zero times.
  if (count == 0) return true;
  table->records = static_cast<TimerRecord*>(calloc(static_cast<size_t>(count), sizeof(TimerRecord)));
  if (!table->records) return false;
  table->recordCount = count;
  for (int i = 0; i < n; ++i) {
    const int k = table->recordOfTimer[i];
    if (k < 0) continue;
    TimerRecord* r = &table->records[k];
    const char* name = table->timers[i].name ? table->timers[i].name : "";
    r->timer = i;
    // Set before splitName, so a record that fails to split still holds defined values.
    r->fmuNumber = r->functionNumber = r->mergedInto = -1;
    r->concealed = strstr(name, concealedName) != nullptr;
    if (!splitName(r, name)) return false;
  }
  int nextFmu = 1, nextFunction = 1;
  // buildPath for record k reads only records before k, and nameRecord reads only the root's
  // numbers, which are already assigned, so one pass in index order is enough.
  for (int k = 0; k < count; ++k) {
    buildPath(table->records, k);
    nameRecord(table->records, k, &nextFmu, &nextFunction);
  }
  return true;
}

// The block table's name of a function timer: its indentation, then its own
// label after a blank, or the label of the record owning its deepest name part.
void functionRowName(const Table* table, int timer, char* name) {
  const TimerRecord* r = &table->records[table->recordOfTimer[timer]];
  const int indent = indentationOf(table->timers[timer]);
  // A record that starts no node shares its full path with an earlier record and borrows that
  // record's label, without the leading blank. Example: indentation flags of 8 give two spaces.
  const char* label = r->startsNode ? r->label : table->records[r->path[r->depth]].label;
  clocale_snprintf(name, rowNameSize, "%*s%s%s", indent, "", r->startsNode ? " " : "", label);
}

void rowName(const Table* table, int timer, char* name) {
  const BlockTimer& t = table->timers[timer];
  if (isFunctionTimer(t)) {
    functionRowName(table, timer, name);
  } else {
    // A block timer's name is cut to 100 characters.
    clocale_snprintf(name, rowNameSize, "%.*s", widthMax, t.name ? t.name : "");
  }
}

bool isConcealed(const Table* table, int timer) {
  const int k = table->recordOfTimer[timer];
  return k >= 0 && table->records[k].concealed;
}

int clampWidth(int width) { return width > widthMax ? widthMax : width; }

// Takes over into timer the counts of the following timers of the same
// function, up to the next block timer with calls.
void mergeFollowing(Table* table, int timer) {
  // timer must have a record. Block timers without calls are skipped, and the scan ends at the
  // first block timer with calls. A merged timer has its counts zeroed and minTime set to 1e30, so
  // it cannot win any later minimum, and mergedInto keeps it out of both tables.
  const int k = table->recordOfTimer[timer];
  BlockTimer* into = &table->timers[timer];
  for (int j = timer + 1; j < table->timerCount; ++j) {
    BlockTimer* t = &table->timers[j];
    if (t->calls <= 0) continue;
    if (!isFunctionTimer(*t)) break;
    TimerRecord* r = &table->records[table->recordOfTimer[j]];
    const TimerRecord* owner = &table->records[k];
    // Only records whose name parts match at every level, which means the same cut name, are taken
    // over.
    if (r->mergedInto >= 0 || r->depth != owner->depth || !timerPathEqual(r, owner, r->depth)) continue;
    into->totalTime += t->totalTime;
    if (t->minTime < into->minTime) into->minTime = t->minTime;
    if (t->maxTime > into->maxTime) into->maxTime = t->maxTime;
    into->calls += t->calls;
    t->totalTime = 0;
    t->minTime = 1e30;
    t->maxTime = 0;
    t->calls = 0;
    r->mergedInto = k;
  }
}

// One row: the name column, the block column when given, then the figures
// with the overhead subtracted.
void writeRow(const char* nameColumn, const char* block, double total, double minimum, double maximum,
              long long calls, double overhead) {
  // Example: a total of 0.5 s over 1000 calls with an overhead of 1e-4 s gives 0.4 s net and a
  // mean of 400 us. The call count is printed as an int.
  const double net = total - static_cast<double>(calls) * overhead;
  const double mean = calls > 0 ? net / static_cast<double>(calls) * 1e6 : 0.0;
  char blockColumn[16] = "";
  // The block column is 6 characters plus a blank, or empty when no block is given.
  if (block) clocale_snprintf(blockColumn, sizeof blockColumn, "%6.6s ", block);
  logMessageFormat(0, "%s: %s%12.3f, %11.2f (%11.2f to %11.2f), %8d\n", nameColumn, blockColumn, net, mean,
                   (minimum - overhead) * 1e6, (maximum - overhead) * 1e6, static_cast<int>(calls));
}

// The first pass sizes the name column from every called, unconcealed timer, and the second pass
// prints. The returned width also sizes the function table.
int printBlockTable(Table* table) {
  int width = widthMin;
  long long totalCalls = 0;
  char name[rowNameSize];
  for (int i = 0; i < table->timerCount; ++i) {
    if (table->timers[i].calls <= 0) continue;
    totalCalls += table->timers[i].calls;
    // A concealed timer has no row, so its name takes no room either.
    if (isConcealed(table, i)) continue;
    rowName(table, i, name);
    const int length = static_cast<int>(strlen(name));
    if (length > width) width = length;
  }
  width = clampWidth(width);
  // Padding by width - 13 makes the heading span the name column.
  logMessageFormat(0,
                   "\nProfiling information for the blocks.\nEstimated overhead per call %11.2f[us] total "
                   "%12.3f[s]\nthe estimated overhead has been subtracted below.\nName of block%*s, Block, "
                   "Total CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n",
                   table->overhead * 1e6, static_cast<double>(totalCalls) * table->overhead, width - 13, "");
  for (int i = 0; i < table->timerCount; ++i) {
    const BlockTimer& t = table->timers[i];
    if (t.calls <= 0) continue;
    char block[16] = "";
    if (isFunctionTimer(t)) {
      const TimerRecord* r = &table->records[table->recordOfTimer[i]];
      // Its counts already appear in an earlier row.
      if (r->mergedInto >= 0) continue;
      // The merge comes before the concealed check, so a concealed timer still absorbs its
      // followers, and they disappear along with it.
      mergeFollowing(table, i);
      if (r->concealed) continue;
    } else {
      clocale_snprintf(block, sizeof block, "%5d,", i);
    }
    rowName(table, i, name);
    char column[reportLineSize];
    // Pads and cuts the name to exactly width characters.
    clocale_snprintf(column, sizeof column, "%-*.*s", width, width, name);
    writeRow(column, block, t.totalTime, t.minTime, t.maxTime, t.calls, table->overhead);
  }
  return width;
}

// Sums every unmerged record from k onward whose path at this level is k, which is the whole
// subtree. Earlier records cannot be in it because path entries point only to the record itself or
// backwards. It then recurses into each record that starts a node one level deeper under the same
// prefix.
void printFunctionTimers(const Table* table, int k, int level, int width) {
  const int n = table->recordCount;
  if (k < 0 || k >= n) return;
  const TimerRecord* r = &table->records[k];
  if (level < 0 || level > r->depth || r->concealed) return;
  double total = 0, minimum = 1e30, maximum = 0;
  long long calls = 0;
  for (int m = k; m < n; ++m) {
    const TimerRecord* other = &table->records[m];
    if (other->mergedInto >= 0 || other->depth < level || other->path[level] != k) continue;
    const BlockTimer& t = table->timers[other->timer];
    total += t.totalTime;
    calls += t.calls;
    if (t.minTime < minimum) minimum = t.minTime;
    if (t.maxTime > maximum) maximum = t.maxTime;
  }
  // The indentation plus the name column stays at width + 7, which with ": " gives width + 9. That
  // equals the block table's name, ": " and 7-character block column, so the figures line up.
  int columnWidth = width - level + functionColumnExtra;
  if (columnWidth < 0) columnWidth = 0;
  char column[reportLineSize];
  clocale_snprintf(column, sizeof column, "%*s%-*.*s", level, "", columnWidth, columnWidth, r->parts[level]);
  writeRow(column, nullptr, total, minimum, maximum, calls, table->overhead);
  for (int m = k; m < n; ++m) {
    const TimerRecord* other = &table->records[m];
    if (other->depth > level && other->path[level + 1] == m && timerPathEqual(r, other, level))
      printFunctionTimers(table, m, level + 1, width);
  }
}

void printFunctionTable(const Table* table, bool blockTable, int blockWidth) {
  int width = blockTable ? blockWidth : widthMin;
  // With a block table, the column starts at the block width, and level-0 parts do not widen it;
  // they appear in the FMU or Fnc heading lines.
  const int firstLevel = blockTable ? 1 : 0;
  for (int k = 0; k < table->recordCount; ++k) {
    const TimerRecord* r = &table->records[k];
    if (r->concealed) continue;
    for (int level = firstLevel; level <= r->depth; ++level)
      if (r->path[level] == k) {
        const int length = static_cast<int>(strlen(r->parts[level])) + level;
        if (length > width) width = length;
      }
  }
  // This offsets the 7 that printFunctionTimers adds back, so the widest part still fits.
  if (!blockTable) width -= functionColumnExtra;
  width = clampWidth(width);
  logMessageFormat(0,
                   "\nProfiling information for function calls and FMUs.\n%*sTotal CPU[s], Mean[us]    ( "
                   "Min[us]    to Max[us]    ),   Called\n",
                   width + 9, "");
  for (int k = 0; k < table->recordCount; ++k) {
    const TimerRecord* r = &table->records[k];
    // One group per root node.
    if (r->path[0] != k || r->concealed) continue;
    if (blockTable) {
      const bool fmu = r->fmuNumber >= 0;
      logMessageFormat(0, fmu ? "FMU[%d] (%.370s)\n" : "Fnc[%d] (%.370s)\n",
                       fmu ? r->fmuNumber : r->functionNumber, r->parts[0]);
    }
    printFunctionTimers(table, k, 0, width);
    logMessage(0, "\n");
  }
}

}  // namespace

void printBlockTimers() {
  int count = 0;
  // A copy is taken so that merging leaves the model's timers untouched.
  const BlockTimer* model = GetKorvanTimers(nullptr, &count);
  if (!model || count <= 0) return;
  Table table = {};
  table.timers = static_cast<BlockTimer*>(malloc(static_cast<size_t>(count) * sizeof(BlockTimer)));
  if (!table.timers) return;
  memcpy(table.timers, model, static_cast<size_t>(count) * sizeof(BlockTimer));
  table.timerCount = count;
  if (!makeRecords(&table)) {
    freeTable(&table);
    return;
  }

  bool blockCalled = false, concealed = false, anyCalled = false;
  long long totalCalls = 0;
  for (int i = 0; i < count; ++i) {
    const BlockTimer& t = table.timers[i];
    if (t.calls <= 0) continue;
    // The first called timer sets the starting value, and later ones can only lower it.
    if (!anyCalled || t.minTime < table.overhead) table.overhead = t.minTime;
    anyCalled = true;
    totalCalls += t.calls;
    if (!isFunctionTimer(t)) blockCalled = true;
  }
  for (int k = 0; k < table.recordCount; ++k)
    if (table.records[k].concealed) concealed = true;

  if (totalCalls > 0) {
    // The block table is printed only when some block timer was called; otherwise the function
    // table is sized on its own.
    const int blockWidth = blockCalled ? printBlockTable(&table) : widthMin;
    if (concealed)
      logMessage(0, "\nSome function timers were concealed. Showing the remaining timers.\n");
    if (table.recordCount > 0) printFunctionTable(&table, blockCalled, blockWidth);
  }
  freeTable(&table);
}
