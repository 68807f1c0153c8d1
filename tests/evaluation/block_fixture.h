#ifndef TVX_TESTS_EVALUATION_BLOCK_FIXTURE_H
#define TVX_TESTS_EVALUATION_BLOCK_FIXTURE_H

// A data block, model arrays and one scalar block of the tests' own for the
// nonlinear-system block engine: r = x^2 - c with x in W[0], c in W[1] and
// the torn variable W[2] = x^2. A script makes the residual unsolvable
// (x^2 + 1), raise a runtime error or ask for a new state selection, and every
// evaluation is recorded with what the engine showed it.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "evaluation/nonlinear_block.h"
#include "runtime/did.h"
#include "runtime/guarded_math.h"
#include "runtime/message_sink.h"
#include "runtime/thread_data.h"

namespace blocktest {

const int savedCount = 3;

struct ModelData {
  Did base;
  double savedValues[2][savedCount];  // set 0 at eventTime, set 1 at lastEventTime
};

inline double* savedValuesOf(Did* did) {
  return &reinterpret_cast<ModelData*>(did)->savedValues[0][0];
}

const int systemCount = 4;
inline NlCounter residualCounts[systemCount];
inline NlCounter jacobianCounts[systemCount];
inline NlCounter callCounts[systemCount];

// One evaluation as the residual saw it.
struct Seen {
  int status;
  double x;
  bool variableIsX;  // the iteration variable held x
  double blockLambda;
  double eventHomotopy;
  int resolveCount;
  int selectionUpdateDue;
  double blended;  // W[3], the first blend-listed input
  bool jacobian;
};

struct Script {
  bool (*unsolvable)(const NlEvaluation* e);              // null: never
  bool (*raises)(const NlEvaluation* e, int evaluation);  // null: never
  bool asksForSelection;
};

inline Script script;
inline std::vector<Seen> seen;
inline std::vector<std::string> messages;

inline void residual(NlEvaluation* e, double* r) {
  double* W = e->args->W;
  const double x = e->x[0];
  seen.push_back({e->status, x, W[0] == x, e->blockLambda, e->eventHomotopy, e->resolveCount,
                  e->selectionUpdateDue, W[3], false});
  if (script.raises && script.raises(e, static_cast<int>(seen.size()) - 1))
    divGuarded(1.0, "1.0", 0.0, "c - c");
  if (script.asksForSelection) e->selectionChanged = 1;
  W[2] = x * x;
  r[0] = script.unsolvable && script.unsolvable(e) ? x * x + 1.0 : x * x - W[1];
}

inline void jacobian(NlEvaluation* e, double* J) {
  seen.back().jacobian = true;
  J[0] = 2.0 * e->x[0];
}

inline void captureMessage(const char* text, int, int) { messages.push_back(text); }

inline const char* const names[] = {"x"};
inline const double nominals[] = {1.0};
inline const NlSlot variables[] = {{nlArrayW, 0}};
inline const double start[] = {1.0};
inline const int savedSlots[] = {1};
// W[3] first: the residual records it.
inline const NlSlot blendList[] = {{nlArrayW, 3}, {nlArrayU, 5}};

class BlockTest : public ::testing::Test {
 public:
  // Also run again by the tests that loop over cases.
  void SetUp() override {
    data = ModelData{};
    flags = BasicStruct{};
    memset(X, 0, sizeof X);
    memset(U, 0, sizeof U);
    memset(F, 0, sizeof F);
    memset(W, 0, sizeof W);
    initialStore = {};
    store = {};
    idemand = demandDone = QiErr = 0;
    time = 0;
    script = Script{};
    seen.clear();
    messages.clear();
    setMessageSink(captureMessage);
    nlCountersClear(residualCounts, systemCount);
    nlCountersClear(jacobianCounts, systemCount);
    nlCountersClear(callCounts, systemCount);
    data.base.tarvexStruct = &run;
    data.base.basicStruct = &flags;
    data.base.initialCallCount = 1;
    ZULPropagateDidToThread(&data.base);
    model = {systemCount, residualCounts, jacobianCounts, callCounts, savedValuesOf, savedCount};
    // clang-format off
    block = {1, "Tag: initialization.nonlinear[1]", nlBlockInitialization,
             1, names, nominals, variables,
             start, nullptr,       // start values; no saved-value slots
             nullptr, 0,           // no blend list
             residual, jacobian,
             nullptr, &model};     // no simplified form
    // clang-format on
    W[1] = 2.0;
    initialCall();
  }
  void TearDown() override {
    ZULPropagateDidToThread(nullptr);
    setMessageSink(nullptr);
  }

  // The evaluation states a block runs in.
  void initialCall() {
    data.base.initialCall = 1;
    data.base.eventEvaluation = 1;
    idemand = 0;
    demandDone = 0;
  }
  void dynamicCall(int level, bool event) {
    data.base.initialCall = 0;
    data.base.eventEvaluation = event;
    idemand = level;
    demandDone = level;
  }
  void simulationBlock(NlBlockKind kind = nlBlockSimulation) {
    block.kind = kind;
    block.tag = "Tag: simulation.nonlinear[1]";
    block.start = nullptr;
    block.savedSlots = savedSlots;
    if (kind == nlBlockSimulation) {
      block.blend = blendList;
      block.blendCount = 2;
    }
    dynamicCall(2, false);
  }

  // Each kind of block with a store of its own size.
  NlBlockResult solve() {
    return block.blendCount ? nlBlockSolve(&block, &store, &args)
                            : nlBlockSolve(&block, &initialStore, &args);
  }

  int logged(const std::string& text) const {
    int count = 0;
    for (const std::string& m : messages) count += m == text;
    return count;
  }
  std::vector<double> startsOf(double Seen::*field) const {
    std::vector<double> starts;
    for (const Seen& s : seen)
      if (s.status == -11) starts.push_back(s.*field);
    return starts;
  }

  ModelData data{};
  TarvexStruct run{};
  BasicStruct flags{};
  int* IUSER = flags.word;
  double X[4]{}, U[6]{}, F[4]{}, W[8]{}, Z[2]{};
  int idemand = 0, demandDone = 0, QiErr = 0;
  double time = 0;
  ModelArguments args = {&idemand, &demandDone, &time,      X,       nullptr,    U,
                         nullptr,  nullptr,     nullptr,    F,       nullptr,    W,
                         Z,        run.value,   flags.word, nullptr, &data.base, &QiErr};
  NonlinearBlockStore<1> initialStore{};
  NonlinearBlockStore<1, 2> store{};
  NlBlockModel model{};
  NlBlockDescriptor block{};
};

}  // namespace blocktest

#endif
