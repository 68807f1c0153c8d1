// A block inside a model evaluated by the evaluation entry: an initial block
// whose plain solve fails hands over to the global homotopy, which steps lambda
// from 0 to 1 with the block solving at every step.

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "evaluation/model_evaluation.h"
#include "evaluation/nonlinear_block.h"
#include "runtime/did.h"
#include "runtime/homotopy.h"
#include "runtime/message_sink.h"
#include "runtime/model_interface.h"
#include "runtime/thread_data.h"
#include "support/jacobian_check.h"

namespace {

struct RothModel {
  Did base;
  NonlinearBlockStore<2> roth;
};

NlCounter residualCounts[1], jacobianCounts[1], callCounts[1];
const NlBlockModel blockModel = {1, residualCounts, jacobianCounts, callCounts, nullptr, 0};

// homotopy(f(x), x - (4.5, 3.8)) = 0 with f the Freudenstein-Roth function,
// whose root is (5, 4). From (0.5, -2) the actual residual leads the solver
// into the local minimum of its norm near (11.41, -0.90); from the simplified
// root the homotopy follows the path to the root.
void actual(const double* x, double* f) {
  f[0] = -13 + x[0] + ((5 - x[1]) * x[1] - 2) * x[1];
  f[1] = -29 + x[0] + ((x[1] + 1) * x[1] - 14) * x[1];
}

std::vector<double> lambdasSolved;

void rothResidual(NlEvaluation* e, double* r) {
  const double* x = e->x;
  double f[2];
  actual(x, f);
  r[0] = homotopyOperator(f[0], x[0] - 4.5, e->args->did);
  r[1] = homotopyOperator(f[1], x[1] - 3.8, e->args->did);
}

void rothJacobian(NlEvaluation* e, double* J) {
  const double y = e->x[1];
  Did* did = e->args->did;
  J[0] = homotopyOperator(1.0, 1.0, did);
  J[1] = homotopyOperator(1.0, 0.0, did);
  J[2] = homotopyOperator(10 * y - 3 * y * y - 2, 0.0, did);
  J[3] = homotopyOperator(3 * y * y + 2 * y - 14, 1.0, did);
}

const char* const names[] = {"x", "y"};
const double nominals[] = {1.0, 1.0};
const NlSlot variables[] = {{nlArrayW, 0}, {nlArrayW, 1}};
const double start[] = {0.5, -2.0};
// clang-format off
const NlBlockDescriptor rothBlock = {
    1, "Tag: initialization.nonlinear[1]", nlBlockInitialization,
    2, names, nominals, variables,
    start, nullptr,                // start values; no saved-value slots
    nullptr, 0,                    // no blend list
    rothResidual, rothJacobian,
    nullptr, &blockModel};         // no simplified form
// clang-format on

// The initial section: the block, then the end of initialisation, which
// accepts a homotopy step (-996) until lambda reaches 1.
void equations(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
               double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
               double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelArguments args = {idemand, demandDone, time, X, XD,    U,     DP,      IP,  LP,
                               F,       Y,          W,    Z, DUSER, IUSER, strings, did, QiErr};
  if (*idemand == demandInitial) {
    if (nlBlockSolve(&rothBlock, &reinterpret_cast<RothModel*>(did)->roth, &args) == nlBlockLeave)
      goto exit;
    lambdasSolved.push_back(did->lambda);
    if (did->homotopyActive && did->lambda < 1) {
      if (did->errorFlag == 0) did->errorFlag = qiHomotopyStepAccepted;
      goto exit;
    }
    did->homotopyActive = 0;
    did->lambda = 1.0;
  }
exit:
  if (did->errorFlag != 0) *QiErr = did->errorFlag;
}

std::vector<std::string> messages;
void capture(const char* text, int, int) { messages.push_back(text); }

class BlockInModel : public ::testing::Test {
 protected:
  void SetUp() override {
    previousModel = tvxModel;
    model.modelIdentifier = "Roth";
    model.equations = equations;
    model.templateData = &templateData.base;
    model.didSize = sizeof(RothModel);
    model.nonlinearSystemCount = 1;
    model.nonlinearResidualCounts = residualCounts;
    model.nonlinearJacobianCounts = jacobianCounts;
    model.nonlinearCallCounts = callCounts;
    tvxModel = &model;
    block.base.tarvexStruct = &run;
    block.base.basicStruct = &flags;
    setMessageSink(capture);
    messages.clear();
    lambdasSolved.clear();
  }
  void TearDown() override {
    setMessageSink(nullptr);
    ZULPropagateDidToThread(nullptr);
    tvxModel = previousModel;
  }

  int evaluateInitial() {
    int idemand = demandInitial, demandDone = 0, QiErr = 0;
    double time = 0;
    dsblock_did(&idemand, &demandDone, &time, X, nullptr, nullptr, nullptr, nullptr, nullptr, F,
                nullptr, W, Z, run.value, flags.word, nullptr, &block.base, &QiErr);
    return QiErr;
  }

  const ModelInterface* previousModel = nullptr;
  ModelInterface model{};
  RothModel templateData{};
  RothModel block{};
  TarvexStruct run{};
  BasicStruct flags{};
  double X[1]{}, F[1]{}, W[2]{}, Z[1]{};
};

TEST_F(BlockInModel, AFailedPlainSolveIsRecoveredByTheGlobalHomotopy) {
  EXPECT_EQ(0, evaluateInitial());
  EXPECT_NEAR(5.0, W[0], 1e-6);
  EXPECT_NEAR(4.0, W[1], 1e-6);
  int logs = 0;
  for (const std::string& m : messages)
    logs += m == "Trying to solve non-linear system using global homotopy-method.";
  EXPECT_EQ(1, logs);

  // The block solved at lambda 0 first and at exactly 1 last, stepping up.
  ASSERT_GE(lambdasSolved.size(), 3u);
  EXPECT_EQ(0.0, lambdasSolved.front());
  EXPECT_EQ(1.0, lambdasSolved.back());
  for (size_t i = 1; i < lambdasSolved.size(); ++i)
    EXPECT_GT(lambdasSolved[i], lambdasSolved[i - 1]);
  EXPECT_EQ(0, block.base.homotopyActive);
  EXPECT_EQ(1.0, block.base.lambda);
}

TEST_F(BlockInModel, TheAnalyticJacobianMatchesDifferencesAlongTheHomotopy) {
  const double points[][2] = {{0.5, -2.0}, {5.0, 4.0}, {11.41, -0.8968}, {-3.0, 0.25}};
  const ModelArguments args = {nullptr, nullptr,   nullptr,    X,       nullptr,     nullptr,
                               nullptr, nullptr,   nullptr,    F,       nullptr,     W,
                               Z,       run.value, flags.word, nullptr, &block.base, nullptr};
  for (double lambda : {1.0, 0.3, 0.0}) {
    block.base.lambda = lambda;
    for (const auto& point : points) {
      SCOPED_TRACE(testing::Message()
                   << "lambda " << lambda << " at " << point[0] << ", " << point[1]);
      EXPECT_TRUE(jacobianCheck::blockJacobianMatches(&rothBlock, &args, point));
    }
  }
}

}  // namespace
