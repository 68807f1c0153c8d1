#ifndef TVX_TESTS_FMI_E2E_HARNESS_H
#define TVX_TESTS_FMI_E2E_HARNESS_H

// The importer side of the end-to-end tests: the built Pendra_Mass library
// loaded with dlopen, importer callbacks that count and can refuse
// allocations, and a logger that records every message per environment.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/fmi2_importer.h"
#include "tools/me_driver.h"

namespace e2e {

// The GUID generated into Pendra_Mass; an importer takes it from the model
// description.
extern const char* const kGuid;

// Value references of Pendra_Mass (level << 28 | category << 24 | index).
constexpr fmi2ValueReference kMassPosition = 0x14000000;  // Y[0]
constexpr fmi2ValueReference kMassVelocity = 0x14000001;  // Y[1]
constexpr fmi2ValueReference kAcceleration = 0x14000002;  // Y[2]
constexpr fmi2ValueReference kPositionRef = 0x05000000;   // U[0]
constexpr fmi2ValueReference kForce = 0x05000001;         // U[1]
constexpr fmi2ValueReference kMass = 0x01000000;          // DP[0] mass.m
constexpr fmi2ValueReference kSpringC = 0x01000002;       // DP[2]
constexpr fmi2ValueReference kTime = 0xFFFFFFFF;
constexpr size_t kStates = 4;
// X[0..3] and their derivatives F[0..3] (level 2), readable in both interfaces.
constexpr fmi2ValueReference kStateRefs[kStates] = {0x02000000, 0x02000001, 0x02000002, 0x02000003};
constexpr fmi2ValueReference kDerivativeRefs[kStates] = {0x23000000, 0x23000001, 0x23000002, 0x23000003};

struct LogEntry {
  std::string instance;
  fmi2Status status;
  std::string category;
  std::string text;
};

// One per componentEnvironment.
struct Recorder {
  std::mutex lock;
  std::vector<LogEntry> entries;

  void clear() {
    std::lock_guard<std::mutex> g(lock);
    entries.clear();
  }
  std::vector<LogEntry> snapshot() {
    std::lock_guard<std::mutex> g(lock);
    return entries;
  }
  // True when some message has exactly this text and status.
  bool has(const std::string& text, fmi2Status status) {
    for (const LogEntry& e : snapshot())
      if (e.text == text && e.status == status) return true;
    return false;
  }
  bool contains(const std::string& part) {
    for (const LogEntry& e : snapshot())
      if (e.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::string dump() {
    std::string out;
    for (const LogEntry& e : snapshot())
      out += "[" + std::to_string(static_cast<int>(e.status)) + "] " + e.instance + ": " + e.text + "\n";
    return out;
  }
};

void recordingLogger(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
                     fmi2String category, fmi2String message, ...);

// allocateMemory/freeMemory of the importer. Process-wide, since the FMI
// callbacks carry no environment.
struct Allocations {
  std::mutex lock;
  long calls = 0;
  long failAt = 0;  // the call number that fails; 0: none
  long allocated = 0;
  long freed = 0;
  long badFrees = 0;
  std::set<void*> live;
};
Allocations& allocations();
void resetAllocations(long failAt = 0);
void* countingAllocate(size_t count, size_t size);
void countingFree(void* p);

fmi2CallbackFunctions callbacks(Recorder* recorder);

// The library under test, loaded once for the whole test program.
const Fmi2Api& library();
std::string libraryPath();

// Instantiates a Model Exchange instance with counting callbacks.
fmi2Component instantiate(Recorder* recorder, const fmi2CallbackFunctions* functions, bool loggingOn = true,
                          const char* name = "pendra");

// Moves a fresh Model Exchange instance (or one in initialisation mode, from
// = 1) to a mode of the calling sequence: 0 instantiated, 1 initialisation,
// 3 event mode after initialisation, 5 event iteration converged, 6
// continuous time, 7 terminated.
void driveToMode(fmi2Component c, int mode, int from = 0);

}  // namespace e2e

#endif
