/*
 * Builds a Component by hand for tests. It is calloc'ed and zeroed, and wired to callbacks whose
 * component environment is the owning TestInstance, so recordingLogger can cast it back and append
 * each message to log. The Did and the Component both point at the instance's own TarvexStruct and
 * BasicStruct. MessageTargetScope makes a Component the thread's message target and restores the
 * previous target when the scope ends.
 */
#ifndef TVX_TESTS_FMI_COMPONENT_FIXTURE_H
#define TVX_TESTS_FMI_COMPONENT_FIXTURE_H

// A minimal instance for tests: a Component filled by hand with the importer
// callbacks (calloc, free and a logger that records every call), its own model
// data block and run records.

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fmi/component.h"
#include "runtime/did.h"
#include "fmi/logging.h"

struct LoggedMessage {
  void* environment;
  std::string instanceName;
  fmi2Status status;
  std::string category;
  std::string text;  // as handed to the logger ('%' doubled)
};

// Declared ahead of the class because the constructor stores its address, and defined after it
// because the body needs the complete TestInstance.
inline void recordingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                            fmi2Status status, fmi2String category, fmi2String message, ...);

class TestInstance {
 public:
  explicit TestInstance(const char* name = "inst", int loggingOn = 1) {
    functions_.logger = recordingLogger;
    functions_.allocateMemory = calloc;
    functions_.freeMemory = free;
    functions_.stepFinished = nullptr;
    // The logger casts this pointer back to TestInstance, so the object must stay where it is and
    // is never copied, which is why the copy operations are deleted.
    functions_.componentEnvironment = this;
    // calloc zeroes every field not set below, such as state, nStates and fmuType, which the tests
    // then set as each case needs.
    c = static_cast<Component*>(calloc(1, sizeof(Component)));
    c->functions = &functions_;
    c->instanceName = strdup(name);
    c->loggingOn = loggingOn;
    util_clear_log_prefix(c);
    did = static_cast<Did*>(calloc(1, sizeof(Did)));
    did->tarvexStruct = &tarvexStruct;
    did->basicStruct = &basicStruct;
    did->lambda = 1.0;
    c->did = did;
    c->tarvexStruct = c->tarvexStructArg = &tarvexStruct;
    c->basicStruct = c->basicStructArg = &basicStruct;
  }
  ~TestInstance() {
    free(c->instanceName);
    free(c);
    free(did);
  }
  TestInstance(const TestInstance&) = delete;
  TestInstance& operator=(const TestInstance&) = delete;

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const LoggedMessage& m : log) out.push_back(m.text);
    return out;
  }

  Component* c;
  Did* did;
  TarvexStruct tarvexStruct{};
  BasicStruct basicStruct{};
  std::vector<LoggedMessage> log;

 private:
  fmi2CallbackFunctions functions_{};
};

inline void recordingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                            fmi2Status status, fmi2String category, fmi2String message, ...) {
  TestInstance* instance = static_cast<TestInstance*>(environment);
  // Null strings are stored as "<null>", since building a std::string from a null pointer is
  // undefined.
  instance->log.push_back({environment, instanceName ? instanceName : "<null>", status,
                           category ? category : "<null>", message ? message : "<null>"});
}

// Makes an instance the calling thread's message target for a scope.
class MessageTargetScope {
 public:
  // The previous target is kept and put back by the destructor, so scopes nest and unwind in
  // order.
  explicit MessageTargetScope(Component* c) : previous_(util_set_message_target(c)) {}
  ~MessageTargetScope() { util_set_message_target(previous_); }
  MessageTargetScope(const MessageTargetScope&) = delete;
  MessageTargetScope& operator=(const MessageTargetScope&) = delete;

 private:
  Component* previous_;
};

#endif
