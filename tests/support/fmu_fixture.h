#ifndef TVX_TESTS_SUPPORT_FMU_FIXTURE_H
#define TVX_TESTS_SUPPORT_FMU_FIXTURE_H

// The importer's side of the packaging tests: a built archive (Pendra_Mass.fmu,
// or the unit named by TVX_TEST_FMU when the fixture is compiled), unpacked
// once into a temporary folder with the command-line importer's own reader,
// its model description, and its library loaded with dlopen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/fmi2_importer.h"
#include "tools/fmu_open.h"

namespace fmu_test {

// Paths in the build folder (TVX_BUILD_DIR, set by CTest).
std::string buildDir();
std::string archivePath();
std::string simulatorPath();

// The archive opened for Model Exchange: unpacked, described and loaded once
// per test program; the folder is removed at exit.
const OpenedFmu& opened();
const FmuDescription& description();
const Fmi2Api& api();

struct LogEntry {
  fmi2Status status;
  std::string text;
};

// Messages of one instance; the componentEnvironment of its callbacks.
struct Log {
  std::vector<LogEntry> entries;
  bool contains(const std::string& part) const;
  std::string dump() const;
};

fmi2CallbackFunctions callbacks(Log* log);

// An instance of the packaged library; freed when the holder goes.
struct Instance {
  Log log;
  fmi2CallbackFunctions functions{};
  fmi2Component c = nullptr;
  Instance(fmi2Type type, const std::string& guid);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
};

// Runs a program with the given arguments (no shell), standard output and
// error into the given file. Returns its exit status, -1 when it did not run.
int runProgram(const std::vector<std::string>& argv, const std::string& outputFile);

// The text of a file ("" when it cannot be read).
std::string readText(const std::string& path);

// Checks that the library needs nothing at run time beyond the C and C++
// runtime (and, in a sanitized build, the sanitizers' runtimes).
void expectOnlySystemRuntime(const std::string& library);

// Checks the description's ModelStructure against its variables: the
// outputs, the derivatives (each named der(state) of the state of its slot)
// and, ascending, every computed output, derivative, state and calculated
// parameter as initial unknowns.
void expectConsistentModelStructure(const FmuDescription& d);

// A temporary folder removed with its holder.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace fmu_test

#endif
