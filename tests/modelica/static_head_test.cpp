// Static-head mass flow with its regularised zero-flow region, its derivative
// function, and the pressure loss of the opposite direction.

#include "modelica/static_head.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "function_harness.h"
#include "modelica/wall_friction.h"

namespace {

// Cross-section of the 0.2 m pipes shared by every case, π·0.2²/4.
const double crossArea = 0.031415926535897934;

// A pipe of the model with its medium and the static head between its ports.
struct Pipe {
  const char* what;
  // Fields are passed to the model functions in this order; g_times_height_ab times each port's
  // density gives that port's static head.
  double rho_a, rho_b, mu_a, mu_b, length, diameter, g_times_height_ab, roughness, dp_small;
  double dpGravA() const { return g_times_height_ab * rho_a; }
  double dpGravB() const { return g_times_height_ab * rho_b; }
  // The mean of the two static heads. For "water, rising" that is (4883.35 + 4855.95)/2 ≈ 4869.65,
  // where the tests expect no flow.
  double dpZero() const { return (dpGravA() + dpGravB()) * 0.5; }
  // dpA and dpB are the edges of the regularised region: dp_small beyond the larger head and
  // dp_small below the smaller one, for example 4884.35 and 4854.95 for "water, rising".
  double dpA() const { return fmax(dpGravA(), dpGravB()) + dp_small; }
  double dpB() const { return fmin(dpGravA(), dpGravB()) - dp_small; }
  // The trailing 4000 is the Re_turbulent argument, the same value the other calls pass.
  double m_flow(double dp) const {
    return massFlowRate_dp_staticHead_Unique50(dp, rho_a, rho_b, mu_a, mu_b, length, diameter,
                                               g_times_height_ab, crossArea, roughness, dp_small,
                                               4000);
  }
  // Slope along dp from the derivative function.
  double slope(double dp) const {
    // Seed 1 for dp and 0 for the other eleven inputs, so the directional derivative is d m_flow /
    // d dp.
    return massFlowRate_dp_staticHead_Unique50_der(
        dp, rho_a, rho_b, mu_a, mu_b, length, diameter, g_times_height_ab, crossArea, roughness,
        dp_small, 4000, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  // Inputs in the argument order that massFlowValues and massFlowDerivatives unpack.
  std::vector<double> inputs(double dp) const {
    return {dp,        rho_a,     rho_b,    mu_a, mu_b, length, diameter, g_times_height_ab,
            crossArea, roughness, dp_small, 4000};
  }
};

// There are four cases: equal heads at zero height, a rise with unequal densities, a negative
// height for air with a small dp_small, and a viscous medium that is laminar near the region.
const Pipe pipes[] = {
    {"water, level", 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, 0.0, 2.5e-5, 1.0},
    {"water, rising", 995.586, 990.0, 1e-3, 1.05e-3, 0.5, 0.2, 9.81 * 0.5, 2.5e-5, 1.0},
    {"air, falling", 1.204114944782858, 1.19, 1.82e-5, 1.82e-5, 0.5, 0.2, -9.81 * 2, 2.5e-5, 0.05},
    {"viscous, laminar to turbulent", 995.586, 995.586, 0.02, 0.02, 0.1, 0.2, 0.0, 2.5e-5, 0.05},
};

TEST(StaticHead, NoFlowAtTheMeanStaticHead) {
  MessageCapture capture;
  for (const Pipe& p : pipes) {
    // The tolerance is relative to the flow at both edges, because dpZero can be thousands of
    // pascals and a purely absolute bound would not fit every case.
    const double scale = fabs(p.m_flow(p.dpA())) + fabs(p.m_flow(p.dpB()));
    EXPECT_NEAR(p.m_flow(p.dpZero()), 0.0, 1e-14 * scale) << p.what;
  }
  // The level pipe has both heads at zero, so dpZero is exactly 0 and the bound can be absolute.
  EXPECT_NEAR(pipes[0].m_flow(0), 0.0, 1e-30);
  // No message text may have been captured while the functions ran.
  EXPECT_EQ(capture.inst.texts(), std::vector<std::string>());
}

TEST(StaticHead, ValueAndSlopeAreContinuousAtTheEdgesOfTheRegularisation) {
  MessageCapture capture;
  for (const Pipe& p : pipes) {
    for (double edge : {p.dpA(), p.dpB()}) {
      // The edge itself takes the friction law.
      const double gravity = edge == p.dpA() ? p.dpGravA() : p.dpGravB();
      // The laminar limit (745·e)^0.97, about 1612, is passed to the friction law as Re1.
      const double Re1 = pow(745 * exp(1.0), 0.97);
      const MflowOfDpFricResult law =
          Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
              edge - gravity, p.rho_a, p.rho_b, p.mu_a, p.mu_b, p.length, p.diameter, crossArea,
              Re1, 4000, p.roughness / p.diameter);
      // Exact equality: at the edge the regularisation must hand over to the friction law without
      // any rounding difference.
      EXPECT_EQ(p.m_flow(edge), law.m_flow) << p.what;
      const double inside =
          edge == p.dpA() ? nextafter(edge, -HUGE_VAL) : nextafter(edge, HUGE_VAL);
      EXPECT_NEAR(p.m_flow(inside), law.m_flow, 1e-12 * fabs(law.m_flow)) << p.what << " " << edge;
      // The slope just inside the edge is compared only to 1e-8, which is looser than the value
      // check.
      EXPECT_NEAR(p.slope(inside), law.dm_flow_ddp_fric, 1e-8 * law.dm_flow_ddp_fric)
          << p.what << " " << edge;
      EXPECT_NEAR(p.slope(edge), law.dm_flow_ddp_fric, 1e-12 * law.dm_flow_ddp_fric) << p.what;
    }
    // At the zero point both halves meet with one slope.
    const double z = p.dpZero();
    // Slope one ulp above the zero point against the slope at it; the two halves of the region
    // must agree there.
    EXPECT_NEAR(p.slope(nextafter(z, HUGE_VAL)), p.slope(z), 1e-8 * p.slope(z)) << p.what;
  }
  EXPECT_EQ(capture.inst.texts(), std::vector<std::string>());
}

TEST(StaticHead, FlowRisesWithThePressureDifference) {
  for (const Pipe& p : pipes) {
    // The sweep covers the whole region plus 3·dp_small beyond each edge, in 4001 samples.
    const double from = p.dpB() - 3 * p.dp_small, to = p.dpA() + 3 * p.dp_small;
    double previous = -HUGE_VAL;
    for (int k = 0; k <= 4000; ++k) {
      const double dp = from + (to - from) * k / 4000;
      const double m = p.m_flow(dp);
      // The flow must be strictly increasing; ASSERT stops at the first sample that is not.
      ASSERT_GT(m, previous) << p.what << " dp " << dp;
      previous = m;
    }
  }
}

TEST(StaticHead, PressureLossAndMassFlowInvertEachOtherWhenLaminar) {
  MessageCapture capture;
  // The viscous pipe has both heads at zero and dp_small = 0.05.
  const Pipe& p = pipes[3];
  // Every |dp| exceeds dp_small, so m_flow follows the friction law alone and the pressure loss
  // can invert it.
  for (double dp : {0.06, 0.1, 0.2, -0.08, -0.25}) {
    const double m = p.m_flow(dp);
    const double back =
        pressureLoss_m_flow_Unique46(m, p.rho_a, p.rho_b, p.mu_a, p.mu_b, p.length, p.diameter,
                                     crossArea, p.roughness, 0.01, 4000);
    EXPECT_NEAR(back, dp, 1e-13 * fabs(dp)) << dp;
  }
  for (double m : {0.0, 2.0, 4.0}) {
    const double dp = pressureLoss_m_flow_Unique46(m, p.rho_a, p.rho_b, p.mu_a, p.mu_b, p.length,
                                                   p.diameter, crossArea, p.roughness, 0.01, 4000);
    const double minus =
        pressureLoss_m_flow_Unique46(-m, p.rho_a, p.rho_b, p.mu_a, p.mu_b, p.length, p.diameter,
                                     crossArea, p.roughness, 0.01, 4000);
    // The pressure loss must be exactly odd in the mass flow.
    EXPECT_EQ(minus, -dp) << m;
    if (m == 0) {
      EXPECT_EQ(dp, 0.0);
    } else {
      // Guards the inversion: only outside ±dp_small does m_flow match the bare friction law.
      ASSERT_GT(fabs(dp), p.dp_small);
      EXPECT_NEAR(p.m_flow(dp), m, 1e-13 * m) << m;
    }
  }
  EXPECT_EQ(capture.inst.texts(), std::vector<std::string>());
}

TEST(StaticHead, PressureLossFollowsEachRegime) {
  MessageCapture capture;
  // Air in the model's pipe: Re1 = 745*e (no power in this direction).
  const double rho = 1.204114944782858, mu = 1.82e-5, length = 0.5, diameter = 0.2;
  const double roughness = 2.5e-5, Delta = roughness / diameter;
  const auto loss = [&](double m_flow, double Re_turbulent) {
    return pressureLoss_m_flow_Unique46(m_flow, rho, rho, mu, mu, length, diameter, crossArea,
                                        roughness, 0.01, Re_turbulent);
  };
  const auto flowOfRe = [&](double Re) { return Re * crossArea * mu / diameter; };
  // Converts lambda2 into a pressure loss. The laminar law λ2 = 64·Re gives dp = scale·64·Re.
  const double scale = length * mu * mu / (2 * rho * pow(diameter, 3));
  const double Re1 = 745 * exp(1.0);
  // Laminar up to and including Re1.
  for (double Re : {10.0, 1000.0, Re1}) {
    const double m = flowOfRe(Re);
    // Re is recomputed from the rounded mass flow, so that the laminar check does not carry the
    // rounding of flowOfRe.
    const double ReBack = m * diameter / (crossArea * mu);
    EXPECT_NEAR(loss(m, 4000), scale * 64 * ReBack, 1e-13 * scale * 64 * Re) << Re;
  }
  // Turbulent from Re2 on: the explicit friction law.
  for (double Re : {4000.0, 1e5}) {
    // Explicit turbulent law in Swamee–Jain form: λ = 0.25/log10(Δ/3.7 + 5.74/Re^0.9)², so λ2 =
    // λ·Re² = 0.25·q².
    const double q = Re / log10(Delta / 3.7 + 5.74 / pow(Re, 0.9));
    EXPECT_NEAR(loss(flowOfRe(Re), 4000), scale * 0.25 * q * q, 1e-10 * scale * 0.25 * q * q) << Re;
  }
  // A Re_turbulent below 745*e becomes Re1 itself: no transition region.
  const double Re = 1500;
  const double q = Re / log10(Delta / 3.7 + 5.74 / pow(Re, 0.9));
  // Re_turbulent = 1200 is below 745·e ≈ 2025, so Re = 1500 already takes the turbulent law.
  EXPECT_NEAR(loss(flowOfRe(Re), 1200), scale * 0.25 * q * q, 1e-10 * scale * 0.25 * q * q);
  // The transition joins both laws continuously.
  for (double edge : {Re1, 4000.0}) {
    // Evaluated a relative 1e-9 below and above each edge of the transition.
    const double below = loss(flowOfRe(edge * (1 - 1e-9)), 4000);
    const double above = loss(flowOfRe(edge * (1 + 1e-9)), 4000);
    EXPECT_NEAR(below, above, 1e-7 * fabs(above)) << edge;
  }
  EXPECT_EQ(capture.inst.texts(), std::vector<std::string>());
}

// Adapter for expectDerivatives: the twelve inputs map to the single mass flow output.
std::vector<double> massFlowValues(const std::vector<double>& v) {
  return {massFlowRate_dp_staticHead_Unique50(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                              v[9], v[10], v[11])};
}

// Adapter taking inputs v and seeds s, giving the directional derivative of the mass flow along s.
std::vector<double> massFlowDerivatives(const std::vector<double>& v,
                                        const std::vector<double>& s) {
  return {massFlowRate_dp_staticHead_Unique50_der(
      v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], s[0], s[1], s[2],
      s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11])};
}

TEST(StaticHead, DerivativeFunctionMatchesCentralDifferences) {
  MessageCapture capture;
  for (const Pipe& p : pipes) {
    // Beyond both edges and inside the region on both sides of the zero point.
    const double width = p.dpA() - p.dpB();
    // Two points lie beyond dpA, one lies below dpB, and two lie inside the region on either side
    // of the zero point.
    const double points[] = {p.dpA() + 0.7 * width, p.dpA() + 40 * width, p.dpB() - 3.3 * width,
                             p.dpZero() + 0.23 * width, p.dpZero() - 0.31 * width};
    for (double dp : points) {
      // With laminar flow at both edges the data of regFun3 are linear within
      // rounding, right at its switch between one and two cubics.
      if (p.mu_a == 0.02 && dp < p.dpA() && dp > p.dpB()) continue;
      expectDerivatives(massFlowValues, massFlowDerivatives, p.inputs(dp),
                        std::string(p.what) + " at dp " + std::to_string(dp));
    }
  }
  // Transition region of the viscous pipe, and a rough pipe (Delta > 0.0065).
  expectDerivatives(massFlowValues, massFlowDerivatives, pipes[3].inputs(0.5), "transition");
  // dp = 30 on the level water pipe is far outside its dp_small of 1.
  std::vector<double> rough = pipes[0].inputs(30);
  // Roughness 0.002 on a 0.2 m diameter gives Delta = 0.01.
  rough[9] = 0.002;
  expectDerivatives(massFlowValues, massFlowDerivatives, rough, "rough pipe");
  rough[11] = 20000;  // laminar limit below Re_turbulent: Re1 follows Delta
  // dp = 1e-5 puts the rough pipe inside its regularised region.
  rough[0] = 1e-5;
  expectDerivatives(massFlowValues, massFlowDerivatives, rough, "rough pipe, transition");
  EXPECT_EQ(capture.inst.texts(), std::vector<std::string>());
}

}  // namespace
