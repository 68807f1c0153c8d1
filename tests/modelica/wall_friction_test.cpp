// Detailed wall friction against the laws it implements, and its derivative
// functions against central differences.

#include "modelica/wall_friction.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "function_harness.h"

namespace {

// Water in a short pipe.
const double rho = 995.586;
// Constants for water in a short pipe, shared by every test below.
const double mu = 1e-3;
const double length = 0.1;
const double diameter = 0.2;
const double roughness = 2.5e-5;
// The pipe's circular cross-section.
const double crossArea = M_PI * diameter * diameter / 4;
const double Delta = roughness / diameter;
// The same laminar limit, about 1612, that the static-head tests pass. Re2 is the turbulent limit.
const double Re1 = pow(745 * exp(1.0), 0.97);
const double Re2 = 4000;

// Friction flow with both ports holding the same water properties.
MflowOfDpFricResult flow(double dp) {
  return Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
      dp, rho, rho, mu, mu, length, diameter, crossArea, Re1, Re2, Delta);
}

// Region-2 interpolation at a given lambda2 and dp, returning Re and dRe/ddp.
WallFrictionRegion2Result region2(double lambda2, double dp) {
  return Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative(
      lambda2, Re1, Re2, Delta, dp);
}

// lambda2 = λ·Re² is proportional to |dp|. For example, dp = 1e-4 gives about 15929, which is
// laminar Re ≈ 249. dpOf inverts it for positive dp only.
double lambda2Of(double dp) { return fabs(dp) * 2 * pow(diameter, 3) * rho / (length * mu * mu); }
double dpOf(double lambda2) { return lambda2 * length * mu * mu / (2 * pow(diameter, 3) * rho); }
// Reynolds number from the magnitude of the mass flow.
double reynolds(double m_flow) { return fabs(m_flow) * diameter / (crossArea * mu); }

// Colebrook-White solved explicitly for Re at lambda2, and its derivative by dp.
double turbulentRe(double lambda2) {
  // Follows from 1/√λ = −2·log10(2.51/(Re·√λ) + 0.27Δ) with √λ = √λ2/Re.
  return -2 * sqrt(lambda2) * log10(2.51 / sqrt(lambda2) + 0.27 * Delta);
}
double turbulentReByDp(double lambda2) {
  const double s = sqrt(lambda2), g = 2.51 / s + 0.27 * Delta;
  // dRe/ds at s = √λ2: −2·log10(g) − 2s·(−2.51/s²)/(g·ln10).
  const double byS = -2 * log10(g) + 5.02 / (s * g * log(10.0));
  // Chain rule: λ2 is proportional to dp, so ds/ddp = s/(2·dp).
  return byS * s / (2 * dpOf(lambda2));
}

TEST(WallFriction, LaminarFlowIsHagenPoiseuille) {
  for (double dp : {1e-6, 1e-4, 5e-4, -3e-4}) {
    // Each dp must stay below Re1 so the laminar law applies. For dp = 5e-4, 79647/64 ≈ 1244.
    ASSERT_LE(lambda2Of(dp) / 64, Re1);
    // Hagen–Poiseuille: m = ρ·π·D⁴·dp / (128·μ·L).
    const double expected = rho * M_PI * pow(diameter, 4) * dp / (128 * mu * length);
    const MflowOfDpFricResult r = flow(dp);
    EXPECT_NEAR(r.m_flow, expected, 1e-14 * fabs(expected)) << dp;
    // Laminar flow is linear in dp, so the slope is m/dp.
    EXPECT_NEAR(r.dm_flow_ddp_fric, expected / dp, 1e-14 * fabs(expected / dp)) << dp;
  }
}

TEST(WallFriction, TurbulentFlowSatisfiesColebrook) {
  for (double dp : {0.01, 1.0, 100.0, 1e4, -2.0}) {
    const MflowOfDpFricResult r = flow(dp);
    const double Re = reynolds(r.m_flow);
    ASSERT_GE(Re, Re2) << dp;
    // λ recovered from lambda2, then inserted into the Colebrook–White residual.
    const double lambda = lambda2Of(dp) / (Re * Re);
    const double residual =
        1 / sqrt(lambda) + 2 * log10(2.51 / (Re * sqrt(lambda)) + 0.27 * roughness / diameter);
    EXPECT_NEAR(residual, 0.0, 1e-12) << dp;
    // The flow must take the sign of the pressure drop.
    EXPECT_EQ(r.m_flow > 0, dp > 0) << dp;
  }
}

TEST(WallFriction, TransitionMeetsBothLawsAtItsEnds) {
  // Laminar end: Re1, with the laminar slope.
  const double lambdaLaminar = 64 * Re1;
  const WallFrictionRegion2Result atRe1 = region2(lambdaLaminar, dpOf(lambdaLaminar));
  EXPECT_NEAR(atRe1.Re, Re1, 1e-12 * Re1);
  // The laminar Re is proportional to dp, so its slope is Re/dp.
  EXPECT_NEAR(atRe1.dRe_ddp, Re1 / dpOf(lambdaLaminar), 1e-10 * atRe1.dRe_ddp);

  // Turbulent end: lambda2 of the explicit turbulent law at Re2.
  const double q = Re2 / log10(Delta / 3.7 + 5.74 / pow(Re2, 0.9));
  // lambda2 of the explicit law at Re2, the turbulent end of the interpolation.
  const double L2 = 0.25 * q * q;
  const WallFrictionRegion2Result atRe2 = region2(L2, dpOf(L2));
  EXPECT_NEAR(atRe2.Re, turbulentRe(L2), 1e-12 * atRe2.Re);
  EXPECT_NEAR(atRe2.dRe_ddp, turbulentReByDp(L2), 1e-10 * atRe2.dRe_ddp);

  // In between the interpolation is what m_flow_of_dp_fric uses.
  const double dp = 0.002;
  // dp = 0.002 must fall strictly between both limits for the comparison to test the
  // interpolation.
  ASSERT_GT(turbulentRe(lambda2Of(dp)), Re1);
  ASSERT_LT(turbulentRe(lambda2Of(dp)), Re2);
  // The flow's Re must equal region 2's Re, within 1e-12·Re2.
  EXPECT_NEAR(reynolds(flow(dp).m_flow), region2(lambda2Of(dp), dp).Re, 1e-12 * Re2);
}

TEST(WallFriction, FlowIsOddInThePressureDropAndUsesTheUpstreamPort) {
  // The dp values span zero, laminar, transition and turbulent flow.
  for (double dp : {0.0, 1e-4, 0.0015, 0.002, 0.004, 1.0, 1e5}) {
    const MflowOfDpFricResult up = flow(dp), down = flow(-dp);
    EXPECT_EQ(down.m_flow, -up.m_flow) << dp;
    // The slope is even in dp, so it must be identical for both directions.
    EXPECT_EQ(down.dm_flow_ddp_fric, up.dm_flow_ddp_fric) << dp;
  }
  const MflowOfDpFricResult zero = flow(0);
  EXPECT_EQ(zero.m_flow, 0.0);
  // At zero flow the slope is the laminar one, A/D·μ·(lambda2 per unit dp)/64.
  EXPECT_NEAR(zero.dm_flow_ddp_fric,
              crossArea / diameter * mu * (2 * pow(diameter, 3) * rho / (length * mu * mu)) / 64,
              1e-14 * zero.dm_flow_ddp_fric);

  // Reverse flow takes density and viscosity of port b.
  const double dp = 0.3;
  const MflowOfDpFricResult reverse =
      Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
          -dp, 1.2, rho, 1.8e-5, mu, length, diameter, crossArea, Re1, Re2, Delta);
  EXPECT_EQ(reverse.m_flow, -flow(dp).m_flow);
  EXPECT_EQ(reverse.dm_flow_ddp_fric, flow(dp).dm_flow_ddp_fric);
}

TEST(WallFriction, RegimeBoundariesBelongToTheLowerLaw) {
  MessageCapture capture;
  // Unit data make lambda2 = 2 and the laminar Re = 1/32 exact.
  const auto unitFlow = [](double Re1Value, double Re2Value) {
    return Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
               1, 1, 1, 1, 1, 1, 1, 1, Re1Value, Re2Value, 0)
        .m_flow;
  };
  // With Re1 exactly 0.03125 the laminar result is kept; Re1 one ulp lower switches to another
  // law.
  EXPECT_EQ(unitFlow(0.03125, 1e9), 0.03125);
  EXPECT_NE(unitFlow(nextafter(0.03125, 0.0), 1e9), 0.03125);

  // A turbulent Re exactly at Re2 stays turbulent (Re2 = 0 forces the law).
  const double dp = 0.01;
  const double l2 = fabs(dp) * 2 * pow(diameter, 3.0) * rho / (length * mu * mu);
  // The same Colebrook–White Re as turbulentRe, at dp = 0.01.
  const double ReT = -2 * sqrt(l2) * log10(2.51 / sqrt(l2) + 0.27 * Delta);
  const auto waterFlow = [dp](double Re2Value) {
    return Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
               dp, rho, rho, mu, mu, length, diameter, crossArea, Re1, Re2Value, Delta)
        .m_flow;
  };
  // Re2 equal to ReT yields the same flow as Re2 = 0; one ulp above ReT the result changes.
  EXPECT_EQ(waterFlow(ReT), waterFlow(0));
  EXPECT_NE(waterFlow(nextafter(ReT, 1e9)), waterFlow(0));
  EXPECT_EQ(capture.inst.texts(), std::vector<std::string>());
}

TEST(WallFriction, SlopeOutputIsTheDerivativeOfTheFlow) {
  for (double dp : {3e-4, 0.0012, 0.002, 0.004, 1.0, 1e3, -0.003, -5.0}) {
    // The step is relative to |dp|, so it scales across dp values from 3e-4 to 1e3.
    const double h = 1e-6 * fabs(dp);
    const double numeric = (flow(dp + h).m_flow - flow(dp - h).m_flow) / (2 * h);
    EXPECT_NEAR(flow(dp).dm_flow_ddp_fric, numeric, 1e-7 * fabs(numeric)) << dp;
  }
}

// m_flow_of_dp_fric and its derivative function over the eleven inputs.
std::vector<double> frictionValues(const std::vector<double>& v) {
  const MflowOfDpFricResult r =
      Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
          v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
  // Both outputs are compared, so the flow and its slope output are each checked against central
  // differences.
  return {r.m_flow, r.dm_flow_ddp_fric};
}

std::vector<double> frictionDerivatives(const std::vector<double>& v,
                                        const std::vector<double>& s) {
  const MflowOfDpFricResult r =
      Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_der(
          v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], s[0], s[1], s[2], s[3],
          s[4], s[5], s[6], s[7], s[8], s[9], s[10]);
  return {r.m_flow, r.dm_flow_ddp_fric};
}

std::vector<double> region2Values(const std::vector<double>& v) {
  const WallFrictionRegion2Result r =
      Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative(
          v[0], v[1], v[2], v[3], v[4]);
  return {r.Re, r.dRe_ddp};
}

std::vector<double> region2Derivatives(const std::vector<double>& v, const std::vector<double>& s) {
  const WallFrictionRegion2Result r =
      Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative_der(
          v[0], v[1], v[2], v[3], v[4], s[0], s[1], s[2], s[3], s[4]);
  return {r.Re, r.dRe_ddp};
}

TEST(WallFriction, DerivativeFunctionsMatchCentralDifferences) {
  MessageCapture capture;
  const struct {
    const char* regime;
    double dp;
  } points[] = {{"laminar", 3e-4},          {"transition", 0.0012},
                {"transition", 0.002},      {"turbulent", 1.0},
                {"reverse laminar", -2e-4}, {"reverse transition", -0.003},
                {"reverse turbulent", -50}};
  for (const auto& p : points) {
    // Different ports, so that each port's seeds are seen in one direction.
    expectDerivatives(frictionValues, frictionDerivatives,
                      {p.dp, rho, 990.0, mu, 1.1e-3, length, diameter, crossArea, Re1, Re2, Delta},
                      p.regime);
  }
  for (double dp : {0.0012, 0.002, -0.003}) {
    // lambda2 is computed from dp so that the five inputs are consistent, at dp values in the
    // transition.
    expectDerivatives(region2Values, region2Derivatives, {lambda2Of(dp), Re1, Re2, Delta, dp},
                      "interpolateInRegion2 at " + std::to_string(dp));
  }
  EXPECT_EQ(capture.inst.texts(), std::vector<std::string>());
}

}  // namespace
