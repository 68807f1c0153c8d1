// massFlowRate_dp_staticHead_Unique50 with its derivative function,
// pressureLoss_m_flow_Unique46 and interpolateInRegion2_Unique47.

#include "modelica/static_head.h"

#include <math.h>

#include "modelica/fluid_utilities.h"
#include "modelica/function_frame.h"
#include "modelica/wall_friction.h"
#include "runtime/guarded_math.h"

namespace {

// Names passed to functionFrameEnter; the derivative function's name adds the suffix :der.
const char* const massFlowName = "massFlowRate_dp_staticHead_Unique50";
const char* const massFlowDerName = "massFlowRate_dp_staticHead_Unique50:der";
const char* const pressureLossName = "pressureLoss_m_flow_Unique46";
const char* const region2Name = "interpolateInRegion2_Unique47";

// Label for the base of the 0.97 power, used in frictionHead and in the derivative's matching
// power.
const char* const laminarLimitText = "745*exp((if Delta <= 0.0065 then 1 else 0.0065/Delta))";
// Relative roughness above which the laminar limit falls below 745*e.
const double smoothPipeDelta = 0.0065;

// What both flow directions derive from the pipe: the relative roughness and
// the Reynolds numbers that bound the transition region.
struct FrictionHead {
  // roughness / diameter, the relative roughness.
  double Delta;
  double e;  // exp of the laminar-limit exponent
  double r;  // laminar limit before the comparison with Re_turbulent
  // min(r, Re_turbulent): the Reynolds number at which the laminar law ends.
  double Re1;
  // Re_turbulent unchanged: where the fully turbulent law starts.
  double Re2;
};

// massFlowDirection raises 745*e to the power 0.97, while the pressure-loss direction uses 745*e
// as it is. Example: roughness 2.5e-5 and diameter 0.01 give Delta = 0.0025 <= 0.0065, so e =
// exp(1) and 745*e is about 2025.1. The mass-flow form gives about 1612, so with Re_turbulent =
// 4000, Re1 is about 1612 there and about 2025 for the pressure loss.
void frictionHead(FrictionHead* h, double roughness, double diameter, double Re_turbulent,
                  bool massFlowDirection) {
  h->Delta = divGuarded(roughness, "roughness", diameter, "diameter");
  h->e = expGuarded(
      h->Delta <= smoothPipeDelta ? 1 : divGuarded(smoothPipeDelta, "0.0065", h->Delta, "Delta"));
  h->r = massFlowDirection ? powGuarded(745 * h->e, laminarLimitText, 0.97, "0.97") : 745 * h->e;
  h->Re1 = Re_turbulent > h->r ? h->r : Re_turbulent;
  h->Re2 = Re_turbulent;
}

// The inputs of the friction law other than the pressure drop.
struct FrictionPipe {
  // Inputs to the friction law. The derivative function fills a second instance with the matching
  // derivatives in the same slots.
  double rho_a, rho_b, mu_a, mu_b, length, diameter, crossArea, Re1, Re2, Delta;
};

MflowOfDpFricResult friction(const FrictionPipe* p, double dp_fric) {
  return Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
      dp_fric, p->rho_a, p->rho_b, p->mu_a, p->mu_b, p->length, p->diameter, p->crossArea, p->Re1,
      p->Re2, p->Delta);
}

// Passes the values of p, then dp_fric_der and the fields of d, in the order the friction
// derivative takes them.
MflowOfDpFricResult frictionDer(const FrictionPipe* p, const FrictionPipe* d, double dp_fric,
                                double dp_fric_der) {
  return Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_der(
      dp_fric, p->rho_a, p->rho_b, p->mu_a, p->mu_b, p->length, p->diameter, p->crossArea, p->Re1,
      p->Re2, p->Delta, dp_fric_der, d->rho_a, d->rho_b, d->mu_a, d->mu_b, d->length, d->diameter,
      d->crossArea, d->Re1, d->Re2, d->Delta);
}

}  // namespace

// The static head on each side is g_times_height_ab times that side's density. Outside the band
// [dp_b, dp_a] around those heads, the friction law gives the flow from the pressure drop left
// after subtracting the head. Inside the band, two regFun3 cubic pieces run from the band edges,
// where they take the friction law's values and slopes, to zero flow at dp_zero, the mean head.
double massFlowRate_dp_staticHead_Unique50(double dp, double rho_a, double rho_b, double mu_a,
                                           double mu_b, double length, double diameter,
                                           double g_times_height_ab, double crossArea,
                                           double roughness, double dp_small, double Re_turbulent) {
  FunctionFrame frame;
  functionFrameEnter(&frame, massFlowName, 0);
  FrictionHead h;
  frictionHead(&h, roughness, diameter, Re_turbulent, true);
  // Example: g_times_height_ab = 19.62, rho_a = 1000, rho_b = 990 and dp_small = 10 give dp_grav_a
  // = 19620, dp_grav_b = 19423.8, dp_zero = 19521.9, dp_a = 19630 and dp_b = 19413.8.
  const double dp_grav_a = g_times_height_ab * rho_a;
  const double dp_grav_b = g_times_height_ab * rho_b;
  const double dp_zero = (dp_grav_a + dp_grav_b) * 0.5;
  const double dp_a = (dp_grav_a > dp_grav_b ? dp_grav_a : dp_grav_b) + dp_small;
  const double dp_b = (dp_grav_b > dp_grav_a ? dp_grav_a : dp_grav_b) - dp_small;
  const FrictionPipe pipe = {rho_a,    rho_b,     mu_a,  mu_b,  length,
                             diameter, crossArea, h.Re1, h.Re2, h.Delta};

  double m_flow;
  // At or above dp_a the friction drop is at least dp_small, so the friction law takes the a
  // side's density and viscosity.
  if (dp >= dp_a) {
    m_flow = friction(&pipe, dp - dp_grav_a).m_flow;
  } else if (dp <= dp_b) {
    m_flow = friction(&pipe, dp - dp_grav_b).m_flow;
  } else {
    // Both band edges are evaluated so the cubic pieces can match the friction law's flow and
    // slope there.
    const MflowOfDpFricResult fa = friction(&pipe, dp_a - dp_grav_a);
    const MflowOfDpFricResult fb = friction(&pipe, dp_b - dp_grav_b);
    // The c field of a regFun3 spanning the whole band, evaluated at dp_zero, fills the zero-flow
    // slope slot of both halves, so the two pieces meet with one slope.
    const double dm_zero =
        Modelica_Fluid_Utilities_regFun3(dp_zero, dp_b, dp_a, fb.m_flow, fa.m_flow,
                                         fb.dm_flow_ddp_fric, fa.dm_flow_ddp_fric)
            .c;
    // dp equal to dp_zero takes the lower piece; both pieces give zero flow there.
    if (dp > dp_zero) {
      m_flow = Modelica_Fluid_Utilities_regFun3(dp, dp_zero, dp_a, 0.0, fa.m_flow, dm_zero,
                                                fa.dm_flow_ddp_fric)
                   .y;
    } else {
      m_flow = Modelica_Fluid_Utilities_regFun3(dp, dp_b, dp_zero, fb.m_flow, 0.0,
                                                fb.dm_flow_ddp_fric, dm_zero)
                   .y;
    }
  }
  functionFrameLeave(&frame);
  return m_flow;
}

// Forward derivative of massFlowRate_dp_staticHead_Unique50. Branches are chosen by the same value
// comparisons, and each value is paired with its derivative built from the _der arguments.
double massFlowRate_dp_staticHead_Unique50_der(
    double dp, double rho_a, double rho_b, double mu_a, double mu_b, double length, double diameter,
    double g_times_height_ab, double crossArea, double roughness, double dp_small,
    double Re_turbulent, double dp_der, double rho_a_der, double rho_b_der, double mu_a_der,
    double mu_b_der, double length_der, double diameter_der, double g_times_height_ab_der,
    double crossArea_der, double roughness_der, double dp_small_der, double Re_turbulent_der) {
  FunctionFrame frame;
  functionFrameEnter(&frame, massFlowDerName, 0);
  FrictionHead h;
  frictionHead(&h, roughness, diameter, Re_turbulent, true);
  const double dp_grav_a = g_times_height_ab * rho_a;
  const double dp_grav_b = g_times_height_ab * rho_b;
  const double dp_zero = (dp_grav_a + dp_grav_b) * 0.5;

  // Quotient rule for Delta = roughness/diameter: roughness_der/diameter -
  // roughness*diameter_der/diameter^2.
  const double t1 = divGuarded(roughness_der, "roughness_der", diameter, "diameter");
  const double t2 = divGuarded(roughness * diameter_der, "roughness*diameter_der",
                               diameter * diameter, "diameter^2");
  const double Delta_der = t1 - t2;

  // The head's exponent and limit are recomputed by the same guards, which
  // have passed above; their values are those of h.
  double Re1_der;
  // As in frictionHead, Re1 is the limit r only when Re_turbulent > r; otherwise it is
  // Re_turbulent and carries that derivative.
  if (Re_turbulent > h.r) {
    const double exponent_der = h.Delta <= smoothPipeDelta
                                    ? 0
                                    : -divGuarded(smoothPipeDelta * Delta_der, "0.0065*Delta_der",
                                                  h.Delta * h.Delta, "Delta^2");
    // Derivative of (745*e)^0.97. Here 0.97*745 = 722.65 and the exponent -0.030000000000000027 is
    // 0.97 - 1. The derivative of e is e times the exponent's derivative, which is zero while
    // Delta <= 0.0065 and -0.0065*Delta_der/Delta^2 above it.
    Re1_der =
        powGuarded(745 * h.e, laminarLimitText, -0.030000000000000027, "-0.030000000000000027") *
        722.65 * exponent_der * h.e;
  } else {
    Re1_der = Re_turbulent_der;
  }
  const double Re2_der = Re_turbulent_der;

  const double dp_grav_a_der = g_times_height_ab_der * rho_a + g_times_height_ab * rho_a_der;
  const double dp_grav_b_der = g_times_height_ab_der * rho_b + g_times_height_ab * rho_b_der;
  const double dp_zero_der = (dp_grav_a_der + dp_grav_b_der) * 0.5;
  // The derivative of each max or min takes the branch that the value comparison beside it takes.
  const double dp_a_der = (dp_grav_a > dp_grav_b ? dp_grav_a_der : dp_grav_b_der) + dp_small_der;
  const double dp_a = (dp_grav_a > dp_grav_b ? dp_grav_a : dp_grav_b) + dp_small;
  const double dp_b_der = (dp_grav_b > dp_grav_a ? dp_grav_a_der : dp_grav_b_der) - dp_small_der;
  const double dp_b = (dp_grav_b > dp_grav_a ? dp_grav_a : dp_grav_b) - dp_small;

  const FrictionPipe pipe = {rho_a,    rho_b,     mu_a,  mu_b,  length,
                             diameter, crossArea, h.Re1, h.Re2, h.Delta};
  // Derivative seeds sit in the same slots as pipe, so frictionDer pairs each value with its own
  // derivative.
  const FrictionPipe seeds = {rho_a_der,    rho_b_der,     mu_a_der, mu_b_der, length_der,
                              diameter_der, crossArea_der, Re1_der,  Re2_der,  Delta_der};

  double m_flow_der;
  if (dp >= dp_a) {
    m_flow_der = frictionDer(&pipe, &seeds, dp - dp_grav_a, dp_der - dp_grav_a_der).m_flow;
  } else if (dp <= dp_b) {
    m_flow_der = frictionDer(&pipe, &seeds, dp - dp_grav_b, dp_der - dp_grav_b_der).m_flow;
  } else {
    // Each band edge needs both the value result and the derivative result, because regFun3_der
    // takes the values first and their derivatives after.
    const MflowOfDpFricResult fa_der =
        frictionDer(&pipe, &seeds, dp_a - dp_grav_a, dp_a_der - dp_grav_a_der);
    const MflowOfDpFricResult fa = friction(&pipe, dp_a - dp_grav_a);
    const MflowOfDpFricResult fb_der =
        frictionDer(&pipe, &seeds, dp_b - dp_grav_b, dp_b_der - dp_grav_b_der);
    const MflowOfDpFricResult fb = friction(&pipe, dp_b - dp_grav_b);
    // zero_der.c is the derivative of the zero-flow slope and is paired with zero.c below.
    const RegFun3Result zero_der = Modelica_Fluid_Utilities_regFun3_der(
        dp_zero, dp_b, dp_a, fb.m_flow, fa.m_flow, fb.dm_flow_ddp_fric, fa.dm_flow_ddp_fric,
        dp_zero_der, dp_b_der, dp_a_der, fb_der.m_flow, fa_der.m_flow, fb_der.dm_flow_ddp_fric,
        fa_der.dm_flow_ddp_fric);
    const RegFun3Result zero = Modelica_Fluid_Utilities_regFun3(
        dp_zero, dp_b, dp_a, fb.m_flow, fa.m_flow, fb.dm_flow_ddp_fric, fa.dm_flow_ddp_fric);
    // The zero-flow end has value 0 and derivative 0 in both pieces.
    if (dp > dp_zero) {
      m_flow_der = Modelica_Fluid_Utilities_regFun3_der(dp, dp_zero, dp_a, 0.0, fa.m_flow, zero.c,
                                                        fa.dm_flow_ddp_fric, dp_der, dp_zero_der,
                                                        dp_a_der, 0.0, fa_der.m_flow, zero_der.c,
                                                        fa_der.dm_flow_ddp_fric)
                       .y;
    } else {
      m_flow_der = Modelica_Fluid_Utilities_regFun3_der(dp, dp_b, dp_zero, fb.m_flow, 0.0,
                                                        fb.dm_flow_ddp_fric, zero.c, dp_der,
                                                        dp_b_der, dp_zero_der, fb_der.m_flow, 0.0,
                                                        fb_der.dm_flow_ddp_fric, zero_der.c)
                       .y;
    }
  }
  functionFrameLeave(&frame);
  return m_flow_der;
}

// The flow direction picks that side's density and viscosity, with zero flow counted as forward.
// Re = abs(m_flow)*diameter/(crossArea*mu) selects the laminar law 64*Re, the turbulent law or the
// transition cubic. The drop is length*mu^2/(2*rho*diameter^3) times lambda2, negated for reverse
// flow. Example: m_flow 0.01, diameter 0.01, crossArea 7.854e-5, mu 1e-3, rho 1000 and length 1
// give Re about 1273. That is laminar with Re1 near 2025, so lambda2 is about 81480 and dp about
// 40.7 Pa.
double pressureLoss_m_flow_Unique46(double m_flow, double rho_a, double rho_b, double mu_a,
                                    double mu_b, double length, double diameter, double crossArea,
                                    double roughness, double m_flow_small, double Re_turbulent) {
  (void)m_flow_small;
  FunctionFrame frame;
  functionFrameEnter(&frame, pressureLossName, 0);
  FrictionHead h;
  frictionHead(&h, roughness, diameter, Re_turbulent, false);
  const bool forward = m_flow >= 0;
  const double rho = forward ? rho_a : rho_b;
  rangeTestMin(rho, 0.0, "rho >= 0.0");
  const double mu = forward ? mu_a : mu_b;
  rangeTestMin(mu, 0.0, "mu >= 0.0");
  const double Re =
      divGuarded(fabs(m_flow) * diameter, "diameter*abs(m_flow)", crossArea * mu, "crossArea*mu");
  double lambda2;
  // Re equal to Re1 stays laminar, and Re equal to Re2 counts as turbulent.
  if (Re <= h.Re1) {
    lambda2 = 64 * Re;
  } else if (Re >= h.Re2) {
    // Turbulent law: lambda2 = 0.25*(Re/log10(Delta/3.7 + 5.74/Re^0.9))^2.
    const double Repow = powGuarded(Re, "Re", 0.9, "0.9");
    const double inner = h.Delta / 3.7 + divGuarded(5.74, "5.74", Repow, "Re^0.9");
    const double q = divGuarded(Re, "Re", guardedLog10(inner, "Delta/3.7+5.74/Re^0.9"),
                                "log10(Delta/3.7+5.74/Re^0.9)");
    lambda2 = 0.25 * q * q;
  } else {
    lambda2 = interpolateInRegion2_Unique47(Re, h.Re1, h.Re2, h.Delta);
  }
  const double dp =
      divGuarded(length * mu * mu, "length*mu*mu", 2 * rho * diameter * diameter * diameter,
                 "2*rho*diameter*diameter*diameter") *
      (forward ? lambda2 : -lambda2);
  functionFrameLeave(&frame);
  return dp;
}

// A cubic in (log10 Re, log10 lambda2) runs from the laminar end (log10 Re1, log10 64*Re1) with
// slope 1 to the turbulent end (log10 Re2, log10 L2) with slope yd2. With dx = log10(Re/Re1),
// log10 lambda2 = y1 + dx + c2*dx^2 + c3*dx^3, which the final power computes as
// 64*Re1*(Re/Re1)^(1+dx*(c2+dx*c3)). At Re = Re1 this gives 64*Re1.
double interpolateInRegion2_Unique47(double Re, double Re1, double Re2, double Delta) {
  FunctionFrame frame;
  functionFrameEnter(&frame, region2Name, 0);
  const double x1 = guardedLog10(Re1, "Re1");
  const double y1 = guardedLog10(64 * Re1, "64*Re1");
  const double yd1 = 1;
  const double aux1 = 1.1217826467560994;  // 0.5/ln 10 * 5.74 * 0.9
  const double Re2pow = powGuarded(Re2, "Re2", 0.9, "0.9");
  const double aux2 = Delta / 3.7 + divGuarded(5.74, "5.74", Re2pow, "Re2^0.9");
  const double aux3 = guardedLog10(aux2, "aux2");
  const double q = divGuarded(Re2, "Re2", aux3, "aux3");
  // L2 is the turbulent law's lambda2 at Re2, so the cubic meets that law there.
  const double L2 = 0.25 * q * q;
  const double sqrtL2 = guardedSqrt(L2, "L2");
  const double aux4 = divGuarded(2.51, "2.51", sqrtL2, "sqrt(L2)") + 0.27 * Delta;
  guardedLog10(aux4, "aux4");  // aux5 is not needed, its guard is
  const double x2 = guardedLog10(Re2, "Re2");
  const double y2 = guardedLog10(L2, "L2");
  // Slope of log10 of the turbulent law against log10 Re at Re2. It is 2 minus twice the log-slope
  // of aux3, which works out to 2 + 4*aux1/(aux2*aux3*Re2^0.9).
  const double yd2 = 2 + divGuarded(4 * aux1, "4*aux1", aux2 * aux3 * Re2pow, "aux2*aux3*Re2^0.9");
  // diff_x is log10(Re2/Re1). When Re1 equals Re2 it is zero and reaches divGuarded as the
  // divisor.
  const double diff_x = x2 - x1;
  const double m = divGuarded(y2 - y1, "y2-y1", diff_x, "diff_x");
  // c2 and c3 are the Hermite coefficients that make the cubic reach y2 with slope yd2 at dx =
  // diff_x, given y1 and slope yd1 at dx = 0.
  const double c2 = divGuarded(3 * m - 2 * yd1 - yd2, "3*m-2*yd1-yd2", diff_x, "diff_x");
  const double c3 = divGuarded(yd1 + yd2 - 2 * m, "yd1+yd2-2*m", diff_x * diff_x, "diff_x*diff_x");
  const double ratio = divGuarded(Re, "Re", Re1, "Re1");
  const double dx = guardedLog10(ratio, "Re/Re1");
  const double lambda2 =
      64 * Re1 * powGuarded(ratio, "Re/Re1", 1 + dx * (c2 + dx * c3), "1+dx*(c2+dx*c3)");
  functionFrameLeave(&frame);
  return lambda2;
}
