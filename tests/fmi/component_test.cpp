// Value references and the modes each call allows.

#include <gtest/gtest.h>

#include "component_fixture.h"
#include "fmi/mode_machine.h"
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
    ModeGuardedCall call;
    unsigned modes;
  } cases[] = {
      {callEnterInitializationMode, 0x01}, {callExitInitializationMode, 0x02},
      {callEnterEventMode, 0x40},          {callNewDiscreteStates, 0x38},
      {callEnterContinuousTimeMode, 0x20}, {callSetTime, 0x41},
      {callGetValues, 0xFE},               {callGetContinuousStates, 0xFE},
      {callGetDerivatives, 0xFE},          {callGetEventIndicators, 0xFC},
      {callDoStep, 0x7C},                  {callTerminate, 0x7F},
      {callReset, 0xFA},                   {callUnguarded, 0xFF},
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
