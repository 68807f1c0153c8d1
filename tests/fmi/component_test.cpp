// Value references and the modes each call allows.

#include <gtest/gtest.h>

#include "component_fixture.h"
#include "fmi/calling_sequence.h"
#include "runtime/value_reference.h"

namespace {

// Each row gives a reference and its expected fields. Read off the rows, the level is the top four
// bits, the category the next four and the index the low 24 bits, so 0x25000003 gives level 2,
// category 5 and index 3. Only the all-ones reference counts as time; 0xFFFFFFFE has the same
// level and category but is not time.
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
  // The list's level is the highest of its members, so levels 2, 3 and 1 give 3. Adding the time
  // reference raises it to 15, and an empty null list gives 0.
  EXPECT_EQ(vrListDemandLevel(list, 3), 3u);
  const fmi2ValueReference withTime[] = {0x25000003u, vrTime};
  EXPECT_EQ(vrListDemandLevel(withTime, 2), 15u);
  EXPECT_EQ(vrListDemandLevel(nullptr, 0), 0u);
}

// Bit m of modes is the expected answer in mode m. For example, callSetTime at 0x41 is allowed
// only in modes 0 and 6, and callDoStep at 0x7C only in modes 2 to 6.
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
      {callReset, 0xFE},                   {callSetContinuousStates, 0xFF},
      {callCompletedIntegratorStep, 0xFF}, {callSetupExperiment, 0x01},
      {callGetFMUstate, 0xFF},             {callSetReal, 0xFF},
      {callGetNominalsOfContinuousStates, 0xFF},
  };
  TestInstance inst;
  // Two states fix the rows whose answer depends on the instance having states, such as
  // fmi2NewDiscreteStates and fmi2SetTime.
  inst.c->nStates = 2;
  for (const auto& cs : cases) {
    for (int mode = 0; mode <= 7; ++mode) {
      SCOPED_TRACE(testing::Message() << "call " << cs.call << " mode " << mode);
      inst.c->state = mode;
      // Shifting by the mode and masking the low bit turns the row's mask into the expected bool
      // for this mode.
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
    // Rows that give no type test a Model Exchange instance; only the output-derivatives row uses
    // Co-Simulation.
    int fmuType = fmuModelExchange;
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
       "fmi2GetRealOutputDerivatives: model is terminated", fmuCoSimulation},  // no integrator data
      {callSetupExperiment, modeInitialization, "fmi2SetupExperiment", fmi2Warning,
       "fmi2SetupExperiment: may only be called before fmi2EnterInitializationMode"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.text);
    // A fresh instance per row keeps the log down to this refusal's single message.
    TestInstance inst;
    inst.c->nStates = 2;
    inst.c->state = cs.mode;
    inst.c->fmuType = cs.fmuType;
    // The status starts at fmi2Fatal, which no row expects, so a refusal that leaves status
    // unwritten fails the check.
    fmi2Status status = fmi2Fatal;
    // callRefused returns true when it refuses and writes the row's status through the pointer.
    EXPECT_TRUE(callRefused(inst.c, cs.call, cs.label, &status));
    EXPECT_EQ(cs.status, status);
    EXPECT_EQ(cs.mode, inst.c->state);
    ASSERT_EQ(1u, inst.log.size());
    EXPECT_EQ(cs.status, inst.log[0].status);
    EXPECT_EQ(cs.text, inst.log[0].text);
  }
  // With nStates left at zero by calloc, continuous mode allows fmi2SetTime, so the call passes
  // and logs nothing.
  TestInstance inst;
  inst.c->state = modeContinuous;
  fmi2Status status = fmi2Fatal;
  EXPECT_FALSE(callRefused(inst.c, callSetTime, "fmi2SetTime", &status));
  EXPECT_TRUE(inst.log.empty());
}

// In a mode that allows them, the exported functions refuse only the calls
// that would harm an instance of the other interface; where the mode refuses,
// the mode's own text answers.
TEST(ModeMachine, InterfaceOfTheInstance) {
  // Each text is a suffix; the logged message is the caller's label followed by it, as the last
  // check in the loop requires.
  const char* const stepMode = ": not allowed in step mode of a Co-Simulation instance, ignoring call";
  const char* const meOnly = ": only available for Model Exchange instances, ignoring call";
  const char* const csOnly = ": only available for Co-Simulation instances, ignoring call";
  const struct {
    FmiCall call;
    int fmuType;
    int mode;
    const char* label;
    const char* text;  // null: not refused here
  } cases[] = {
      {callSetTime, fmuCoSimulation, modeContinuous, "fmi2SetTime", stepMode},
      {callSetTime, fmuCoSimulation, modeInstantiated, "fmi2SetTime", nullptr},
      {callSetTime, fmuCoSimulation, modeEvent, "fmi2SetTime", nullptr},
      {callSetTime, fmuModelExchange, modeContinuous, "fmi2SetTime", nullptr},
      {callSetContinuousStates, fmuCoSimulation, modeContinuous, "fmi2SetContinuousStates", stepMode},
      {callSetContinuousStates, fmuCoSimulation, modeInitialization, "fmi2SetContinuousStates", nullptr},
      {callSetContinuousStates, fmuCoSimulation, modeEventConverged, "fmi2SetContinuousStates", nullptr},
      {callSetContinuousStates, fmuCoSimulation, modeTerminated, "fmi2SetContinuousStates", nullptr},
      {callEnterContinuousTimeMode, fmuCoSimulation, modeEventConverged, "fmi2EnterContinuousTimeMode", meOnly},
      {callEnterContinuousTimeMode, fmuCoSimulation, modeContinuous, "fmi2EnterContinuousTimeMode", nullptr},
      {callEnterEventMode, fmuCoSimulation, modeContinuous, "fmi2EnterEventMode", nullptr},
      {callNewDiscreteStates, fmuCoSimulation, modeContinuous, "fmi2NewDiscreteStates", nullptr},
      {callCompletedIntegratorStep, fmuCoSimulation, modeTerminated, "fmi2CompletedIntegratorStep", nullptr},
      {callGetEventIndicators, fmuCoSimulation, modeContinuous, "fmi2GetEventIndicators", nullptr},
      {callDoStep, fmuModelExchange, modeContinuous, "fmi2DoStep", csOnly},
      {callDoStep, fmuModelExchange, modeInitialization, "fmi2DoStep", nullptr},
      {callSetRealInputDerivatives, fmuModelExchange, modeEvent, "fmi2SetRealInputDerivatives", csOnly},
      {callGetRealOutputDerivatives, fmuModelExchange, modeContinuous, "fmi2GetRealOutputDerivatives", csOnly},
      {callGetRealOutputDerivatives, fmuModelExchange, modeInstantiated, "fmi2GetRealOutputDerivatives", nullptr},
      {callDoStep, fmuCoSimulation, modeContinuous, "fmi2DoStep", nullptr},
      {callGetReal, fmuCoSimulation, modeContinuous, "fmiGetReal", nullptr},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.label << ", fmuType " << cs.fmuType << ", mode " << cs.mode);
    TestInstance inst;
    inst.c->nStates = 2;
    inst.c->fmuType = cs.fmuType;
    inst.c->state = cs.mode;
    fmi2Status status = fmi2Fatal;
    // A refusal is expected exactly for the rows with a text, and the mode must stay as it was
    // either way.
    EXPECT_EQ(cs.text != nullptr, interfaceRefused(inst.c, cs.call, cs.label, &status));
    EXPECT_EQ(cs.mode, inst.c->state);
    // An allowed call leaves no message at all.
    if (!cs.text) {
      EXPECT_TRUE(inst.log.empty());
      continue;
    }
    EXPECT_EQ(fmi2Warning, status);
    ASSERT_EQ(1u, inst.log.size());
    EXPECT_EQ(fmi2Warning, inst.log[0].status);
    EXPECT_EQ(std::string(cs.label) + cs.text, inst.log[0].text);
  }
}

// modeAllows also reads nStates, fmuType and terminatedByModel, so one mode can answer differently
// from one instance to another.
TEST(ModeMachine, ModesDependingOnTheInstance) {
  TestInstance inst;
  Component* c = inst.c;
  c->nStates = 2;
  c->state = modeContinuous;
  // In continuous mode, a Model Exchange instance with states refuses fmi2NewDiscreteStates. An
  // instance without states, or a Co-Simulation instance with them, allows it.
  EXPECT_FALSE(modeAllows(c, callNewDiscreteStates));
  c->nStates = 0;
  EXPECT_TRUE(modeAllows(c, callNewDiscreteStates));
  c->nStates = 2;
  c->fmuType = fmuCoSimulation;
  EXPECT_TRUE(modeAllows(c, callNewDiscreteStates));

  c->state = modeEventConverged;
  // In event-converged mode, the time may be set only when the instance has no states.
  EXPECT_FALSE(modeAllows(c, callSetTime));
  c->nStates = 0;
  EXPECT_TRUE(modeAllows(c, callSetTime));

  c->state = modeContinuous;
  c->terminatedByModel = 1;
  // Once terminatedByModel is set, modeAllows refuses fmi2DoStep in continuous mode.
  EXPECT_FALSE(modeAllows(c, callDoStep));

  // A Co-Simulation instance may be in the event modes between steps, never
  // in the reserved mode.
  c->fmuType = fmuCoSimulation;
  // The loop runs over every mode from modeInstantiated to modeTerminated; one past the last is
  // outside the interface.
  for (int mode = modeInstantiated; mode <= modeTerminated; ++mode)
    EXPECT_EQ(mode != modeReserved, modeOfInterface(c, mode)) << "mode " << mode;
  EXPECT_FALSE(modeOfInterface(c, modeTerminated + 1));
}

}  // namespace
