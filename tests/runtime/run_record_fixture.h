#ifndef TVX_TESTS_RUNTIME_RUN_RECORD_FIXTURE_H
#define TVX_TESTS_RUNTIME_RUN_RECORD_FIXTURE_H

// A fresh run record for a test, memory streams for the record's streams and a
// recording redirect, so that the runtime's text output can be read back
// without touching any file.

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/event_log.h"
#include "runtime/runtime_record.h"

// A stream writing into memory.
struct MemoryStream {
  MemoryStream() : file(open_memstream(&data, &size)) {}
  ~MemoryStream() {
    if (file) fclose(file);
    free(data);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // Everything written so far.
  std::string text() {
    if (file) fflush(file);
    return flushed();
  }
  // What has reached memory without a flush of ours.
  std::string flushed() const { return data ? std::string(data, size) : std::string(); }

  char* data = nullptr;
  size_t size = 0;
  FILE* file;
};

// Makes a zeroed record (program "prog", log file "run.log") the active one for
// a scope; the event log it started is discarded at the end.
class RunRecordScope {
 public:
  RunRecordScope() : previous_(currentRuntimeRecord) {
    record.programName = "prog";
    record.logFileName = "run.log";
    currentRuntimeRecord = &record;
  }
  ~RunRecordScope() {
    eventLogDiscard();
    eventLogSetClock(nullptr);
    currentRuntimeRecord = previous_;
  }
  RunRecordScope(const RunRecordScope&) = delete;
  RunRecordScope& operator=(const RunRecordScope&) = delete;

  RuntimeRecord record{};

 private:
  RuntimeRecord* previous_;
};

// Texts handed to the record's redirect, with their types.
inline std::vector<std::pair<int, std::string>>& redirected() {
  static std::vector<std::pair<int, std::string>> texts;
  return texts;
}

inline int recordRedirect(int type, const char* text) {
  redirected().emplace_back(type, text);
  return 7;
}

#endif
