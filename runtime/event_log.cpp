/*
 * Writes the semicolon-separated event log eventlog.txt for the active runtime record: one row per
 * event iteration and a summary block per closed event. The public entry points read the run
 * flags, take a recursive lock and call the matching Locked helper. writeLocked dispatches on
 * callType. Positive values set the iteration number, -1 adds an iteration row, and -6 and -5 set
 * marks. Values -4 to -2 write a closing row and close the event. Each record's EventLogState is
 * allocated lazily and holds relation texts, crossing results and pending time stamps that the
 * summary reads and then clears.
 */
#include "runtime/event_log.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>

#include "runtime/bounded_format.h"
#include "runtime/c_locale.h"
#include "runtime/did.h"
#include "runtime/log_output.h"
#include "runtime/messages.h"
#include "runtime/model_dimensions.h"
#include "runtime/runtime_record.h"

namespace {

const char fileName[] = "eventlog.txt";
const char header[] =
    "Event iteration details;;;;Event summary;;;Triggering expression;;Bifurcation warning\n"
    "Iteration;Event type;Expression;Result;Time;Type(s) logged in dslog;Minor/Failed;"
    "Expression;Crossing;Expression;Crossing;Residual\n\n";
const char notAvailable[] = "Not available";

enum EventType { eventTime = 1, eventInputTime = 2, eventRelation = 4, eventStateSelect = 8 };

enum {
  rowSize = 4096,
  textLimit = 400,  // characters of a bounded text field
  noLimit = INT_MAX
};

// Instances evaluated on several threads may log at once; the lock is
// recursive because a row sent to the importer's logger may come back here.
std::recursive_mutex logLock;

int32_t systemClock() { return static_cast<int32_t>(time(nullptr)); }

EventLogClock* flushClock = systemClock;

int runFlags() {
  const BasicStruct* run = getBasicITarvexStruct();
  return run ? run->word[BS_messageFlags] : 0;
}

// --- Rows ---------------------------------------------------------------------

struct Row {
  // Length always indexes the terminator, so appends continue there, and text that does not fit is
  // cut rather than spilled.
  char text[rowSize];
  size_t length;
};

void rowStart(Row* row) {
  row->length = 0;
  row->text[0] = '\0';
}

void rowFormat(Row* row, const char* format, ...) __attribute__((format(printf, 2, 3)));

void rowFormat(Row* row, const char* format, ...) {
  const size_t room = sizeof row->text - row->length;
  va_list args;
  va_start(args, format);
  const int n = clocale_vsnprintf(row->text + row->length, room, format, args);
  va_end(args);
  if (n < 0) {
    row->text[row->length] = '\0';
    return;
  }
  // vsnprintf reports the full wanted length; when that reaches the room, the text was cut to room
  // - 1 characters. For example, room 10 with n 15 advances length by 9, landing on the
  // terminator.
  row->length += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The text without line ends, cut to limit characters, quoted when it holds
// the separator or a quote; cut further (its quote still closed) to fit.
void rowField(Row* row, const char* text, int limit) {
  if (!text) return;
  bool quoted = false;
  int taken = 0;
  // The first pass decides whether to quote and how many non-line-end characters, at most limit,
  // will be copied.
  for (const char* p = text; *p && taken < limit; ++p) {
    if (isLineEnd(*p)) continue;
    if (*p == ';' || *p == '"') quoted = true;
    ++taken;
  }
  // Room for the characters, keeping a closing quote and the terminator.
  const size_t end = sizeof row->text - (quoted ? 2 : 1);
  size_t n = row->length;
  if (quoted && n + 1 > end) return;
  if (quoted) row->text[n++] = '"';
  int copied = 0;
  for (const char* p = text; *p && copied < taken; ++p) {
    if (isLineEnd(*p)) continue;
    // A quote inside a quoted field is doubled and takes two bytes, so a;"b becomes "a;""b". A
    // character that no longer fits ends the copy, leaving room for the closing quote.
    const size_t width = quoted && *p == '"' ? 2 : 1;
    if (n + width > end) break;
    row->text[n++] = *p;
    if (width == 2) row->text[n++] = '"';
    ++copied;
  }
  if (quoted) row->text[n++] = '"';
  row->text[n] = '\0';
  row->length = n;
}

// The stream of the started log, or null when rows go nowhere (not started,
// or its file could not be opened).
FILE* logFile(const RuntimeRecord* record) {
  return record->eventLogOpened == eventLogOpenedStream ? record->eventLogStream : nullptr;
}

void emit(const RuntimeRecord* record, const Row* row) {
  if (FILE* stream = logFile(record)) fputs(row->text, stream);
}

// --- State ----------------------------------------------------------------------

EventLogState* stateOf(RuntimeRecord* record) {
  // The -1 values mark unknown data: relationCount is filled from the model's dimensions on the
  // first expression, and the two event times mean no pending time event.
  if (!record->eventLogState) {
    EventLogState* state = static_cast<EventLogState*>(calloc(1, sizeof(EventLogState)));
    if (!state) return nullptr;
    state->relationCount = -1;
    state->timeEventTime = -1;
    state->inputEventTime = -1;
    record->eventLogState = state;
  }
  return record->eventLogState;
}

char* copyOf(const char* text) {
  char* copy = static_cast<char*>(malloc(strlen(text) + 1));
  // Newlines and carriage returns are dropped; strlen(text) + 1 bytes suffice because removal only
  // shortens the text.
  if (copy) copyWithoutNewlines(copy, text);
  return copy;
}

void freeTexts(char** texts, int count) {
  for (int i = 0; texts && i < count; ++i) free(texts[i]);
  free(texts);
}

bool crossingsKnown(const EventLogState* state) {
  return state->crossingResults && state->relationCount > 0;
}

const char* expressionOf(const EventLogState* state, int i) {
  const char* text = state->expressions ? state->expressions[i] : nullptr;
  return text ? text : notAvailable;
}

const char* descriptionOf(const EventLogState* state, int i) {
  const char* text = state->descriptions ? state->descriptions[i] : nullptr;
  return text ? text : notAvailable;
}

// --- Opening --------------------------------------------------------------------

void openLocked(RuntimeRecord* record, int flags) {
  // Runs once per record. After the record is marked opened it never retries, so a failed fopen
  // leaves it opened with no stream, and logFile yields null from then on.
  if (record->eventLogOpened != eventLogNotOpened) return;
  if (!(flags & (MF_eventMessages | MF_initialEventMessages))) return;
  record->eventLogOpened = eventLogOpenedStream;
  // A stream already set on the record is used without ownership; only a file opened here is
  // marked owned and later closed.
  if (!record->eventLogStream) {
    record->eventLogStream = fopen(fileName, "w");
    if (!record->eventLogStream) {
      char message[1000];
      tvxFormat(message, sizeof message, "Could not write to file \"%.400s\": %.400s.\n", fileName,
                strerror(errno));
      logMessage(0, message);
      return;
    }
    record->eventLogOwned = 1;
  }
  // The header goes out first so that every later row lines up under its columns.
  clocale_fprintf(record->eventLogStream, "%s", header);
}

// --- Entries --------------------------------------------------------------------

void iterationRow(RuntimeRecord* record, int eventType, const char* text, int kind,
                  double value) {
  const int iteration = record->eventIteration;
  Row row;
  rowStart(&row);
  // Each event type has its own row shape. A time event shows its text, time >= or time < with the
  // value, or a plain label; a relation shows its unbounded expression and a result chosen by
  // kind.
  switch (eventType) {
    case eventTime:
      if (kind == 1) {
        if (!text) return;
        rowFormat(&row, "%d;%d;", iteration, eventType);
        rowField(&row, text, textLimit);
        rowFormat(&row, ";\n");
      } else if (kind == 0) {
        rowFormat(&row, "%d;%d;time >= %.16g;\n", iteration, eventType, value);
      } else if (kind == -1) {
        rowFormat(&row, "%d;%d;time < %.16g;\n", iteration, eventType, value);
      } else {
        rowFormat(&row, "%d;%d;Time event;\n", iteration, eventType);
      }
      break;
    case eventInputTime:
      rowFormat(&row, "%d;%d;Input time event;\n", iteration, eventType);
      break;
    case eventRelation: {
      if (!text) return;
      char result[32];
      // Kind 2 prints the value itself, 3 to 5 a comparison with zero, 0 prints false and any
      // other kind prints true.
      switch (kind) {
        case 2: clocale_snprintf(result, sizeof result, "%.16g", value); break;
        case 3: strcpy(result, " == 0"); break;
        case 4: strcpy(result, " > 0"); break;
        case 5: strcpy(result, " < 0"); break;
        case 0: strcpy(result, "false"); break;
        default: strcpy(result, "true"); break;
      }
      rowFormat(&row, "%d;%d;", iteration, eventType);
      rowField(&row, text, noLimit);
      rowFormat(&row, ";%s\n", result);
      break;
    }
    case eventStateSelect:
      if (!text) return;
      // State-select rows leave the iteration column empty.
      rowFormat(&row, ";%d;State select;", eventType);
      rowField(&row, text, noLimit);
      rowFormat(&row, "\n");
      break;
    // Unknown event types write nothing, as do missing texts above.
    default:
      return;
  }
  emit(record, &row);
}

// Positions in the two lists of the summary lines.
struct Cursor {
  // stage counts the fixed entries or bifurcation steps already passed; relation is the next
  // relation index to examine.
  int stage;
  int relation;
};

// The next entry of the triggering list, appended to the line; false when
// the list is exhausted.
bool nextTriggering(const EventLogState* state, int eventType, Cursor* at, Row* line) {
  static const struct {
    int bit;
    const char* text;
  } fixed[] = {{eventStateSelect, "Step event"}, {eventTime, "Time event"},
               {eventInputTime, "Input time event"}};
  const int fixedCount = static_cast<int>(sizeof fixed / sizeof fixed[0]);
  // Fixed entries come first, in the order step, time, input time, each only when its bit is set
  // in eventType. eventType 5 yields Time event, then relation entries.
  while (at->stage < fixedCount) {
    const int stage = at->stage++;
    if (eventType & fixed[stage].bit) {
      rowFormat(line, ";;;;;;;%s;", fixed[stage].text);
      return true;
    }
  }
  if (!crossingsKnown(state)) return false;
  while (at->relation < state->relationCount) {
    const int i = at->relation++;
    const int* pair = state->crossingResults + 2 * i;
    // A relation is triggering when either of its two saved crossing results is -1; its expression
    // and description fill the triggering columns.
    if (pair[0] == -1 || pair[1] == -1) {
      rowFormat(line, ";;;;;;;");
      rowField(line, expressionOf(state, i), textLimit);
      rowFormat(line, ";");
      rowField(line, descriptionOf(state, i), textLimit);
      return true;
    }
  }
  return false;
}

// The next entry of the bifurcation list, after a triggering entry on the
// same line or in its own columns.
bool nextBifurcation(const EventLogState* state, int eventType, Cursor* at, Row* line,
                     bool afterTriggering) {
  // After a triggering entry one separator is enough; alone, nine separators skip the triggering
  // columns.
  const char* lead = afterTriggering ? ";" : ";;;;;;;;;";
  // A pure state-select event gets a single Not supported entry and nothing more.
  if (eventType == eventStateSelect) {
    if (at->stage > 0) return false;
    at->stage = 1;
    rowFormat(line, "%sNot supported;;", lead);
    return true;
  }
  // The remaining entries need summaryPending. A pending time or input-time stamp is listed only
  // when that event type did not itself trigger.
  if (!state->summaryPending) return false;
  if (at->stage == 0) {
    at->stage = 1;
    if (state->timeEventTime >= 0 && !(eventType & eventTime)) {
      rowFormat(line, "%sTime event;;%.16g", lead, state->timeEventTime);
      return true;
    }
  }
  if (at->stage == 1) {
    at->stage = 2;
    if (state->inputEventTime >= 0 && !(eventType & eventInputTime)) {
      rowFormat(line, "%sInput time event;;%.16g", lead, state->inputEventTime);
      return true;
    }
  }
  if (!crossingsKnown(state)) return false;
  while (at->relation < state->relationCount) {
    const int i = at->relation++;
    const int* pair = state->crossingResults + 2 * i;
    // A relation counts when neither result is -1 and at least one is 1. The residual is the mean
    // of the crossing values whose result is 1: values 0.2 and 0.4, both at 1, give 0.3.
    if (pair[0] == -1 || pair[1] == -1 || (pair[0] != 1 && pair[1] != 1)) continue;
    rowFormat(line, "%s", lead);
    rowField(line, expressionOf(state, i), textLimit);
    rowFormat(line, ";");
    rowField(line, descriptionOf(state, i), textLimit);
    rowFormat(line, ";");
    double sum = 0;
    int count = 0;
    for (int j = 0; state->crossingValues && j < 2; ++j)
      if (pair[j] == 1) {
        sum += state->crossingValues[2 * i + j];
        ++count;
      }
    if (count > 0) rowFormat(line, "%.16g", sum / count);
    return true;
  }
  return false;
}

void writeSummary(const RuntimeRecord* record, EventLogState* state, int eventType) {
  Cursor triggering = {0, 0};
  Cursor bifurcation = {0, 0};
  // Each line pairs the next triggering entry with the next bifurcation entry, so the two lists
  // print side by side until both are exhausted.
  for (;;) {
    Row line;
    rowStart(&line);
    const bool hasTriggering = nextTriggering(state, eventType, &triggering, &line);
    const bool hasBifurcation =
        nextBifurcation(state, eventType, &bifurcation, &line, hasTriggering);
    if (!hasTriggering && !hasBifurcation) break;
    rowFormat(&line, "\n");
    emit(record, &line);
  }
  // The crossing results are zeroed and the pending stamps reset, so the next event starts with
  // nothing pending.
  if (crossingsKnown(state))
    memset(state->crossingResults, 0, 2 * static_cast<size_t>(state->relationCount) * sizeof(int));
  state->timeEventTime = -1;
  state->inputEventTime = -1;
}

void closeEvent(RuntimeRecord* record, EventLogState* state, int eventType, bool rowsAllowed) {
  if (logFile(record) && rowsAllowed) {
    writeSummary(record, state, eventType);
    Row empty;
    rowStart(&empty);
    rowFormat(&empty, "\n");
    emit(record, &empty);
  }
  // The per-event counters are reset whether or not any rows were written.
  record->eventIteration = 0;
  record->eventMinor = 0;
  state->rowCount = 0;
  state->summaryPending = 0;
  if (FILE* stream = logFile(record)) {
    // A clock set back counts as a second passed.
    const int32_t now = flushClock();
    // The stream is flushed at most once per distinct clock value, so a burst of events within one
    // second costs one flush.
    if (now != record->eventLogFlushTime) {
      fflush(stream);
      record->eventLogFlushTime = now;
    }
  }
}

void writeLocked(int callType, double time, int eventType, const char* text, int kind,
                 double value, int flags) {
  RuntimeRecord* record = activeRuntimeRecord();
  // A positive callType only records the iteration number that later rows show.
  if (callType > 0) {
    record->eventIteration = callType;
    return;
  }
  // The first write opens the log, which needs MF_eventMessages or MF_initialEventMessages, and
  // clears the minor flag.
  if (record->eventLogOpened == eventLogNotOpened) {
    openLocked(record, flags);
    record->eventMinor = 0;
  }
  EventLogState* state = stateOf(record);
  // If the state cannot be allocated, the call is dropped.
  if (!state) return;
  // A crossing evaluation that produced no iteration rows writes no closing rows.
  const bool rowsAllowed = !(state->pendingCrossingMark && state->rowCount == 0);
  Row row;
  rowStart(&row);
  switch (callType) {
    case -6:
      state->pendingCrossingMark = 1;
      break;
    case -5:
      record->eventMinor = 1;
      break;
    case -4:
      rowFormat(&row, ";;;;%.16g;Termination;%d\n", time, record->eventMinor);
      break;
    case -3:
      rowFormat(&row, kind == 0 ? ";;;;%.16g;Initialization (off);%d\n"
                                : ";;;;%.16g;Initialization;%d\n",
                time, record->eventMinor);
      break;
    case -2: {
      // The failure column is -1 when a crossing mark is pending and no minor flag is set;
      // otherwise it shows the minor flag.
      const int failure =
          record->eventMinor == 0 && state->pendingCrossingMark ? -1 : record->eventMinor;
      rowFormat(&row, ";;;;%.16g;%d;%d\n", time, eventType, failure);
      break;
    }
    case -1:
      iterationRow(record, eventType, text, kind, value);
      if (state->rowCount < INT_MAX) state->rowCount += 1;
      break;
    default:
      break;
  }
  if (row.length > 0 && rowsAllowed) emit(record, &row);
  // A crossing mark lasts only until the next call of another type, so a -6 affects just the call
  // that follows it.
  if (callType != -6) state->pendingCrossingMark = 0;
  // Termination, initialization and event rows close the event.
  if (callType >= -4 && callType <= -2) closeEvent(record, state, eventType, rowsAllowed);
}

void setExpressionLocked(int k, const char* expression, const char* description) {
  EventLogState* state = stateOf(activeRuntimeRecord());
  if (!state) return;
  if (state->relationCount < 0) {
    int nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae;
    GetDimensions2(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae);
    // A negative nrel is stored as 0, which also stops it from being read again.
    state->relationCount = nrel > 0 ? nrel : 0;
  }
  // Texts are kept for relations 1 to relationCount. knownTexts counts filled slots, and copying
  // stops once it reaches relationCount.
  if (state->knownTexts >= state->relationCount || k > state->relationCount) return;
  if (!state->expressions || !state->descriptions) {
    const size_t count = static_cast<size_t>(state->relationCount);
    if (!state->expressions) state->expressions = static_cast<char**>(calloc(count, sizeof(char*)));
    if (!state->descriptions)
      state->descriptions = static_cast<char**>(calloc(count, sizeof(char*)));
    // If either table cannot be allocated, knownTexts is set to the limit so that later calls
    // return at once.
    if (!state->expressions || !state->descriptions) {
      state->knownTexts = state->relationCount;
      return;
    }
  }
  bool filled = false;
  // A slot already filled keeps its first text; a repeated k does not replace it.
  if (!state->expressions[k - 1]) {
    state->expressions[k - 1] = copyOf(expression);
    filled = state->expressions[k - 1] != nullptr;
  }
  if (!state->descriptions[k - 1]) {
    state->descriptions[k - 1] = copyOf(description);
    filled = filled || state->descriptions[k - 1] != nullptr;
  }
  if (filled) state->knownTexts += 1;
}

void closeLocked(RuntimeRecord* record) {
  // An owned file is closed, while a borrowed stream is only flushed, and only when the log was
  // opened on it.
  if (record->eventLogStream) {
    if (record->eventLogOwned)
      fclose(record->eventLogStream);
    else if (record->eventLogOpened == eventLogOpenedStream)
      fflush(record->eventLogStream);
  }
  // The record drops an owned stream or one the log used, but a borrowed stream that was never
  // opened stays set.
  if (record->eventLogOwned || record->eventLogOpened == eventLogOpenedStream)
    record->eventLogStream = nullptr;
  record->eventLogOwned = 0;
}

}  // namespace

void eventLogSetExpression(int k, const char* expression, const char* description) {
  // Relation numbers start at 1; k of 0 or below, or a missing text, is ignored.
  if (k < 1 || !expression || !description) return;
  if (!(runFlags() & MF_eventMessages)) return;
  logLock.lock();
  setExpressionLocked(k, expression, description);
  logLock.unlock();
}

void eventLogWrite(int callType, double time, int eventType, const char* text, int kind,
                   double value) {
  const int flags = runFlags();
  if (!(flags & MF_eventMessages)) return;
  logLock.lock();
  writeLocked(callType, time, eventType, text, kind, value, flags);
  logLock.unlock();
}

void eventLogOpen() {
  const int flags = runFlags();
  logLock.lock();
  // The event flag is not checked here; openLocked itself requires one of the event-message bits.
  openLocked(activeRuntimeRecord(), flags);
  logLock.unlock();
}

EventLogState* eventLogState() {
  logLock.lock();
  EventLogState* state = stateOf(activeRuntimeRecord());
  logLock.unlock();
  return state;
}

void eventLogClose() {
  logLock.lock();
  closeLocked(activeRuntimeRecord());
  logLock.unlock();
}

void eventLogDiscard() {
  logLock.lock();
  RuntimeRecord* record = activeRuntimeRecord();
  closeLocked(record);
  // Frees all texts and crossing arrays and returns the record to not opened, so a later write
  // opens the log afresh.
  if (EventLogState* state = record->eventLogState) {
    const int count = state->relationCount > 0 ? state->relationCount : 0;
    freeTexts(state->expressions, count);
    freeTexts(state->descriptions, count);
    free(state->crossingResults);
    free(state->crossingValues);
    free(state);
    record->eventLogState = nullptr;
  }
  record->eventLogOpened = eventLogNotOpened;
  record->eventLogFlushTime = 0;
  logLock.unlock();
}

// Null restores the system clock.
void eventLogSetClock(EventLogClock* clock) { flushClock = clock ? clock : systemClock; }

void copyWithoutNewlines(char* destination, const char* text) {
  strcpy(destination, text);
  removeSubstring(destination, "\n");
  removeSubstring(destination, "\r");
}

void removeSubstring(char* text, const char* part) {
  const size_t length = strlen(part);
  // An empty part would match everywhere, so it leaves the text alone. Otherwise kept characters
  // are copied forward in place, so removing ab from xaby gives xy.
  if (length == 0) return;
  char* write = text;
  const char* read = text;
  while (*read) {
    if (strncmp(read, part, length) == 0) {
      read += length;
      continue;
    }
    *write++ = *read++;
  }
  *write = '\0';
}
