/*
 * Writes the run's messages. writeLog routes a text to the active runtime record's redirect, its
 * log stream (types 1 and 2) or its standard stream. logMessage adds the warning or error header
 * and a final line end. The counted-length writers build a terminated copy before calling
 * logMessage. closeLogFile closes the log file and the event log and flushes what is still open.
 */
#include "runtime/log_output.h"

#include <string.h>

#include "runtime/bounded_format.h"
#include "runtime/event_log.h"
#include "runtime/runtime_record.h"

namespace {

enum {
  headerSize = 500,
  // Characters of a length-counted message; its line end and NUL follow.
  countedMessageLimit = 998
};

const char separator[] = " | ";

const char* nameOf(const RuntimeRecord* record) {
  return record->programName ? record->programName : "";
}

void writePrefix(const RuntimeRecord* record, FILE* stream) {
  fputs(nameOf(record), stream);
  fputs(separator, stream);
}

}  // namespace

int writeLog(int type, const char* text) {
  RuntimeRecord* record = activeRuntimeRecord();
  if (!text) text = "";
  // A redirect takes every text, even while output is suppressed.
  if (record->logRedirect) return record->logRedirect(type, text);
  if (record->outputSuppressed) return 0;
  FILE* stream = type == 1 || type == 2 ? record->logStream : record->standardStream;
  if (!stream) return 0;
  if (!record->linePrefix) {
    fputs(text, stream);
    // Without prefixes, a text written to a file is echoed on stdout as well.
    if (stream != stdout) fputs(text, stdout);
    return 0;
  }
  writePrefix(record, stream);
  // The prefix starts each line but is not added after a final line end: "a\nb\n" becomes "prog |
  // a\nprog | b\n".
  for (const char* p = text; *p; ++p) {
    fputc(*p, stream);
    if (*p == '\n' && p[1] != '\0') writePrefix(record, stream);
  }
  return 0;
}

int logOutputReaches(int type) {
  const RuntimeRecord* record = activeRuntimeRecord();
  if (record->logRedirect) return 1;
  if (record->outputSuppressed) return 0;
  return (type == 1 || type == 2 ? record->logStream : record->standardStream) != nullptr;
}

int logMessage(int type, const char* text) {
  if (type == 1 || type == 2) {
    char header[headerSize];
    tvxFormat(header, sizeof header,
              type == 1 ? "\n... Warning message from %s\n" : "\n... Error message from %s\n",
              programName());
    writeLog(type, header);
  }
  const int result = writeLog(type, text);
  if (type != 0) writeLog(type, "\n");
  return result;
}

void closeLogFile(int mode) {
  RuntimeRecord* record = activeRuntimeRecord();
  // Only a log opened under a name other than "nolog" is closed. A standard stream sharing it is
  // cleared so the flushes below do not touch the closed stream.
  if (record->logStream && record->logFileName && strcmp(record->logFileName, "nolog") != 0) {
    if (record->standardStream == record->logStream) record->standardStream = nullptr;
    fclose(record->logStream);
    record->logStream = nullptr;
  }
  eventLogClose();
  if (mode == 2) return;
  // The run's own streams by name: not every kind of stream takes part in a
  // flush of all streams.
  if (record->standardStream) fflush(record->standardStream);
  if (record->logStream) fflush(record->logStream);
  fflush(nullptr);
}

const char* programName() { return nameOf(activeRuntimeRecord()); }

void writeMessageTypeN(const int* type, const char* text, int length) {
  char message[countedMessageLimit + 2];
  // The length is clamped to 0..998 so the text, its line end and the NUL fit in the 1000 bytes.
  const int m = length < 0 ? 0 : length < countedMessageLimit ? length : countedMessageLimit;
  const size_t kept = text ? strnlen(text, static_cast<size_t>(m)) : 0;
  if (kept) memcpy(message, text, kept);
  memset(message + kept, 0, static_cast<size_t>(m) - kept);
  message[m] = '\n';
  message[m + 1] = '\0';
  logMessage(type ? *type : 0, message);
}

void writeMessageN(const char* text, int length) {
  const int type = 0;
  writeMessageTypeN(&type, text, length);
}
