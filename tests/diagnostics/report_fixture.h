#ifndef TVX_TESTS_DIAGNOSTICS_REPORT_FIXTURE_H
#define TVX_TESTS_DIAGNOSTICS_REPORT_FIXTURE_H

// A fresh run record whose text output is collected, a registered run with
// chosen message flags, and a model interface a test fills (timers and
// nonlinear counters), bound for the test's lifetime.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/did.h"
#include "runtime/model_interface.h"
#include "runtime/run_record_fixture.h"

// Makes a new temporary folder the working directory for a scope; removes it
// with everything in it afterwards.
class InTemporaryDirectory {
 public:
  InTemporaryDirectory() : previous_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/tvx_diagnostics_XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
    if (!path.empty()) std::filesystem::current_path(path);
  }
  ~InTemporaryDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  InTemporaryDirectory(const InTemporaryDirectory&) = delete;
  InTemporaryDirectory& operator=(const InTemporaryDirectory&) = delete;

  std::string path;

 private:
  std::filesystem::path previous_;
};

// The content of a file, or "<missing>".
inline std::string fileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope.record.logRedirect = recordRedirect;
    redirected().clear();
    previousModel = tvxModel;
    tvxModel = &model;
    setBasicStruct(&tarvex, &basic);
  }
  void TearDown() override {
    unregisterBasicStruct(&tarvex, &basic);
    tvxModel = previousModel;
  }

  // Everything written so far, in order, and forgets it.
  std::string output() {
    std::string all;
    for (const auto& text : redirected()) all += text.second;
    redirected().clear();
    return all;
  }

  RunRecordScope scope;
  ModelInterface model{};
  TarvexStruct tarvex{};
  BasicStruct basic{};

 private:
  const ModelInterface* previousModel = nullptr;
};

#endif
