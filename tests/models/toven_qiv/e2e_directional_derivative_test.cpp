// Directional derivatives of the cleaning machine through the FMI calls: the
// nonlinear blocks start every evaluation of a finite-difference run from the
// solution the run began at, so a column does not depend on the columns asked
// before it.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/wash_cycle.h"

namespace {

using namespace wash_cycle;

void silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
const fmi2CallbackFunctions quiet = {silent, calloc, free, nullptr, nullptr};

// Through initialisation with the heating register, the valve and the pump on
// and the fan at half speed: the water circuit's and the air network's blocks
// all carry flow.
fmi2Component initialised() {
  const Fmi2Api& api = library();
  fmi2Component c = api.fmi2Instantiate("toven", fmi2ModelExchange, kGuid, nullptr, &quiet, fmi2False, fmi2False);
  EXPECT_NE(nullptr, c);
  if (!c) return nullptr;
  const fmi2ValueReference inputs[] = {fmi2MakeReference(0, 5, 0), fmi2MakeReference(0, 5, 4),
                                       fmi2MakeReference(0, 5, 5), fmi2MakeReference(0, 5, 6)};
  const double values[] = {1.0, 0.5, 1.0, 1.0};
  EXPECT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  EXPECT_EQ(fmi2OK, api.fmi2SetReal(c, inputs, 4, values));
  EXPECT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
  EXPECT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
  return c;
}

// d F / d X[state] along a unit seed.
std::vector<double> column(fmi2Component c, unsigned state) {
  std::vector<fmi2ValueReference> derivatives;
  for (unsigned i = 0; i < kStates; ++i) derivatives.push_back(fmi2MakeReference(2, 3, i));
  const fmi2ValueReference known = fmi2MakeReference(0, 2, state);
  const double seed = 1.0;
  std::vector<double> d(kStates, 0.0);
  EXPECT_EQ(fmi2OK, library().fmi2GetDirectionalDerivative(c, derivatives.data(), kStates, &known, 1, &seed,
                                                            d.data()));
  return d;
}

// Each column asked alone from a fresh instance, and all of them from one
// instance in ascending and in descending order.
TEST(DirectionalDerivative, AColumnHasTheSameBitsAloneAndAfterOtherColumns) {
  std::vector<std::vector<double>> alone(kStates);
  for (unsigned state = 0; state < kStates; ++state) {
    fmi2Component c = initialised();
    ASSERT_NE(nullptr, c);
    alone[state] = column(c, state);
    library().fmi2FreeInstance(c);
  }
  // X[8], the heat exchanger's air pressure, reaches the blocks of the water
  // circuit and of the air network.
  ASSERT_NE(0.0, alone[8][9]);

  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "descending");
    fmi2Component c = initialised();
    ASSERT_NE(nullptr, c);
    for (unsigned k = 0; k < kStates; ++k) {
      const unsigned state = ascending ? k : kStates - 1 - k;
      const std::vector<double> d = column(c, state);
      for (unsigned i = 0; i < kStates; ++i)
        EXPECT_EQ(0, std::memcmp(&alone[state][i], &d[i], sizeof(double)))
            << "dF[" << i << "]/dX[" << state << "]: " << alone[state][i] << " alone, " << d[i];
    }
    library().fmi2FreeInstance(c);
  }
}

}  // namespace
