#include "fmu_fixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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
      fprintf(stderr, "test_fmu_package: %s\n", error.c_str());
      exit(1);
    }
  }
  ~Opened() {
    fmi2Unload(&api);
    fmuClose(&fmu);
  }
};

Opened& openedOnce() {
  static Opened o;
  return o;
}

void recordingLogger(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String, fmi2String message,
                     ...) {
  char text[8192];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  if (env) static_cast<Log*>(env)->entries.push_back({status, text});
}

}  // namespace

std::string buildDir() {
  const char* dir = getenv("TVX_BUILD_DIR");
  return dir ? dir : ".";
}

std::string archivePath() { return buildDir() + "/fmu/Pendra_Mass.fmu"; }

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

fmi2CallbackFunctions callbacks(Log* log) { return {recordingLogger, calloc, free, nullptr, log}; }

Instance::Instance(fmi2Type type, const std::string& guid) {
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
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempFolder::TempFolder() {
  std::string error;
  if (!fmuMakeTemporaryFolder(&path, &error)) ADD_FAILURE() << error;
}

TempFolder::~TempFolder() { fmuRemoveFolder(path); }

}  // namespace fmu_test
