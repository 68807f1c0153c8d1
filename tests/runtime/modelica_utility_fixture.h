#ifndef TVX_TESTS_RUNTIME_MODELICA_UTILITY_FIXTURE_H
#define TVX_TESTS_RUNTIME_MODELICA_UTILITY_FIXTURE_H

// Calling the Modelica utility functions inside an armed evaluation and
// reading the error they raise; a temporary folder for their files.

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "platform/library_lock.h"
#include "runtime/temporary_pools.h"

// An instance that receives the calling thread's messages and errors.
struct UtilityCapture {
  TestInstance inst;
  MessageTargetScope target{inst.c};
  UtilityCapture() { ZULPropagateDidToThread(inst.did); }
  ~UtilityCapture() {
    ZULPropagateDidToThread(nullptr);
    PopAllMarks();
  }

  // Runs body armed; the text of the error it raised, or "" when none. The
  // body must keep nothing with a destructor in its own frame.
  std::string error(const std::function<void()>& body) {
    inst.log.clear();
    inst.did->errorFlag = 0;
    const bool landed = runArmed(
        inst.did, [](void* f) { (*static_cast<const std::function<void()>*>(f))(); },
        const_cast<std::function<void()>*>(&body));
    if (!landed) return "";
    return inst.log.size() > 1 ? inst.log[1].text : "<no error text>";
  }
};

// Whether the library lock is free (every path must release it).
inline bool lockIsFree() {
  if (pthread_mutex_trylock(tarvexLibraryLock()) != 0) return false;
  pthread_mutex_unlock(tarvexLibraryLock());
  return true;
}

// Open file descriptors of the process.
inline int openDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// A fresh folder under the temporary directory, removed with everything in it.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tvx_mu_XXXXXX";
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
    return file(name);
  }
};

inline std::string contentOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
