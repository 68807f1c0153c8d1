#include "runtime/runtime_record.h"

namespace {

const char unnamed[] = "?????";

constexpr RuntimeRecord makeProcessRecord() {
  RuntimeRecord record{};
  record.logFileName = unnamed;
  record.programName = unnamed;
  return record;
}

// Constant-initialised, so that it is ready before any static constructor.
RuntimeRecord processRecord = makeProcessRecord();

}  // namespace

RuntimeRecord* currentRuntimeRecord = nullptr;

RuntimeRecord* activeRuntimeRecord() {
  return currentRuntimeRecord ? currentRuntimeRecord : &processRecord;
}
