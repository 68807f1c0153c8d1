/*
 * Reads the per-component error-norm counters of the active runtime record and reports them in two
 * ways: printNormStatistics writes an aligned table to the log, then calls
 * writeDiagnosticsSummary, which writes the same rows as semicolon-separated text to
 * diagnosticsSummaryFile and ends with a row for the time. statisticsRecord gates every public
 * operation on message flag 0x8000 and a non-empty counter table, so each one returns quietly
 * otherwise. Component names come from iterationVariableName, which uses the iteration-variable
 * names at and above the base and otherwise falls back to variableName's lookup through the index
 * map and variable table.
 */
#include "diagnostics/norm_statistics.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "diagnostics/report_text.h"
#include "runtime/c_locale.h"
#include "runtime/did.h"
#include "runtime/log_output.h"
#include "runtime/messages.h"
#include "runtime/runtime_record.h"

const char diagnosticsSummaryFile[] = "diagnostics_summary.txt";

namespace {

const int normFlag = 0x8000;
const int countsPerComponent = 3;
const int nameLimit = 100;
// Words of a variable-table entry; the name is the seventh.
const int variableEntryWords = 8;
const int variableNameWord = 6;

// Null when the flag is off or the table is missing or empty; otherwise the active record, whose
// normStatistics holds normComponentCount rows of countsPerComponent ints.
RuntimeRecord* statisticsRecord() {
  RuntimeRecord* record = activeRuntimeRecord();
  const BasicStruct* run = getBasicITarvexStruct();
  if (!run || !(run->word[BS_messageFlags] & normFlag)) return nullptr;
  if (!record->normStatistics || record->normComponentCount <= 0) return nullptr;
  return record;
}

// Row component starts at component * 3, for example int 12 for component 4; the cast makes the
// offset a size_t product.
const int* countsOf(const RuntimeRecord* record, int component) {
  return record->normStatistics + static_cast<size_t>(component) * countsPerComponent;
}

bool anyCount(const int* counts) { return counts[0] != 0 || counts[1] != 0 || counts[2] != 0; }

// The name in double quotes, cut to nameLimit characters, without line ends
// and with its quotes doubled, so that the row keeps its columns.
bool putQuotedName(FILE* file, const char* name) {
  bool ok = fputc('"', file) != EOF;
  int taken = 0;
  // taken counts every character read, including skipped line ends, and doubled quotes do not
  // count toward it. The loop stops at the first failed fputc.
  for (const char* p = name; ok && *p && taken < nameLimit; ++p, ++taken) {
    if (*p == '\n' || *p == '\r') continue;
    if (*p == '"') ok = fputc('"', file) != EOF;
    ok = ok && fputc(*p, file) != EOF;
  }
  return ok && fputc('"', file) != EOF;
}

}  // namespace

// Returns "" rather than null for an index outside variableIndexCount, an entry outside
// variableCount or a missing name, so callers can print the result directly. Entry e's name is
// word e * 8 + 6, so entry 2 reads word 22.
const char* variableName(int index) {
  const RuntimeRecord* record = activeRuntimeRecord();
  if (!record->variableTable || !record->variableIndexMap || index < 0 || index >= record->variableIndexCount)
    return "";
  const int entry = record->variableIndexMap[index];
  if (entry < 0 || entry >= record->variableCount) return "";
  const char* name =
      static_cast<const char*>(record->variableTable[static_cast<size_t>(entry) * variableEntryWords + variableNameWord]);
  return name ? name : "";
}

const char* iterationVariableName(int index) {
  const RuntimeRecord* record = activeRuntimeRecord();
  const int base = record->iterationVariableBase;
  // With base 10, index 7 is a model variable and index 12 gives k = 2 in the iteration-variable
  // names.
  if (base < 0 || index < base) return variableName(index);
  const int k = index - base;
  if (!record->iterationVariableNames || k >= record->iterationVariableCount || !record->iterationVariableNames[k])
    return "Iteration variable";
  return record->iterationVariableNames[k];
}

// Clears normComponentCount * 3 ints in one pass.
void resetNormStatistics() {
  RuntimeRecord* record = statisticsRecord();
  if (!record) return;
  memset(record->normStatistics, 0,
         static_cast<size_t>(record->normComponentCount) * countsPerComponent * sizeof(int));
}

void printNormStatistics(double time) {
  const RuntimeRecord* record = statisticsRecord();
  if (!record) return;
  // Each column's width comes from its largest count, so every row lines up. decimalDigits returns
  // at least 1, so an all-zero column is one character wide.
  int largest[countsPerComponent] = {0, 0, 0};
  for (int i = 0; i < record->normComponentCount; ++i)
    for (int c = 0; c < countsPerComponent; ++c)
      if (countsOf(record, i)[c] > largest[c]) largest[c] = countsOf(record, i)[c];
  int widths[countsPerComponent];
  for (int c = 0; c < countsPerComponent; ++c) widths[c] = decimalDigits(largest[c]);

  bool headed = false;
  for (int i = 0; i < record->normComponentCount; ++i) {
    const int* counts = countsOf(record, i);
    if (!anyCount(counts)) continue;
    // The heading is printed once, just before the first row that has a count. With no counts
    // nothing is logged, but the file is still written.
    if (!headed) logMessage(0, "  Limit stepsize, Dominate error, Exceeds 10% of error, Component (#number)\n");
    headed = true;
    char row[reportLineSize];
    // %.100s cuts the name to 100 characters; the component number is shown from 1.
    clocale_snprintf(row, sizeof row, "  %*d %*d %*d %.100s (#%3d) ", widths[0], counts[0], widths[1], counts[1],
                     widths[2], counts[2], iterationVariableName(i), i + 1);
    TarvexMessage(row);
  }
  // terminated is 1 here, so a file that cannot be written is reported.
  writeDiagnosticsSummary(1, time);
}

int writeDiagnosticsSummary(int terminated, double time) {
  const RuntimeRecord* record = statisticsRecord();
  if (!record) return 0;
  // Mode "w" replaces any earlier summary.
  FILE* file = fopen(diagnosticsSummaryFile, "w");
  if (!file) {
    // errno is saved at once because the reporting call may change it.
    const int error = errno;
    if (terminated) reportUnwritableFile(diagnosticsSummaryFile, error);
    return 0;
  }
  bool ok = clocale_fprintf(file,
                            "Component;Number;Limit stepsize;Dominate error;Exceeds 10%% of error;"
                            "Simulation time;Simulation terminated\n") >= 0;
  // Stops at the first failed write. Each row holds the quoted name, then the component number
  // from 1 and the three counts.
  for (int i = 0; ok && i < record->normComponentCount; ++i) {
    const int* counts = countsOf(record, i);
    if (!anyCount(counts)) continue;
    ok = putQuotedName(file, iterationVariableName(i)) &&
         clocale_fprintf(file, ";%d;%d;%d;%d\n", i + 1, counts[0], counts[1], counts[2]) >= 0;
  }
  // Five empty fields put the time and the terminated flag under the last two of the seven header
  // columns.
  ok = ok && clocale_fprintf(file, ";;;;;%.16g;%d\n", time, terminated) >= 0;
  ok = ok && fflush(file) == 0;
  // Keeps errno from the writes or the flush. A failing fclose overrides it only when those had
  // succeeded.
  int error = errno;
  if (fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // EIO stands in when errno is 0, so the message still names an error. The result is 1 only when
  // every write, the flush and the close succeeded.
  if (!ok && terminated) reportUnwritableFile(diagnosticsSummaryFile, error ? error : EIO);
  return ok ? 1 : 0;
}
