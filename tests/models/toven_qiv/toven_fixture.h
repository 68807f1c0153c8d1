// Tests of the cleaning-machine model's own code: an instance of the bound
// model (tests/support/model_instance.h works for any model), and
// the model's arguments gathered for calls of its sections and bookkeeping.
#ifndef TVX_TESTS_MODELS_TOVEN_QIV_TOVEN_FIXTURE_H
#define TVX_TESTS_MODELS_TOVEN_QIV_TOVEN_FIXTURE_H

#include <gtest/gtest.h>

#include "support/model_instance.h"
#include "models/toven_qiv/model_data.h"
#include "models/toven_qiv/sections.h"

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

  BoundModel bound;
  ModelInstance m;
  int demand = demandInitial;
  int qiErr = 0;
  ModelArguments args;
  Component* previousTarget = nullptr;
};

#endif
