// FMU states of Pendra_Mass as an importer holds them: handles reused by
// captures and de-serialisations, states that outlive their instance (what
// an instance's release leaves is counted in e2e_instance_release_test).

#include "e2e_harness.h"
#include "support/fmu_state_ownership.h"

namespace e2e {
namespace {

using namespace state_ownership;

const Unit& pendra() {
  static const Unit unit = [] {
    Unit u;
    u.api = &library();
    u.guid = kGuid;
    u.nStates = kStates;
    u.recorded.assign(kStateRefs, kStateRefs + kStates);
    u.recorded.insert(u.recorded.end(), kDerivativeRefs, kDerivativeRefs + kStates);
    u.recorded.insert(u.recorded.end(), {kMassPosition, kMassVelocity, kAcceleration});
    u.meStep = 0.01;
    u.csStep = 0.1;
    u.setInputs = [](const Fmi2Api& api, fmi2Component c) {
      const double force = 2.0;
      return api.fmi2SetReal(c, &kForce, 1, &force);
    };
    return u;
  }();
  return unit;
}

TEST(E2eFmuStateOwnership, ADeserialisedHandleTakesACapture) { capturesIntoDeserialisedHandles(pendra()); }

TEST(E2eFmuStateOwnership, AStateOutlivesTheInstanceThatTookIt) {
  onBothInterfaces(pendra(), stateOutlivesItsInstance);
}

TEST(E2eFmuStateOwnership, AHandleReadByAnotherInstanceOutlivesThatInstance) {
  onBothInterfaces(pendra(), deserialisedIntoAnotherInstancesHandle);
}

TEST(E2eFmuStateOwnership, HandlesReusedAndReleasedInTurnOnOneInstance) {
  onBothInterfaces(pendra(), handlesReusedOnOneInstance);
}

}  // namespace
}  // namespace e2e
