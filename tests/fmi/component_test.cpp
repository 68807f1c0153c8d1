// Value references and the modes each call allows.

#include <gtest/gtest.h>

#include "component_fixture.h"
#include "fmi/calling_sequence.h"
#include "runtime/value_reference.h"

namespace {

TEST(ValueReference, Decoding) {
  const struct {
    ValueReference vr;
    unsigned level, category, index;
    bool time;
  } cases[] = {
      {0x25000003u, 2, 5, 3, false},
      {0x46FFFFFFu, 4, 6, 0xFFFFFF, false},
      {0x0E000000u, 0, 14, 0, false},
      {0x32000010u, 3, 2, 16, false},
      {0xFFFFFFFFu, 15, 15, 0xFFFFFF, true},
      {0xFFFFFFFEu, 15, 15, 0xFFFFFE, false},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.vr);
    EXPECT_EQ(vrDemandLevel(cs.vr), cs.level);
    EXPECT_EQ(vrCategory(cs.vr), cs.category);
    EXPECT_EQ(vrIndex(cs.vr), cs.index);
    EXPECT_EQ(vrIsTime(cs.vr), cs.time);
  }
  const fmi2ValueReference list[] = {0x25000003u, 0x36000001u, 0x14000000u};
  EXPECT_EQ(vrListDemandLevel(list, 3), 3u);
  const fmi2ValueReference withTime[] = {0x25000003u, vrTime};
  EXPECT_EQ(vrListDemandLevel(withTime, 2), 15u);
  EXPECT_EQ(vrListDemandLevel(nullptr, 0), 0u);
}

TEST(ModeMachine, AllowedModes) {
  // Bit m set: allowed in mode m (instance with states, Model Exchange).
  const struct {
    FmiCall call;
    unsigned modes;
  } cases[] = {
      {callEnterInitializationMode, 0x01}, {callExitInitializationMode, 0x02},
      {callEnterEventMode, 0x40},          {callNewDiscreteStates, 0x38},
      {callEnterContinuousTimeMode, 0x20}, {callSetTime, 0x41},
      {callGetReal, 0xFE},                 {callGetContinuousStates, 0xFE},
      {callGetDerivatives, 0xFE},          {callGetEventIndicators, 0xFC},
      {callDoStep, 0x7C},                  {callTerminate, 0x7F},
      {callReset, 0xFE},                   {callSetContinuousStates, 0x7F},
      {callCompletedIntegratorStep, 0x7F}, {callSetupExperiment, 0x01},
      {callGetFMUstate, 0xFF},             {callSetReal, 0x7F},
      {callGetNominalsOfContinuousStates, 0xFF},
  };
  TestInstance inst;
  inst.c->nStates = 2;
  for (const auto& cs : cases) {
    for (int mode = 0; mode <= 7; ++mode) {
      SCOPED_TRACE(testing::Message() << "call " << cs.call << " mode " << mode);
      inst.c->state = mode;
      EXPECT_EQ(modeAllows(inst.c, cs.call), (cs.modes >> mode) & 1);
    }
  }
}

// A refused call logs its own text with the caller's label, returns the
// row's status and leaves the mode alone.
TEST(ModeMachine, RefusalTextsAndStatuses) {
  const struct {
    FmiCall call;
    int mode;
    const char* label;
    fmi2Status status;
    const char* text;
  } cases[] = {
      {callEnterInitializationMode, modeEvent, "fmi2EnterInitializationMode", fmi2Warning,
       "model cannot be initialized in current state(3)"},
      {callExitInitializationMode, modeContinuous, "fmiExitInitializationMode", fmi2Warning,
       "fmiExitInitializationMode: may only called in initialization mode"},
      {callSetTime, modeEventConverged, "fmi2SetTime", fmi2Warning,
       "fmi2SetTime: only allowed for discrete models when not in continuous time mode"},
      {callSetTime, modeEvent, "fmi2SetTime", fmi2Warning, "fmi2SetTime: not allowed in this state"},
      {callGetReal, modeInstantiated, "fmiGetInteger", fmi2Warning,
       "fmiGetInteger: Not allowed before call of fmi2EnterInitializationMode"},
      {callGetEventIndicators, modeInitialization, "fmi2GetEventIndicators", fmi2Warning,
       "fmi2GetEventIndicators: fmi2ExitInitializationMode must be called before calling "
       "fmi2GetEventIndicators"},
      {callDoStep, modeInitialization, "fmi2DoStep", fmi2Warning,
       "fmi2DoStep: Initialization must be finished before calling fmiDoStep"},
      {callDoStep, modeTerminated, "fmi2DoStep", fmi2Warning, "fmi2DoStep: model is terminated"},
      {callTerminate, modeTerminated, "fmi2Terminate", fmi2Warning,
       "fmi2Terminate: already terminated, ignoring call"},
      {callReset, modeInstantiated, "fmi2Reset", fmi2OK, "fmi2Reset: already reset, ignoring call"},
      {callGetRealOutputDerivatives, modeContinuous, "fmi2GetRealOutputDerivatives", fmi2Warning,
       "fmi2GetRealOutputDerivatives: model is terminated"},  // no integrator data
      {callSetupExperiment, modeInitialization, "fmi2SetupExperiment", fmi2Error,
       "fmi2SetupExperiment: may only be called before fmi2EnterInitializationMode"},
      {callSetReal, modeTerminated, "fmiSetBoolean", fmi2Error,
       "fmiSetBoolean: not allowed after the instance has terminated"},
      {callSetContinuousStates, modeTerminated, "fmi2SetContinuousStates", fmi2Error,
       "fmi2SetContinuousStates: not allowed after the instance has terminated"},
      {callCompletedIntegratorStep, modeTerminated, "fmi2CompletedIntegratorStep", fmi2Error,
       "fmi2CompletedIntegratorStep: not allowed after the instance has terminated"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.text);
    TestInstance inst;
    inst.c->nStates = 2;
    inst.c->state = cs.mode;
    fmi2Status status = fmi2Fatal;
    EXPECT_TRUE(callRefused(inst.c, cs.call, cs.label, &status));
    EXPECT_EQ(cs.status, status);
    EXPECT_EQ(cs.mode, inst.c->state);
    ASSERT_EQ(1u, inst.log.size());
    EXPECT_EQ(cs.status, inst.log[0].status);
    EXPECT_EQ(cs.text, inst.log[0].text);
  }
  TestInstance inst;
  inst.c->state = modeContinuous;
  fmi2Status status = fmi2Fatal;
  EXPECT_FALSE(callRefused(inst.c, callSetTime, "fmi2SetTime", &status));
  EXPECT_TRUE(inst.log.empty());
}

// The exported functions of one interface refuse instances of the other.
TEST(ModeMachine, InterfaceOfTheInstance) {
  const struct {
    FmiCall call;
    int fmuType;
    const char* label;
    const char* text;
  } refused[] = {
      {callSetTime, fmuCoSimulation, "fmi2SetTime",
       "fmi2SetTime: only available for Model Exchange instances, ignoring call"},
      {callDoStep, fmuModelExchange, "fmi2DoStep",
       "fmi2DoStep: only available for Co-Simulation instances, ignoring call"},
  };
  for (const auto& cs : refused) {
    SCOPED_TRACE(cs.text);
    TestInstance inst;
    inst.c->fmuType = cs.fmuType;
    fmi2Status status = fmi2OK;
    EXPECT_TRUE(interfaceRefused(inst.c, cs.call, cs.label, &status));
    EXPECT_EQ(fmi2Error, status);
    ASSERT_EQ(1u, inst.log.size());
    EXPECT_EQ(fmi2Error, inst.log[0].status);
    EXPECT_EQ(cs.text, inst.log[0].text);
  }
  TestInstance inst;
  inst.c->fmuType = fmuCoSimulation;
  fmi2Status status = fmi2OK;
  EXPECT_FALSE(interfaceRefused(inst.c, callGetReal, "fmiGetReal", &status));
  EXPECT_FALSE(interfaceRefused(inst.c, callDoStep, "fmi2DoStep", &status));
  // The reads answer on both interfaces.
  for (FmiCall read : {callGetContinuousStates, callGetNominalsOfContinuousStates, callGetDerivatives,
                       callGetEventIndicators})
    EXPECT_FALSE(interfaceRefused(inst.c, read, "read", &status));
  inst.c->fmuType = fmuModelExchange;
  EXPECT_FALSE(interfaceRefused(inst.c, callSetTime, "fmi2SetTime", &status));
  EXPECT_TRUE(inst.log.empty());
}

TEST(ModeMachine, ModesDependingOnTheInstance) {
  TestInstance inst;
  Component* c = inst.c;
  c->nStates = 2;
  c->state = modeContinuous;
  EXPECT_FALSE(modeAllows(c, callNewDiscreteStates));
  c->nStates = 0;
  EXPECT_TRUE(modeAllows(c, callNewDiscreteStates));
  c->nStates = 2;
  c->fmuType = fmuCoSimulation;
  EXPECT_TRUE(modeAllows(c, callNewDiscreteStates));

  c->state = modeEventConverged;
  EXPECT_FALSE(modeAllows(c, callSetTime));
  c->nStates = 0;
  EXPECT_TRUE(modeAllows(c, callSetTime));

  c->state = modeContinuous;
  c->terminatedByModel = 1;
  EXPECT_FALSE(modeAllows(c, callDoStep));
}

}  // namespace
