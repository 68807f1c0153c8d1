// Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.Internal.m_flow_of_dp_fric
// with its nested transition interpolation, and both derivative functions.

#include "modelica/wall_friction.h"

#include <math.h>

#include "modelica/fluid_utilities.h"
#include "modelica/function_frame.h"
#include "runtime/guarded_math.h"

namespace {

// Names passed to functionFrameEnter; each derivative name adds :der to its function's name.
const char* const mFlowName =
    "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.Internal.m_flow_of_dp_fric";
const char* const mFlowDerName =
    "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.Internal.m_flow_of_dp_fric:der";
const char* const region2Name =
    "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.Internal.m_flow_of_dp_fric."
    "interpolateInRegion2_withDerivative";
const char* const region2DerName =
    "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.Internal.m_flow_of_dp_fric."
    "interpolateInRegion2_withDerivative:der";

// ln 10, the factor in every derivative of a log10 and of a power of 10.
const double ln10 = 2.302585092994046;
const double invLn10 = 0.43429448190325176;        // 1/ln 10
const double colebrookSlope = 1.0900791495771618;  // 2.51/ln 10

// Slope factor of abs(dp_fric) in derivative expressions: -1 at 0.
double absSlope(double v) { return v > 0 ? 1 : -1; }

// Transition-region constants: the laminar end (x1, y1, slope 1) and the
// turbulent end (x2, y2, y2d) in the log10(lambda2)-log10(Re) plane.
struct Region2Ends {
  // Here x is log10 lambda2 and y is log10 Re, the reverse of interpolateInRegion2_Unique47. aux5
  // is the Reynolds number the Colebrook form gives at lambda2 = L2, and y2d is the slope of log10
  // of that form against log10 lambda2 there.
  double x1, y1, aux2, aux3, L2, sqrtL2, aux4, aux5, x2, y2, y2d;
};

// aux2 is written differently in the function and in its derivative function.
void region2Ends(Region2Ends* e, double Re1, double Re2, double Delta, bool derivativeForm) {
  // The laminar end: lambda2 = 64*Re1 at Re = Re1, with slope 1 supplied by the callers.
  e->x1 = guardedLog10(64 * Re1, "64*Re1");
  e->y1 = guardedLog10(Re1, "Re1");
  const double Re2pow = powGuarded(Re2, "Re2", 0.9, "0.9");
  const double roughnessTerm = derivativeForm ? 0.27027027027027023 * Delta : Delta / 3.7;
  e->aux2 = roughnessTerm + divGuarded(5.74, "5.74", Re2pow, "Re2^0.9");
  e->aux3 = guardedLog10(e->aux2, "aux2");
  const double q = divGuarded(Re2, "Re2", e->aux3, "aux3");
  // L2 is the turbulent law's lambda2 at Re2: 0.25*(Re2/log10(Delta/3.7 + 5.74/Re2^0.9))^2.
  e->L2 = 0.25 * q * q;
  e->sqrtL2 = guardedSqrt(e->L2, "L2");
  e->aux4 = divGuarded(2.51, "2.51", e->sqrtL2, "sqrt(L2)") + 0.27 * Delta;
  // Colebrook form Re = -2*sqrt(lambda2)*log10(2.51/sqrt(lambda2) + 0.27*Delta), evaluated at
  // lambda2 = L2.
  e->aux5 = -2 * e->sqrtL2 * guardedLog10(e->aux4, "aux4");
  e->x2 = guardedLog10(e->L2, "L2");
  e->y2 = guardedLog10(e->aux5, "aux5");
  // With aux5 = -2*sqrt(L2)*log10(aux4), d ln Re / d ln lambda2 reduces to 0.5 from the root plus
  // (2.51/ln 10)/(aux5*aux4) from the logarithm.
  e->y2d = 0.5 + divGuarded(colebrookSlope, "1.0900791495771618", e->aux5 * e->aux4, "aux5*aux4");
}

}  // namespace

// Maps lambda2 to Re through the cubic Hermite between the two ends and returns Re = 10^y. lambda2
// is proportional to abs(dp_fric), so dx/d abs(dp_fric) = 1/(ln 10*abs(dp_fric)). The ln 10
// cancels against d(10^y), leaving dRe_ddp = Re*dy_dx/abs(dp_fric), a slope in abs(dp_fric).
WallFrictionRegion2Result
Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative(
    double lambda2, double Re1, double Re2, double Delta, double dp_fric) {
  FunctionFrame frame;
  functionFrameEnter(&frame, region2Name, 0);
  Region2Ends e;
  region2Ends(&e, Re1, Re2, Delta, false);
  const double x = guardedLog10(lambda2, "lambda2");
  const CubicHermiteResult h =
      Modelica_Fluid_Utilities_cubicHermite_withDerivative(x, e.x1, e.x2, e.y1, e.y2, 1, e.y2d);
  WallFrictionRegion2Result out;
  out.Re = powGuarded(10.0, "10", h.y, "y");
  out.dRe_ddp = divGuarded(out.Re, "Re", fabs(dp_fric), "abs(dp_fric)") * h.dy_dx;
  functionFrameLeave(&frame);
  return out;
}

// Forward derivative of the interpolation. Each end and lambda2 get derivatives by the chain rule,
// and cubicHermite_withDerivative_der gives the derivatives of y and dy_dx. The returned record
// holds derivatives, not values: Re holds the derivative of Re and dRe_ddp the derivative of
// dRe_ddp.
WallFrictionRegion2Result
Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative_der(
    double lambda2, double Re1, double Re2, double Delta, double dp_fric, double lambda2_der,
    double Re1_der, double Re2_der, double Delta_der, double dp_fric_der) {
  FunctionFrame frame;
  functionFrameEnter(&frame, region2DerName, 0);
  Region2Ends e;
  region2Ends(&e, Re1, Re2, Delta, true);
  const double x = guardedLog10(lambda2, "lambda2");

  // 147.36544595161894 is 64*ln 10, so x1_der = Re1_der/(ln 10*Re1), the same as y1_der.
  const double x1_der =
      divGuarded(64 * Re1_der, "64*Re1_der", 147.36544595161894 * Re1, "147.36544595161894*Re1");
  const double y1_der = divGuarded(Re1_der, "Re1_der", ln10 * Re1, "2.302585092994046*Re1");

  const double Re2pow = powGuarded(Re2, "Re2", 0.9, "0.9");
  // The derivative of 5.74*Re2^-0.9 is -5.166*Re2^-1.9*Re2_der, written here as Re2^-0.1 over
  // (Re2^0.9)^2; 5.166 = 5.74*0.9.
  const double p = powGuarded(Re2, "Re2", -0.09999999999999998, "-0.09999999999999998");
  const double aux2_der =
      0.27027027027027023 * Delta_der - divGuarded(5.166 * (p * Re2_der),
                                                   "5.166*(Re2^(-0.09999999999999998)*Re2_der)",
                                                   Re2pow * Re2pow, "(Re2^0.9)^2");
  const double aux3_der = divGuarded(aux2_der, "aux2_der", ln10 * e.aux2, "2.302585092994046*aux2");
  const double l1 = divGuarded(Re2_der, "Re2_der", e.aux3, "aux3");
  const double l2 = divGuarded(Re2 * aux3_der, "Re2*aux3_der", e.aux3 * e.aux3, "aux3^2");
  // From L2 = 0.25*(Re2/aux3)^2: L2_der = 0.5*(Re2/aux3)*(Re2_der/aux3 - Re2*aux3_der/aux3^2).
  const double L2_der = divGuarded(0.5 * (Re2 * (l1 - l2)),
                                   "0.5*(Re2*(Re2_der/aux3-Re2*aux3_der/aux3^2))", e.aux3, "aux3");

  const double sqrtL2 = e.sqrtL2;  // every further root of L2 is this guarded one
  const double a1 = divGuarded(1.255 * L2_der, "1.255*L2_der", sqrtL2, "sqrt(L2)");
  // d(2.51/sqrt(L2)) = -1.255*L2_der/sqrt(L2)^3, split into two guarded divisions.
  const double aux4_der =
      0.27 * Delta_der - divGuarded(a1, "1.255*L2_der/sqrt(L2)", sqrtL2 * sqrtL2, "sqrt(L2)^2");
  const double logAux4 = guardedLog10(e.aux4, "aux4");
  const double a2 =
      divGuarded(0.5 * (L2_der * logAux4), "0.5*(L2_der*log10(aux4))", sqrtL2, "sqrt(L2)");
  const double a3 =
      divGuarded(sqrtL2 * aux4_der, "sqrt(L2)*aux4_der", ln10 * e.aux4, "2.302585092994046*aux4");
  // Product rule on aux5 = -2*sqrt(L2)*log10(aux4): a2 differentiates the root and a3 the
  // logarithm.
  const double aux5_der = -2 * (a2 + a3);

  const double x2_der = divGuarded(L2_der, "L2_der", ln10 * e.L2, "2.302585092994046*L2");
  const double y2_der = divGuarded(aux5_der, "aux5_der", ln10 * e.aux5, "2.302585092994046*aux5");
  // Derivative of colebrookSlope/(aux5*aux4), the varying part of y2d.
  const double y2d_der = -divGuarded(colebrookSlope * (aux5_der * e.aux4 + e.aux5 * aux4_der),
                                     "1.0900791495771618*(aux5_der*aux4+aux5*aux4_der)",
                                     (e.aux5 * e.aux4) * (e.aux5 * e.aux4), "(aux5*aux4)^2");
  const double x_der =
      divGuarded(lambda2_der, "lambda2_der", ln10 * lambda2, "2.302585092994046*lambda2");

  // The laminar end's slope is the constant 1, so its derivative is 0.0.
  const CubicHermiteResult hd = Modelica_Fluid_Utilities_cubicHermite_withDerivative_der(
      x, e.x1, e.x2, e.y1, e.y2, 1.0, e.y2d, x_der, x1_der, x2_der, y1_der, y2_der, 0.0, y2d_der);
  const CubicHermiteResult h =
      Modelica_Fluid_Utilities_cubicHermite_withDerivative(x, e.x1, e.x2, e.y1, e.y2, 1.0, e.y2d);

  const double Re = powGuarded(10.0, "10", h.y, "y");
  // d(10^y) = 10^y*ln 10*y_der.
  const double Re_der = Re * ln10 * hd.y;
  // d1 - d2 is the quotient rule for Re*dy_dx/abs(dp_fric), with the derivative of abs(dp_fric)
  // taken as dp_fric_der*absSlope(dp_fric).
  const double d1 = divGuarded(Re_der * h.dy_dx + Re * hd.dy_dx, "Re_der*dy_dx+Re*dy_dx_der",
                               fabs(dp_fric), "abs(dp_fric)");
  const double d2 = divGuarded(Re * h.dy_dx * (dp_fric_der * absSlope(dp_fric)),
                               "Re*dy_dx*(dp_fric_der*noEvent((if dp_fric > 0 then 1 else -1)))",
                               fabs(dp_fric) * fabs(dp_fric), "abs(dp_fric)^2");
  WallFrictionRegion2Result out;
  out.Re = Re_der;
  out.dRe_ddp = d1 - d2;
  functionFrameLeave(&frame);
  return out;
}

// The sign of dp_fric picks the side, and so rho and mu, with zero counted as a to b. lambda2 =
// 2*abs(dp_fric)*diameter^3*rho/(length*mu^2) first gives the laminar Re = lambda2/64. Above Re1
// the Colebrook form replaces it, and if that Re is still below Re2, the transition interpolation
// replaces both Re and its slope. Example: diameter 0.01, rho 1000, mu 1e-3, length 1 and dp_fric
// about 40.74 give lambda2 about 81480 and Re about 1273. If Re1 lies above that, m_flow =
// (7.854e-5/0.01)*1e-3*1273, about 0.01.
MflowOfDpFricResult
Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
    double dp_fric, double rho_a, double rho_b, double mu_a, double mu_b, double length,
    double diameter, double crossArea, double Re1, double Re2, double Delta) {
  FunctionFrame frame;
  functionFrameEnter(&frame, mFlowName, 0);
  double rho;
  double mu;
  if (dp_fric >= 0) {
    rho = rho_a;
    rangeTestMin(rho, 0.0, "rho >= 0.0");
    mu = mu_a;
    rangeTestMin(mu, 0.0, "mu >= 0.0");
  } else {
    rho = rho_b;
    rangeTestMin(rho, 0.0, "rho >= 0.0");
    mu = mu_b;
    rangeTestMin(mu, 0.0, "mu >= 0.0");
  }
  const double diameter3 = powInt(diameter, 3);
  const double lambda2 =
      divGuarded(fabs(dp_fric) * 2 * diameter3 * rho, "abs(dp_fric)*2*diameter^3*rho",
                 length * mu * mu, "length*mu*mu");
  // aux1 is lambda2 per unit abs(dp_fric), so the laminar slope of Re in abs(dp_fric) is aux1/64.
  const double aux1 =
      divGuarded(2 * diameter3 * rho, "2*diameter^3*rho", length * mu * mu, "length*mu^2");
  double Re = lambda2 / 64;
  double dRe_ddp = aux1 / 64;
  // Re equal to Re1 stays laminar. The Re2 test below compares the Colebrook Re, not the laminar
  // one.
  if (Re > Re1) {
    const double sqrtLambda2 = guardedSqrt(lambda2, "lambda2");
    Re = -2 * sqrtLambda2 *
         guardedLog10(divGuarded(2.51, "2.51", sqrtLambda2, "sqrt(lambda2)") + 0.27 * Delta,
                      "2.51/sqrt(lambda2)+0.27*Delta");
    // aux1*abs(dp_fric) equals lambda2, so aux2 is sqrt(lambda2) again and G is the same log
    // argument as above.
    const double aux2 = guardedSqrt(aux1 * fabs(dp_fric), "aux1*abs(dp_fric)");
    const double G = divGuarded(2.51, "2.51", aux2, "aux2") + 0.27 * Delta;
    const double L = divGuarded(2 * logGuarded(G, "2.51/aux2+0.27*Delta") * aux1,
                                "2*log(2.51/aux2+0.27*Delta)*aux1", 2 * aux2, "2*aux2");
    const double D =
        divGuarded(5.02, "5.02", 2 * fabs(dp_fric) * G, "2*abs(dp_fric)*(2.51/aux2+0.27*Delta)");
    // Derivative of the Colebrook Re in abs(dp_fric): D comes from the change of the log argument
    // and L from the root, both divided by ln 10 through invLn10.
    dRe_ddp = invLn10 * (D - L);
    if (Re < Re2) {
      const WallFrictionRegion2Result r =
          Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative(
              lambda2, Re1, Re2, Delta, dp_fric);
      Re = r.Re;
      dRe_ddp = r.dRe_ddp;
    }
  }
  MflowOfDpFricResult out;
  // m_flow = crossArea/diameter*mu*Re, signed by dp_fric. The slope stays unsigned because, for
  // dp_fric < 0, the derivative of -Re(abs(dp_fric)) with respect to dp_fric is Re's positive
  // slope.
  out.m_flow =
      divGuarded(crossArea, "crossArea", diameter, "diameter") * mu * (dp_fric >= 0 ? Re : -Re);
  out.dm_flow_ddp_fric = divGuarded(crossArea, "crossArea", diameter, "diameter") * mu * dRe_ddp;
  functionFrameLeave(&frame);
  return out;
}

// Forward derivative of m_flow_of_dp_fric. Each intermediate is followed by its derivative from
// the chain and quotient rules, and the side choice and branch tests are made on the values as in
// the value function. The returned record holds the derivatives of m_flow and of dm_flow_ddp_fric.
MflowOfDpFricResult
Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_der(
    double dp_fric, double rho_a, double rho_b, double mu_a, double mu_b, double length,
    double diameter, double crossArea, double Re1, double Re2, double Delta, double dp_fric_der,
    double rho_a_der, double rho_b_der, double mu_a_der, double mu_b_der, double length_der,
    double diameter_der, double crossArea_der, double Re1_der, double Re2_der, double Delta_der) {
  FunctionFrame frame;
  functionFrameEnter(&frame, mFlowDerName, 0);
  const bool forward = dp_fric >= 0;
  const double rho = forward ? rho_a : rho_b;
  const double rho_der = forward ? rho_a_der : rho_b_der;
  const double mu = forward ? mu_a : mu_b;
  const double mu_der = forward ? mu_a_der : mu_b_der;

  const double absDp = fabs(dp_fric);
  const double absDp_der = dp_fric_der * absSlope(dp_fric);
  const double d2 = diameter * diameter;
  const double d3 = powInt(diameter, 3);
  const double lm = length * mu * mu;

  // l1 - l2 is the quotient rule for lambda2 = 2*abs(dp_fric)*diameter^3*rho/(length*mu^2).
  const double l1 = divGuarded(
      2.0 * ((absDp_der * d3 + 3.0 * (absDp * (d2 * diameter_der))) * rho + absDp * d3 * rho_der),
      "2.0*((dp_fric_der*noEvent((if dp_fric > 0 then 1 else -1))*diameter^3+3.0*(abs(dp_fric)*("
      "diameter^2*diameter_der)))*rho+abs(dp_fric)*diameter^3*rho_der)",
      lm, "length*mu*mu");
  const double l2 = divGuarded(
      2.0 * (absDp * d3 * rho * ((length_der * mu + length * mu_der) * mu + length * mu * mu_der)),
      "2.0*(abs(dp_fric)*diameter^3*rho*((length_der*mu+length*mu_der)*mu+length*mu*mu_der))",
      lm * lm, "(length*mu*mu)^2");
  const double lambda2_der = l1 - l2;
  const double lambda2 =
      divGuarded(2.0 * (absDp * d3 * rho), "2.0*(abs(dp_fric)*diameter^3*rho)", lm, "length*mu*mu");
  // k1 - k2 applies the same rule to aux1, the part of lambda2 without abs(dp_fric).
  const double k1 =
      divGuarded(2.0 * (3.0 * (d2 * diameter_der * rho) + d3 * rho_der),
                 "2.0*(3.0*(diameter^2*diameter_der*rho)+diameter^3*rho_der)", lm, "length*mu^2");
  const double k2 =
      divGuarded(2.0 * (d3 * rho * (length_der * mu * mu + 2.0 * (length * (mu * mu_der)))),
                 "2.0*(diameter^3*rho*(length_der*mu^2+2.0*(length*(mu*mu_der))))", lm * lm,
                 "(length*mu^2)^2");
  const double aux1_der = k1 - k2;
  const double aux1 = divGuarded(2.0 * (d3 * rho), "2.0*(diameter^3*rho)", lm, "length*mu^2");

  // 0.015625 is 1/64, applied to the laminar Re, its slope and their derivatives.
  double Re_der = 0.015625 * lambda2_der;
  double Re = 0.015625 * lambda2;
  double dRe_ddp_der = 0.015625 * aux1_der;
  double dRe_ddp = 0.015625 * aux1;

  if (Re > Re1) {
    // Every root of lambda2 in these expressions is this one guarded root.
    const double sq = guardedSqrt(lambda2, "lambda2");
    const double g = divGuarded(2.51, "2.51", sq, "sqrt(lambda2)") + 0.27 * Delta;
    const double logG = guardedLog10(g, "2.51/sqrt(lambda2)+0.27*Delta");
    // r1 and r2 are the product rule on Re = -2*sqrt(lambda2)*log10(g): r1 comes from the root and
    // r2 from the logarithm.
    const double r1 =
        divGuarded(0.5 * (lambda2_der * logG),
                   "0.5*(lambda2_der*log10(2.51/sqrt(lambda2)+0.27*Delta))", sq, "sqrt(lambda2)");
    const double i1 = divGuarded(1.255 * lambda2_der, "1.255*lambda2_der", sq, "sqrt(lambda2)");
    const double i2 = divGuarded(i1, "1.255*lambda2_der/sqrt(lambda2)", sq * sq, "sqrt(lambda2)^2");
    const double r2 =
        divGuarded(sq * (0.27 * Delta_der - i2),
                   "sqrt(lambda2)*(0.27*Delta_der-1.255*lambda2_der/sqrt(lambda2)/sqrt(lambda2)^2)",
                   ln10 * g, "2.302585092994046*(2.51/sqrt(lambda2)+0.27*Delta)");
    Re_der = -2 * (r1 + r2);
    Re = -2 * sq * logG;

    // aux2 equals sq up to rounding, since aux1*abs(dp_fric) is lambda2. Its derivative is built
    // from aux1 and abs(dp_fric) separately.
    const double aux2 = guardedSqrt(aux1 * absDp, "aux1*abs(dp_fric)");
    const double aux2_der = divGuarded(
        0.5 * (aux1_der * absDp + aux1 * absDp_der),
        "0.5*(aux1_der*abs(dp_fric)+aux1*(dp_fric_der*noEvent((if dp_fric > 0 then 1 else -1))))",
        aux2, "sqrt(aux1*abs(dp_fric))");

    const double G = divGuarded(2.51, "2.51", aux2, "aux2") + 0.27 * Delta;
    const double G_der =
        0.27 * Delta_der - divGuarded(2.51 * aux2_der, "2.51*aux2_der", aux2 * aux2, "aux2^2");
    const double logG2 = logGuarded(G, "2.51/aux2+0.27*Delta");
    // A, B and C differentiate dRe_ddp = (D - L)/ln 10: A is minus the derivative of D, and B - C
    // is the derivative of L from its numerator and its denominator 2*aux2.
    const double B0 = divGuarded(G_der * aux1, "(0.27*Delta_der-2.51*aux2_der/aux2^2)*aux1", G,
                                 "2.51/aux2+0.27*Delta");
    const double dG = 2.0 * (absDp * G);
    const double A = divGuarded(
        10.04 * (absDp_der * G + absDp * G_der),
        "10.04*(dp_fric_der*noEvent((if dp_fric > 0 then 1 else -1))*(2.51/aux2+0.27*Delta)+abs("
        "dp_fric)*(0.27*Delta_der-2.51*aux2_der/aux2^2))",
        dG * dG, "(2.0*(abs(dp_fric)*(2.51/aux2+0.27*Delta)))^2");
    const double B = divGuarded(2.0 * (B0 + logG2 * aux1_der),
                                "2.0*((0.27*Delta_der-2.51*aux2_der/aux2^2)*aux1/"
                                "(2.51/aux2+0.27*Delta)+log(2.51/aux2+0.27*Delta)*aux1_der)",
                                2 * aux2, "2*aux2");
    const double C =
        divGuarded(4.0 * (logG2 * aux1 * aux2_der), "4.0*(log(2.51/aux2+0.27*Delta)*aux1*aux2_der)",
                   (2 * aux2) * (2 * aux2), "(2*aux2)^2");
    dRe_ddp_der = -invLn10 * (A + B - C);
    const double D = divGuarded(5.02, "5.02", dG, "2.0*(abs(dp_fric)*(2.51/aux2+0.27*Delta))");
    const double L = divGuarded(2.0 * (logG2 * aux1), "2.0*(log(2.51/aux2+0.27*Delta)*aux1)",
                                2 * aux2, "2*aux2");
    dRe_ddp = (D - L) * invLn10;

    // In the transition region both the derivative and the value interpolation run, because the
    // _der version returns only derivatives.
    if (Re < Re2) {
      const WallFrictionRegion2Result rd =
          Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative_der(
              lambda2, Re1, Re2, Delta, dp_fric, lambda2_der, Re1_der, Re2_der, Delta_der,
              dp_fric_der);
      const WallFrictionRegion2Result r =
          Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative(
              lambda2, Re1, Re2, Delta, dp_fric);
      Re_der = rd.Re;
      dRe_ddp_der = rd.dRe_ddp;
      Re = r.Re;
      dRe_ddp = r.dRe_ddp;
    }
  }

  // Re and its derivative take their sign from the same forward test as the value function.
  const double sRe = forward ? Re : -Re;
  const double sRe_der = forward ? Re_der : -Re_der;
  const double flow = crossArea_der * mu + crossArea * mu_der;
  const double m1 =
      divGuarded(flow * sRe + crossArea * mu * sRe_der,
                 "(crossArea_der*mu+crossArea*mu_der)*(if dp_fric >= 0 then Re "
                 "else  -Re)+crossArea*mu*(if dp_fric >= 0 then Re_der else  -Re_der)",
                 diameter, "diameter");
  const double m2 = divGuarded(crossArea * mu * sRe * diameter_der,
                               "crossArea*mu*(if dp_fric >= 0 then Re else  -Re)*diameter_der",
                               diameter * diameter, "diameter^2");
  const double s1 = divGuarded(
      flow * dRe_ddp + crossArea * mu * dRe_ddp_der,
      "(crossArea_der*mu+crossArea*mu_der)*dRe_ddp+crossArea*mu*dRe_ddp_der", diameter, "diameter");
  const double s2 =
      divGuarded(crossArea * mu * dRe_ddp * diameter_der, "crossArea*mu*dRe_ddp*diameter_der",
                 diameter * diameter, "diameter^2");
  MflowOfDpFricResult out;
  // Quotient rule for m_flow = crossArea*mu*sRe/diameter; s1 - s2 applies the same rule to the
  // slope.
  out.m_flow = m1 - m2;
  out.dm_flow_ddp_fric = s1 - s2;
  functionFrameLeave(&frame);
  return out;
}
