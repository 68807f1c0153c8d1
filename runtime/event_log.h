#ifndef TVX_RUNTIME_EVENT_LOG_H
#define TVX_RUNTIME_EVENT_LOG_H

// The event log that relations write to while event logging is on. These
// libraries open no event-log file, so nothing is kept or written yet.

// Remembers the texts of relation or crossing function number index (from 1)
// for later event-log rows.
void eventLogSetExpression(int index, const char* expression, const char* description);

// Writes one event-log row (callType -1 with eventType 4: a relation changed
// to kind, 0 or 1).
void eventLogWrite(int callType, double time, int eventType, const char* text, int kind,
                   double value);

#endif
