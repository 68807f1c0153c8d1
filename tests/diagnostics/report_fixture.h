#ifndef TVX_TESTS_DIAGNOSTICS_REPORT_FIXTURE_H
#define TVX_TESTS_DIAGNOSTICS_REPORT_FIXTURE_H

// A fresh run record whose text output is collected, a registered run with
// chosen message flags, and a model interface a test fills (timers and
// nonlinear counters), bound for the test's lifetime.

#include <gtest/gtest.h>

#include <string>

#include "runtime/did.h"
#include "runtime/model_interface.h"
#include "runtime/run_record_fixture.h"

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
