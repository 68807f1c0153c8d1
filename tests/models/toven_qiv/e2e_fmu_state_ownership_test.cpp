// FMU states of the cleaning machine as an importer holds them: handles reused
// by captures and de-serialisations, states that outlive their instance.

#include <gtest/gtest.h>

#include "support/fmu_state_ownership.h"
#include "support/wash_cycle.h"

namespace {

using namespace state_ownership;

const Unit& cleaningMachine() {
  static const Unit unit = [] {
    Unit u;
    u.api = &wash_cycle::library();
    u.guid = wash_cycle::kGuid;
    u.nStates = wash_cycle::kStates;
    u.recorded = wash_cycle::recorded();
    u.meStep = 1e-5;  // below the pipe pressures' time constant
    u.csStep = 0.5;
    u.setInputs = [](const Fmi2Api& api, fmi2Component c) {
      return scheduleApply(api, c, &wash_cycle::schedule(), 0.0);
    };
    return u;
  }();
  return unit;
}

const fmi2Type kTypes[] = {fmi2ModelExchange, fmi2CoSimulation};

const char* typeName(fmi2Type t) { return t == fmi2ModelExchange ? "Model Exchange" : "Co-Simulation"; }

TEST(E2eFmuStateOwnership, ADeserialisedHandleTakesACapture) {
  for (fmi2Type type : kTypes)
    for (bool intoCaptured : {false, true})
      for (bool integratorPart : {true, false}) {
        SCOPED_TRACE(std::string(typeName(type)) + (intoCaptured ? ", into a captured handle" : ", new handle") +
                     (integratorPart ? "" : ", image without the integrator's part"));
        captureIntoDeserialisedHandle(cleaningMachine(), type, intoCaptured, integratorPart);
      }
}

TEST(E2eFmuStateOwnership, AStateOutlivesTheInstanceThatTookIt) {
  for (fmi2Type type : kTypes) {
    SCOPED_TRACE(typeName(type));
    stateOutlivesItsInstance(cleaningMachine(), type);
  }
}

TEST(E2eFmuStateOwnership, AHandleReadByAnotherInstanceOutlivesThatInstance) {
  for (fmi2Type type : kTypes) {
    SCOPED_TRACE(typeName(type));
    deserialisedIntoAnotherInstancesHandle(cleaningMachine(), type);
  }
}

TEST(E2eFmuStateOwnership, HandlesReusedAndReleasedInTurnOnOneInstance) {
  for (fmi2Type type : kTypes) {
    SCOPED_TRACE(typeName(type));
    handlesReusedOnOneInstance(cleaningMachine(), type);
  }
}

TEST(E2eFmuStateOwnership, ReleasingAnInstanceLeavesItsStatesHeld) {
  for (fmi2Type type : kTypes) {
    SCOPED_TRACE(typeName(type));
    releaseLeavesStatesHeld(cleaningMachine(), type);
  }
}

}  // namespace
