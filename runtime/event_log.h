#ifndef TVX_RUNTIME_EVENT_LOG_H
#define TVX_RUNTIME_EVENT_LOG_H

// The event log: a semicolon-separated table of what happened in each event
// iteration (relation changes, time events, state selection) with a summary
// per event. Nothing is written unless the run's message flags (the
// BasicStruct of the instance under evaluation, else the one registered last)
// have 0x2.
//
// The log starts on its first entry (or eventLogOpen) once the flags have 0x2
// or 0x4: on the run record's eventLogStream when a driver set one, else on
// the file "eventlog.txt" in the working directory, opened for writing.
//
// Texts are written without their line ends; a text holding ';' or '"' is
// quoted ("a;b" becomes "\"a;b\"", quotes doubled) so that every row keeps its
// columns.

#include <stdint.h>

struct EventLogState {
  int pendingCrossingMark;  // set by a crossing-evaluation mark (call type -6)
  int rowCount;             // iteration rows since the last summary
  int summaryPending;       // the next summary also lists bifurcation entries
  char** expressions;       // per relation (number - 1), relationCount slots
  char** descriptions;
  int knownTexts;
  int relationCount;        // -1 until first needed
  // Per relation the results before and after the event (-1 undetermined, 0,
  // 1) and the two crossing values: relationCount pairs each, or null. A
  // driver fills them; the summary reads and resets them.
  int* crossingResults;
  double* crossingValues;
  double timeEventTime;     // pending time event (negative: none)
  double inputEventTime;    // pending input time event (negative: none)
};

// Remembers the expression and description texts of relation k (from 1), the
// first time they are given, up to the model's number of relations.
void eventLogSetExpression(int k, const char* expression, const char* description);

// Writes one entry; the call type selects it:
//   above 0  the current event-iteration number;
//   -1       an iteration row of event type eventType: 1 time event (kind 1
//            the text, 0 "time >= value", -1 "time < value", other "Time
//            event"), 2 input time event, 4 relation change (kind 0 "false",
//            2 the value, 3 " == 0", 4 " > 0", 5 " < 0", other "true"), 8 state
//            selection;
//   -2       the summary row of an event of type eventType, then the summary
//            lines; -3 initialisation (kind 0: off), -4 termination, each
//            closing the event;
//   -5       marks the event minor or failed; -6 marks a crossing evaluation
//            (a mark directly followed by -2, -3 or -4 writes nothing).
void eventLogWrite(int callType, double time, int eventType, const char* text, int kind,
                   double value);

// Starts the log (see above) and writes the header to a stream. Once per
// process; a file that cannot be opened is reported once through
// logMessage(0, ...) and entries are skipped afterwards.
void eventLogOpen();

// The state of the active run record, created on first use (null when that
// allocation fails).
EventLogState* eventLogState();

// Closes the file the log opened (a driver's stream stays open). Entries after
// it are skipped.
void eventLogClose();

// Closes the log and forgets everything: state, texts and how it was started.
void eventLogDiscard();

// Calendar seconds for the flush of the log, at most once a second; null
// restores the system's clock.
typedef int32_t EventLogClock();
void eventLogSetClock(EventLogClock* clock);

// Copies text without its line ends into destination (strlen(text) + 1 bytes).
void copyWithoutNewlines(char* destination, const char* text);
// Removes every occurrence of part from text, in place.
void removeSubstring(char* text, const char* part);

#endif
