// Communication steps of a Co-Simulation instance of the linear test model:
// failures inside the integrator's callbacks, termination by the model, and
// time and step events inside a communication interval.

#include <gtest/gtest.h>

#include <math.h>

#include "runtime/did.h"
#include "fmi/calling_sequence.h"
#include "fmi/fmi_functions.h"
#include "fmi/integration.h"
#include "linear_model.h"

namespace {

// Position of the first message beginning with text; -1 when none.
int firstIndex(const linear::Instance& inst, const std::string& text) {
  for (size_t i = 0; i < inst.log.size(); ++i)
    if (inst.log[i].text.rfind(text, 0) == 0) return static_cast<int>(i);
  return -1;
}

TEST(CoSimulationStep, HardFailureInsideTheIntegratorFailsTheSlaveAfterItReturns) {
  linear::reset();
  linear::Instance inst(true, fmi2CoSimulation);
  Component* c = inst.c;
  ASSERT_EQ(c->state, modeContinuous) << inst.dump();
  const int failAt = linear::behaviour.derivativeCalls + 6;
  linear::behaviour.failFrom = failAt;
  linear::behaviour.failTo = 1000000;
  linear::behaviour.failCode = 2;
  EXPECT_EQ(fmiDoStep_(c, 0.0, 1.0, fmi2True), fmi2Error);
  EXPECT_EQ(linear::behaviour.derivativeCalls, failAt);
  EXPECT_EQ(c->state, modeTerminated);
  EXPECT_EQ(c->cosim.iData, nullptr);
  const int failed = firstIndex(inst, "fmi2GetDerivatives: dsblock_ failed, QiErr = 2");
  const int stepFailed = firstIndex(inst, "fmi2DoStep: integration_step failed");
  const int statistics = firstIndex(inst, "Sundials CVode Statistics");
  ASSERT_GE(failed, 0) << inst.dump();
  EXPECT_LT(failed, stepFailed) << inst.dump();
  // The integrator data went with the termination, after the integrator had returned.
  EXPECT_LT(stepFailed, statistics) << inst.dump();
  EXPECT_EQ(fmiTerminateSlave_(c), fmi2Warning);
}

TEST(CoSimulationStep, TerminationByTheModelEndsTheStepping) {
  linear::reset();
  linear::Instance inst(true, fmi2CoSimulation);
  Component* c = inst.c;
  ASSERT_EQ(fmiDoStep_(c, 0.0, 0.5, fmi2True), fmi2OK);
  linear::behaviour.failFrom = linear::behaviour.derivativeCalls + 3;
  linear::behaviour.failTo = 1000000;
  linear::behaviour.failCode = -999;
  EXPECT_EQ(fmiDoStep_(c, 0.5, 0.5, fmi2True), fmi2Discard);
  EXPECT_TRUE(inst.logged("fmi2DoStep: simulation terminated by model")) << inst.dump();
  fmi2Boolean terminated = fmi2False;
  EXPECT_EQ(fmiGetBooleanStatus_(c, fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, fmi2True);
  double t = 0;
  EXPECT_EQ(fmiGetRealStatus_(c, fmi2LastSuccessfulTime, &t), fmi2OK);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(fmiDoStep_(c, 0.5, 0.5, fmi2True), fmi2Warning);
  EXPECT_TRUE(inst.logged("fmi2DoStep: model is terminated"));
  EXPECT_EQ(fmiTerminateSlave_(c), fmi2OK);
  EXPECT_EQ(c->cosim.iData, nullptr);
}

TEST(CoSimulationStep, TimeEventsInsideAndAtTheEndOfAnIntervalAreHandledOnce) {
  linear::reset();
  linear::behaviour.timeEventPeriod = 0.25;
  linear::Instance inst(false, fmi2CoSimulation);
  Component* c = inst.c;
  ASSERT_EQ(fmiDoStep_(c, 0.0, 0.5, fmi2True), fmi2OK) << inst.dump();
  ASSERT_EQ(fmiDoStep_(c, 0.5, 0.4, fmi2True), fmi2OK) << inst.dump();
  EXPECT_DOUBLE_EQ(c->time, 0.9);
  // The event at 0.5 ended the first call and is not repeated by the second.
  std::vector<double> times(linear::behaviour.eventTimes,
                            linear::behaviour.eventTimes + linear::behaviour.eventEvaluations);
  int at025 = 0, at05 = 0, at075 = 0;
  for (double t : times) {
    at025 += t == 0.25;
    at05 += t == 0.5;
    at075 += t == 0.75;
  }
  EXPECT_EQ(at025, 1);
  EXPECT_EQ(at05, 1);
  EXPECT_EQ(at075, 1);
  EXPECT_DOUBLE_EQ(c->tarvexStruct->value[TS_nextTimeEvent], 1.0);
  // The states are integrated across the events as without them.
  double x[3];
  const double e1 = exp(-0.9), e3 = exp(-2.7);
  x[0] = 2 * e1 - e3;
  x[1] = e3;
  EXPECT_NEAR(c->x[0], x[0], 1e-3);
  EXPECT_NEAR(c->x[1], x[1], 1e-3);
}

TEST(CoSimulationStep, StepEventInsideAnIntervalIsHandled) {
  linear::reset(1);
  linear::behaviour.A[0][0] = -0.2;
  linear::Instance inst(false, fmi2CoSimulation);
  Component* c = inst.c;
  const fmi2ValueReference u = 0x05000000;
  const double one = 1.0;
  ASSERT_EQ(fmiSetReal_(c, &u, 1, &one), fmi2OK);
  ASSERT_EQ(fmiDoStep_(c, 0.0, 0.1, fmi2True), fmi2OK);
  const int before = linear::behaviour.eventEvaluations;
  linear::behaviour.stepEventAt = 1.5;
  ASSERT_EQ(fmiDoStep_(c, 0.1, 0.9, fmi2True), fmi2OK) << inst.dump();
  EXPECT_GT(linear::behaviour.eventEvaluations, before);
  EXPECT_EQ(linear::behaviour.stepEventAt, 0.0);
  EXPECT_EQ(c->time, 1.0);
  EXPECT_NEAR(c->x[0], 5 - 4 * exp(-0.2), 1e-4);
}

// In a mode that refuses the time (no call enters mode 2) the step ends
// instead of integrating the same segment for ever.
TEST(CoSimulationStep, AStepThatCannotSetTheTimeEnds) {
  linear::reset();
  linear::Instance inst(false, fmi2CoSimulation);
  Component* c = inst.c;
  c->state = modeReserved;
  EXPECT_EQ(fmiDoStep_(c, 0.0, 0.5, fmi2True), fmi2Warning);
  EXPECT_TRUE(inst.logged("fmi2SetTime: not allowed in this state")) << inst.dump();
  EXPECT_EQ(c->time, 0.0);
}

// What the exported functions refuse a stepping Co-Simulation instance, and
// why: answered, each leaves the next step wrong. x' = -0.2 x + u, x(0) = 1.
double decay(double x0, double dt) { return x0 * exp(-0.2 * dt); }

// A time set under the integrator: the next step integrates from the
// integrator's own time, over another interval than the step's.
TEST(CoSimulationStepMode, TimeSetUnderTheIntegratorLeavesTheNextStepWrong) {
  linear::reset(1);
  linear::behaviour.A[0][0] = -0.2;
  linear::Instance inst(false, fmi2CoSimulation);
  Component* c = inst.c;
  ASSERT_EQ(fmiDoStep_(c, 0.0, 1.0, fmi2True), fmi2OK);
  fmi2Status status = fmi2OK;
  EXPECT_TRUE(interfaceRefused(c, callSetTime, "fmi2SetTime", &status));
  EXPECT_EQ(status, fmi2Warning);

  // Answered: half a second of model time, a whole second integrated.
  ASSERT_EQ(fmiSetTime_(c, 1.5), fmi2OK);
  ASSERT_EQ(fmiDoStep_(c, 1.5, 0.5, fmi2True), fmi2OK) << inst.dump();
  EXPECT_NEAR(c->x[0], decay(1.0, 2.0), 1e-4);
  EXPECT_GT(fabs(c->x[0] - decay(1.0, 1.5)), 1e-2);
  // And a time set back lies behind the integrator: the step fails the instance.
  ASSERT_EQ(fmiSetTime_(c, 0.5), fmi2OK);
  EXPECT_EQ(fmiDoStep_(c, 0.5, 0.5, fmi2True), fmi2Error);
  EXPECT_EQ(c->state, modeTerminated);
}

// States set under the integrator: a read before the step evaluates them and
// so hides the change from the step, which goes on from its own history.
TEST(CoSimulationStepMode, StatesSetUnderTheIntegratorAreLostAfterARead) {
  linear::reset(1);
  linear::behaviour.A[0][0] = -0.2;
  linear::Instance inst(false, fmi2CoSimulation);
  Component* c = inst.c;
  ASSERT_EQ(fmiDoStep_(c, 0.0, 1.0, fmi2True), fmi2OK);
  fmi2Status status = fmi2OK;
  EXPECT_TRUE(interfaceRefused(c, callSetContinuousStates, "fmi2SetContinuousStates", &status));
  EXPECT_EQ(status, fmi2Warning);

  const double x = 2.0;
  ASSERT_EQ(fmiSetContinuousStates_(c, &x, 1), fmi2OK);
  const fmi2ValueReference y = 0x14000000;
  double v = 0.0;
  ASSERT_EQ(fmiGetReal_(c, &y, 1, &v), fmi2OK);
  EXPECT_EQ(v, 2.0);
  ASSERT_EQ(fmiDoStep_(c, 1.0, 1.0, fmi2True), fmi2OK) << inst.dump();
  EXPECT_NEAR(c->x[0], decay(1.0, 2.0), 1e-4);
  EXPECT_GT(fabs(c->x[0] - decay(2.0, 1.0)), 0.5);
}

// An event iteration between steps (an input changed, then
// fmi2NewDiscreteStates) ends with the next step, which restarts the
// integrator at the event: the run is the one of a step right after the
// change. Leaving event mode by fmi2EnterContinuousTimeMode instead lets the
// step go on from the history before the change.
TEST(CoSimulationStepMode, EventIterationBetweenStepsEndsWithTheNextStep) {
  const fmi2ValueReference u = 0x05000000;
  const double one = 1.0;
  double x[3];
  for (int way = 0; way < 3; ++way) {
    const char* const ways[] = {"step after the change", "event iteration, step",
                                "event iteration, continuous-time mode, step"};
    SCOPED_TRACE(ways[way]);
    linear::reset(1);
    linear::behaviour.A[0][0] = -0.2;
    linear::behaviour.start[0] = 0.0;
    linear::Instance inst(false, fmi2CoSimulation);
    Component* c = inst.c;
    // At rest the integrator's steps grow far beyond the step below.
    for (int k = 0; k < 5; ++k) ASSERT_EQ(fmiDoStep_(c, k, 1.0, fmi2True), fmi2OK);
    ASSERT_EQ(fmiSetReal_(c, &u, 1, &one), fmi2OK);
    if (way > 0) {
      fmi2EventInfo info{};
      ASSERT_EQ(fmiNewDiscreteStates_(c, &info), fmi2OK) << inst.dump();
      EXPECT_EQ(c->state, modeEventConverged);
    }
    if (way == 2) {
      fmi2Status status = fmi2OK;
      EXPECT_TRUE(interfaceRefused(c, callEnterContinuousTimeMode, "fmi2EnterContinuousTimeMode", &status));
      ASSERT_EQ(fmiEnterContinuousTimeMode_(c), fmi2OK);
    }
    ASSERT_EQ(fmiDoStep_(c, 5.0, 1.0, fmi2True), fmi2OK) << inst.dump();
    EXPECT_EQ(c->state, modeContinuous);
    x[way] = c->x[0];
  }
  const double exact = 5.0 * (1.0 - exp(-0.2));
  EXPECT_NEAR(x[0], exact, 1e-4);
  EXPECT_EQ(x[1], x[0]);
  EXPECT_GT(fabs(x[2] - exact), 1e-2);
}

// A Model Exchange instance has no integrator: a step answered there fails
// the instance.
TEST(CoSimulationStepMode, StepOnAModelExchangeInstanceWouldFailIt) {
  linear::reset(1);
  linear::Instance inst(false, fmi2ModelExchange);
  Component* c = inst.c;
  fmi2Status status = fmi2OK;
  EXPECT_TRUE(interfaceRefused(c, callDoStep, "fmi2DoStep", &status));
  EXPECT_EQ(status, fmi2Warning);
  EXPECT_EQ(c->state, modeContinuous);
  EXPECT_EQ(fmiDoStep_(c, 0.0, 0.1, fmi2True), fmi2Error);
  EXPECT_EQ(c->state, modeTerminated);
}

}  // namespace
