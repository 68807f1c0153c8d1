/*
 * Opens one archive for the packaging tests and loads its library on first use. A function-local
 * static holds both, so the archive is unpacked once per test program and is unloaded and closed
 * at exit. Each Instance sends its messages through a logger into its own Log, which serves as the
 * component environment. Other helpers run external programs with posix_spawn, check a library's
 * NEEDED entries with readelf, and compare a description's ModelStructure lists with its
 * variables.
 */
#include "fmu_fixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#ifndef TVX_TEST_FMU
// archivePath pastes this macro next to string literals, so any replacement must also be a string
// literal.
#define TVX_TEST_FMU "Pendra_Mass"
#endif

extern char** environ;

namespace fmu_test {

namespace {

struct Opened {
  OpenedFmu fmu;
  Fmi2Api api;
  Opened() {
    std::string error;
    if (!fmuOpen(archivePath(), false, &fmu, &error) || !fmi2Load(&api, fmu.libraryPath, &error)) {
      // Every test needs the archive: stop at once instead of testing nothing.
      fprintf(stderr, "fmu fixture: %s\n", error.c_str());
      // The exit happens on the first call to openedOnce, before any test can use an unopened
      // archive.
      exit(1);
    }
  }
  ~Opened() {
    // Unloads the library before closing the unpacked archive it was loaded from.
    fmi2Unload(&api);
    fmuClose(&fmu);
  }
};

Opened& openedOnce() {
  // Built on the first call and destroyed at program exit, after every test has run.
  static Opened o;
  return o;
}

void recordingLogger(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String, fmi2String message,
                     ...) {
  char text[8192];
  va_list args;
  va_start(args, message);
  // vsnprintf cuts messages longer than 8191 characters, and a null message formats as empty.
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  // A message that arrives without an environment is dropped.
  if (env) static_cast<Log*>(env)->entries.push_back({status, text});
}

}  // namespace

std::string buildDir() {
  const char* dir = getenv("TVX_BUILD_DIR");
  return dir ? dir : ".";
}

std::string archivePath() { return buildDir() + "/fmu/" TVX_TEST_FMU ".fmu"; }

std::string simulatorPath() { return buildDir() + "/bin/fmu_sim"; }

const OpenedFmu& opened() { return openedOnce().fmu; }

const FmuDescription& description() { return openedOnce().fmu.description; }

const Fmi2Api& api() { return openedOnce().api; }

bool Log::contains(const std::string& part) const {
  for (const LogEntry& e : entries)
    if (e.text.find(part) != std::string::npos) return true;
  return false;
}

std::string Log::dump() const {
  std::string out;
  for (const LogEntry& e : entries) out += "[" + std::to_string(static_cast<int>(e.status)) + "] " + e.text + "\n";
  return out;
}

// The fields are logger, allocator, deallocator, a null step-finished callback and the Log as
// environment. The Log must outlive every component that uses these callbacks.
fmi2CallbackFunctions callbacks(Log* log) { return {recordingLogger, calloc, free, nullptr, log}; }

Instance::Instance(fmi2Type type, const std::string& guid) {
  // Kept in a member because FMI 2 lets an instance keep the pointer to its callbacks. The last
  // two arguments turn visibility off and logging on.
  functions = callbacks(&log);
  c = api().fmi2Instantiate("packaged", type, guid.c_str(), opened().resourceUri.c_str(), &functions, fmi2False,
                            fmi2True);
}

Instance::~Instance() {
  if (c) api().fmi2FreeInstance(c);
}

int runProgram(const std::vector<std::string>& argv, const std::string& outputFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error is made a copy of the file opened as standard output, so both streams land in
  // one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so argv[0] must be a path to the program.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by a signal also yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void expectOnlySystemRuntime(const std::string& library) {
  TempFolder temp;
  const std::string out = temp.path + "/readelf.txt";
  ASSERT_EQ(runProgram({"/usr/bin/readelf", "-d", library}, out), 0) << readText(out);
  const std::set<std::string> allowed = {"libc.so.6",       "libm.so.6",  "libstdc++.so.6",      "libgcc_s.so.1",
                                         "libpthread.so.0", "libdl.so.2", "ld-linux-x86-64.so.2"};
  std::istringstream lines(readText(out));
  std::string line;
  int needed = 0;
  while (std::getline(lines, line)) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    ++needed;
    size_t open = line.find('['), close = line.rfind(']');
    ASSERT_NE(open, std::string::npos) << line;
    std::string name = line.substr(open + 1, close - open - 1);
#ifdef TVX_SANITIZED_BUILD
    if (name.rfind("libasan.so", 0) == 0 || name.rfind("libubsan.so", 0) == 0) continue;
#endif
    EXPECT_TRUE(allowed.count(name)) << "the library needs " << name;
  }
  // Zero NEEDED lines means the listing was empty or unparsed, which also fails.
  EXPECT_GT(needed, 0);
}

void expectConsistentModelStructure(const FmuDescription& d) {
  std::vector<int> outputs, derivatives, initial;
  for (size_t i = 0; i < d.variables.size(); ++i) {
    const FmuVariable& v = d.variables[i];
    // ModelStructure indices are 1-based positions in the variable list. For example, derivative 3
    // refers to variables[2].
    const int index = static_cast<int>(i + 1);
    if (v.causality == "output") outputs.push_back(index);
    // A state has 2 in bits 24–27 of its value reference. A derivative shares its low 24 bits with
    // its state.
    const bool state = ((v.valueReference >> 24) & 0xFu) == 2;
    if (v.derivative) {
      derivatives.push_back(index);
      const FmuVariable& of = d.variables[v.derivative - 1];
      EXPECT_EQ((of.valueReference >> 24) & 0xFu, 2u) << v.name;
      EXPECT_EQ(of.valueReference & 0xFFFFFFu, v.valueReference & 0xFFFFFFu) << v.name;
      EXPECT_EQ(v.name, "der(" + of.name + ")");
    }
    const bool computed = v.initial == "calculated" || v.initial == "approx";
    // Indices are pushed in loop order, so the expected list is ascending.
    if ((v.causality == "output" && computed) || v.derivative || (state && computed) ||
        v.causality == "calculatedParameter")
      initial.push_back(index);
  }
  EXPECT_EQ(d.outputs, outputs);
  EXPECT_EQ(d.derivatives, derivatives);
  EXPECT_EQ(d.initialUnknowns, initial);
}

TempFolder::TempFolder() {
  std::string error;
  // On failure the test goes on with an empty path.
  if (!fmuMakeTemporaryFolder(&path, &error)) ADD_FAILURE() << error;
}

TempFolder::~TempFolder() { fmuRemoveFolder(path); }

}  // namespace fmu_test
