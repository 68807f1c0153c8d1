// Tests of the cleaning-machine model's own code: an instance of the bound
// model (tests/support/model_instance.h works for any model), and
// the model's arguments gathered for calls of its sections and bookkeeping.
//
// The instance runs the model's equations with one addition between pieces 4
// and 5: the entries that piece 5 reads of the constant section and piece 4
// are set from the values the model states wherever those sections left
// them 0. Once the sections compute them, the addition changes nothing, and
// the fixture can bind toven::model itself.
#ifndef TVX_TESTS_MODELS_TOVEN_QIV_TOVEN_FIXTURE_H
#define TVX_TESTS_MODELS_TOVEN_QIV_TOVEN_FIXTURE_H

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "runtime/armed_evaluation.h"
#include "runtime/runtime_record.h"
#include "support/model_instance.h"
#include "models/toven_qiv/model_data.h"
#include "models/toven_qiv/sections.h"
#include "models/toven_qiv/slots.h"

// An expected value of W, and the check of a list of them: equal within the
// relative tolerance (exactly equal with tolerance 0).
struct WEntry {
  int w;
  double value;
};

template <size_t N>
void expectW(const double* W, const WEntry (&entries)[N], double tolerance = 0) {
  for (const WEntry& e : entries) {
    if (tolerance == 0)
      EXPECT_EQ(e.value, W[e.w]) << "W[" << e.w << "]";
    else
      EXPECT_NEAR(e.value, W[e.w], tolerance * (e.value < 0 ? -e.value : e.value))
          << "W[" << e.w << "]";
  }
}

// An instance with the model's arrays and the argument record over them; the
// instance is the message target while the test runs.
class TovenTest : public ::testing::Test {
 protected:
  TovenTest() : bound(&toven::model) {
    Component* c = m.c;
    args = {&demand, &c->demandDone, &c->time, c->x, nullptr, c->inputs, c->parameters,
            nullptr, nullptr, c->derivatives, c->outputs, c->auxiliary, c->eventIndicators,
            m.tarvexStruct.value, m.basicStruct.word, c->strings, m.did, &qiErr};
    previousTarget = util_set_message_target(c);
    ZULPropagateDidToThread(m.did);
    // Tests that switch the event messages on start the event log: its rows
    // go to an anonymous file instead of the working directory.
    RuntimeRecord* record = activeRuntimeRecord();
    if (record->eventLogOpened == eventLogNotOpened && !record->eventLogStream) record->eventLogStream = tmpfile();
  }
  ~TovenTest() override {
    ZULPropagateDidToThread(nullptr);
    util_set_message_target(previousTarget);
  }

  toven::ModelData* data() { return toven::modelData(m.did); }
  Did* did() { return m.did; }
  double* W() { return m.c->auxiliary; }
  double* F() { return m.c->derivatives; }
  int* IUSER() { return m.basicStruct.word; }

  void initializeDataNew(int kind, int optionalEvent) {
    toven::initializeDataNew(args.time, args.X, args.XD, args.U, args.DP, args.IP, args.LP, args.F,
                             args.Y, args.W, args.Z, args.DUSER, args.IUSER, args.strings,
                             args.did, kind, optionalEvent);
  }
  void updateInitVars(int mode) {
    toven::UpdateInitVars(args.time, args.X, args.XD, args.U, args.DP, args.IP, args.LP, args.F,
                          args.Y, args.W, args.Z, args.DUSER, args.IUSER, args.strings, args.did,
                          mode);
  }
  // The words dsblock_did sets before it runs the equations of an initial
  // call: an event evaluation after a parameter change.
  void setInitialCall() {
    did()->initialCall = 1;
    did()->eventEvaluation = 1;
    did()->parametersChanged = 1;
  }
  void equations() {
    toven::equations_(args.idemand, args.demandDone, args.time, args.X, args.XD, args.U, args.DP,
                      args.IP, args.LP, args.F, args.Y, args.W, args.Z, args.DUSER, args.IUSER,
                      args.strings, args.did, args.QiErr);
  }

  // The data block's words as the evaluation entry sets them for an initial
  // call, for tests that run sections directly.
  void initialCallState() {
    did()->initialCall = 1;
    did()->eventEvaluation = 1;
    did()->initialCallCount += 1;
    demand = demandInitial;
    m.c->demandDone = 0;
  }

  // Runs body inside an armed evaluation of the instance's block; true when a
  // runtime error left it.
  template <typename Body>
  bool armed(Body body) {
    static Body* current;
    current = &body;
    return runArmed(did(), [](void*) { (*current)(); });
  }

  // Every message logged so far, joined by '|'.
  std::string logText() const {
    std::string all;
    for (const std::string& t : m.texts()) all += t + "|";
    return all;
  }

  BoundModel bound;
  ModelInstance m;
  int demand = demandInitial;
  int qiErr = 0;
  ModelArguments args;
  Component* previousTarget = nullptr;
};

#endif
