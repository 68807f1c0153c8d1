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

TEST(E2eFmuStateOwnership, ADeserialisedHandleTakesACapture) { capturesIntoDeserialisedHandles(cleaningMachine()); }

TEST(E2eFmuStateOwnership, AStateOutlivesTheInstanceThatTookIt) {
  onBothInterfaces(cleaningMachine(), stateOutlivesItsInstance);
}

TEST(E2eFmuStateOwnership, AHandleReadByAnotherInstanceOutlivesThatInstance) {
  onBothInterfaces(cleaningMachine(), deserialisedIntoAnotherInstancesHandle);
}

TEST(E2eFmuStateOwnership, HandlesReusedAndReleasedInTurnOnOneInstance) {
  onBothInterfaces(cleaningMachine(), handlesReusedOnOneInstance);
}

TEST(E2eFmuStateOwnership, ReleasingAnInstanceLeavesItsStatesHeld) {
  onBothInterfaces(cleaningMachine(), releaseLeavesStatesHeld);
}

}  // namespace
