// The mass-spring-damper model stepped in Co-Simulation in this process, with
// its evaluations counted: a communication step without events evaluates the
// model for the integrator and at most once more.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "fmi/fmi_functions.h"
#include "fmi/integration.h"
#include "models/pendra_mass/model_data.h"
#include "support/model_instance.h"

namespace {

long evaluations = 0;

void countingEquations(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U, double* DP,
                       int* IP, int* LP, double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                       char** strings, Did* did, int* QiErr) {
  ++evaluations;
  pendra::equations_(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, did,
                     QiErr);
}

void quietLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// The model evaluations the integrator has had done so far.
long integratorEvaluations(Component* c) {
  long rhs = 0, roots = 0;
  integration_model_evaluations(c, &rhs, &roots);
  return rhs + roots;
}

class PendraCoSimulation : public ::testing::Test {
 protected:
  void SetUp() override {
    counting = pendra::model;
    counting.equations = countingEquations;
    bound = new BoundModel(&counting);
    functions.logger = quietLogger;
    functions.allocateMemory = calloc;
    functions.freeMemory = free;
    c = static_cast<Component*>(
        fmiInstantiate_("pendra", fmi2CoSimulation, pendra::model.guid, "", &functions, fmi2False, fmi2False));
    ASSERT_NE(c, nullptr);
    const fmi2ValueReference force = 0x05000001;
    const double two = 2.0;
    ASSERT_EQ(fmiSetupExperiment_(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(fmiEnterInitializationMode_(c), fmi2OK);
    ASSERT_EQ(fmiSetReal_(c, &force, 1, &two), fmi2OK);
    ASSERT_EQ(fmiExitInitializationMode_(c), fmi2OK);
  }
  void TearDown() override {
    if (c) fmiFreeInstance_(c);
    delete bound;
  }

  ModelInterface counting;
  BoundModel* bound = nullptr;
  fmi2CallbackFunctions functions{};
  Component* c = nullptr;
};

TEST_F(PendraCoSimulation, AStepEvaluatesForTheIntegratorAndAtMostOnceMore) {
  const fmi2ValueReference outputs[] = {0x14000000, 0x14000001, 0x14000002};
  double y[3];
  ASSERT_EQ(fmiGetReal_(c, outputs, 3, y), fmi2OK);  // the start values
  // An importer that reads the outputs after every step, and one that does not.
  for (bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "outputs read" : "nothing read");
    long extraInSteps = 0;
    for (int k = 0; k < 300; ++k) {
      const long before = evaluations;
      const long integratorBefore = integratorEvaluations(c);
      ASSERT_EQ(fmiDoStep_(c, c->time, 0.01, fmi2True), fmi2OK);
      const long extra = (evaluations - before) - (integratorEvaluations(c) - integratorBefore);
      EXPECT_GE(extra, 0) << "step " << k;
      EXPECT_LE(extra, 1) << "step " << k;
      extraInSteps += extra;
      if (reads) {
        const long beforeRead = evaluations;
        ASSERT_EQ(fmiGetReal_(c, outputs, 3, y), fmi2OK);
        EXPECT_EQ(evaluations - beforeRead, 1) << "step " << k;
      }
    }
    // Outputs read at a point are the outputs the next step starts from (so
    // also for the first step after the reading importer's last read).
    EXPECT_EQ(extraInSteps, reads ? 0 : 299);
  }
  EXPECT_NEAR(y[0], 0.2, 0.1);
}

TEST_F(PendraCoSimulation, OutputDerivativesEvaluateOnlyOutputsNotYetComputed) {
  const fmi2ValueReference position = 0x14000000;
  const fmi2Integer first = 1;
  double y = 0.0, dy = 0.0;
  ASSERT_EQ(fmiDoStep_(c, c->time, 0.01, fmi2True), fmi2OK);
  long before = evaluations;
  ASSERT_EQ(fmiGetRealOutputDerivatives_(c, &position, 1, &first, &dy), fmi2OK);
  EXPECT_EQ(evaluations - before, 1);
  ASSERT_EQ(fmiDoStep_(c, c->time, 0.01, fmi2True), fmi2OK);
  ASSERT_EQ(fmiGetReal_(c, &position, 1, &y), fmi2OK);
  before = evaluations;
  ASSERT_EQ(fmiGetRealOutputDerivatives_(c, &position, 1, &first, &dy), fmi2OK);
  EXPECT_EQ(evaluations - before, 0);
  EXPECT_GT(dy, 0.0);  // the mass starts moving under the force
}

}  // namespace
