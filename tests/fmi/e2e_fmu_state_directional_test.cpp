// Directional derivatives of Pendra_Mass through fmi2GetDirectionalDerivative:
// F[1] = (f - c x0 - d x1) / m - L(x2, x3, u0) with m = 2, c = 10, d = 1.

#include <cmath>
#include <cstring>
#include <vector>

#include "e2e_harness.h"

namespace e2e {
namespace {

constexpr fmi2ValueReference kF1 = 0x23000001;  // F[1], the mass's relative acceleration
constexpr fmi2ValueReference kF0 = 0x23000000;  // F[0] = X[1]
constexpr fmi2ValueReference kX0 = 0x02000000;
constexpr fmi2ValueReference kX1 = 0x02000001;
constexpr fmi2ValueReference kY0 = kMassPosition;

// The difference quotients of a linear function are exact up to rounding: the
// support filter's term of about 1e4 in F[1], over steps of about 1e-5.
constexpr double kAccuracy = 1e-6;

struct Unit {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = nullptr;

  // The mass is a fixed parameter: it is set before initialisation.
  explicit Unit(double mass = 2.0) {
    c = instantiate(&rec, &cb);
    if (mass != 2.0) {
      EXPECT_EQ(fmi2OK, api.fmi2SetReal(c, &kMass, 1, &mass));
    }
    driveToMode(c, 6);
    const fmi2ValueReference vr[] = {kForce, kPositionRef};
    const double u[] = {0.7, 0.2};
    EXPECT_EQ(fmi2OK, api.fmi2SetReal(c, vr, 2, u));
    const double x[] = {0.03, -0.4, 0.1, 0.05};
    EXPECT_EQ(fmi2OK, api.fmi2SetContinuousStates(c, x, kStates));
  }
  ~Unit() { api.fmi2FreeInstance(c); }
  std::vector<double> get(const std::vector<fmi2ValueReference>& vr) {
    std::vector<double> v(vr.size());
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, vr.data(), vr.size(), v.data())) << rec.dump();
    return v;
  }
};

TEST(E2eFmuStateDirectional, DerivativesOfTheAccelerationByStatesAndForce) {
  Unit u;
  struct Case {
    fmi2ValueReference known;
    double expected;
  } cases[] = {{kX0, -5.0}, {kX1, -0.5}, {kForce, 0.5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.known);
    const double seed = 1.0;
    double d = NAN;
    ASSERT_EQ(fmi2OK, u.api.fmi2GetDirectionalDerivative(u.c, &kF1, 1, &k.known, 1, &seed, &d)) << u.rec.dump();
    EXPECT_NEAR(k.expected, d, kAccuracy);
  }
  // All knowns at once along a seed, two unknowns.
  const fmi2ValueReference knowns[] = {kX0, kX1, kForce};
  const double seed[] = {2.0, -3.0, 4.0};
  const fmi2ValueReference unknowns[] = {kF1, kF0};
  double d[2] = {NAN, NAN};
  ASSERT_EQ(fmi2OK, u.api.fmi2GetDirectionalDerivative(u.c, unknowns, 2, knowns, 3, seed, d));
  EXPECT_NEAR(-5.0 * 2.0 - 0.5 * -3.0 + 0.5 * 4.0, d[0], kAccuracy);
  EXPECT_NEAR(-3.0, d[1], kAccuracy);  // dF[0]/dX[1] = 1
}

TEST(E2eFmuStateDirectional, KnownsHoldTheirEntryValuesAfterwards) {
  Unit u;
  const std::vector<fmi2ValueReference> knowns = {kX0, kX1, kForce, kPositionRef};
  const std::vector<double> before = u.get(knowns);
  const double seed[] = {1.0, 0.5, -2.0, 3.0};
  double d = NAN;
  ASSERT_EQ(fmi2OK, u.api.fmi2GetDirectionalDerivative(u.c, &kF1, 1, knowns.data(), knowns.size(), seed, &d));
  const std::vector<double> after = u.get(knowns);
  EXPECT_EQ(0, std::memcmp(before.data(), after.data(), before.size() * sizeof(double)));
}

TEST(E2eFmuStateDirectional, AZeroSeedGivesZerosAndEmptyRequestsNothing) {
  Unit u;
  const fmi2ValueReference knowns[] = {kX0, kForce};
  const double zero[] = {0.0, 0.0};
  double d[2] = {NAN, NAN};
  const fmi2ValueReference unknowns[] = {kF1, kY0};
  ASSERT_EQ(fmi2OK, u.api.fmi2GetDirectionalDerivative(u.c, unknowns, 2, knowns, 2, zero, d));
  EXPECT_EQ(0.0, d[0]);
  EXPECT_EQ(0.0, d[1]);

  // No knowns: every unknown's derivative is 0. No unknowns: nothing to do.
  d[0] = d[1] = NAN;
  EXPECT_EQ(fmi2OK, u.api.fmi2GetDirectionalDerivative(u.c, unknowns, 2, nullptr, 0, nullptr, d));
  EXPECT_EQ(0.0, d[0]);
  EXPECT_EQ(0.0, d[1]);
  EXPECT_EQ(fmi2OK, u.api.fmi2GetDirectionalDerivative(u.c, nullptr, 0, knowns, 2, zero, nullptr));
  EXPECT_FALSE(u.rec.contains("memory allocation failed")) << u.rec.dump();
}

// A known that cannot be perturbed ends the call; the knowns already moved
// are put back.
TEST(E2eFmuStateDirectional, KnownsArePutBackWhenTheCallFails) {
  Unit u;
  const std::vector<fmi2ValueReference> knowns = {kX0, kY0};  // an output is not settable here
  const std::vector<double> before = u.get({kX0});
  const double seed[] = {1.0, 1.0};
  double d = NAN;
  EXPECT_EQ(fmi2Warning, u.api.fmi2GetDirectionalDerivative(u.c, &kF1, 1, knowns.data(), 2, seed, &d));
  EXPECT_EQ(0.0, d);
  EXPECT_EQ(before, u.get({kX0}));
}

// When the minus evaluation fails (a mass of exactly 0 is an error of the
// output section) the forward difference is used, and the mass is back.
TEST(E2eFmuStateDirectional, AFailedMinusEvaluationFallsBackToTheForwardDifference) {
  // The mass m whose minus value m - (|m| + 1) 1e-5 (seed 1) is exactly 0.
  auto minus = [](double v) { return v - (std::fabs(v) + 1.0) * 1e-5; };
  double m = 1e-5 / (1.0 - 1e-5);
  for (int k = 0; k < 64 && minus(m) != 0.0; ++k) m = std::nextafter(m, minus(m) > 0 ? 0.0 : 1.0);
  ASSERT_EQ(0.0, minus(m));
  Unit u(m);
  const double seed = 1.0;
  double d = NAN;
  EXPECT_EQ(fmi2OK, u.api.fmi2GetDirectionalDerivative(u.c, &kF1, 1, &kMass, 1, &seed, &d)) << u.rec.dump();
  EXPECT_TRUE(u.rec.has("fmiGetReal: dsblock_ failed, QiErr = 1", fmi2Discard)) << u.rec.dump();
  // dF[1]/dm = -(W[3] + f) / m^2, by a forward difference of step h = m.
  const double num = -(10.0 * 0.03 + 1.0 * -0.4) + 0.7;
  EXPECT_NEAR(-num / (m * 2 * m), d, std::fabs(d) * 1e-9);
  EXPECT_EQ(std::vector<double>{m}, u.get({kMass}));
}

}  // namespace
}  // namespace e2e
