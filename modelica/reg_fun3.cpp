// Modelica.Fluid.Utilities.regFun3 and its derivative function: a co-monotone,
// once continuously differentiable curve between two points with given slopes,
// either one cubic or two cubics joined by a straight section of slope c.

#include <math.h>

#include "modelica/fluid_utilities.h"
#include "modelica/function_frame.h"
#include "runtime/errors.h"
#include "runtime/guarded_math.h"
#include "runtime/string_conversion.h"

namespace {

// Passed with frameKeepsStringMark to functionFrameEnter; both functions may build error texts
// through StringConcatenate in checkArguments.
const char* const regFun3Name = "Modelica.Fluid.Utilities.regFun3";
const char* const regFun3DerName = "Modelica.Fluid.Utilities.regFun3:der";

// Slopes below this magnitude count as zero in the co-monotonicity check.
const double slopeEps = 1e-15;
// Closeness below which the cubic is used without a straight section.
const double cubicEps = 1e-13;
// Squared widths of the outer cubics are kept at least this large.
const double widthSquareMin = 1e-13;

// Formats a value for the assertion texts only.
const char* realText(double x) { return RealToStringDefault(x, 1, 0); }

// Folds parts left to right with StringConcatenate. n must be at least 1; with n = 1, parts[0] is
// returned as is.
const char* concatenate(const char* const* parts, int n) {
  const char* text = parts[0];
  for (int k = 1; k < n; ++k) text = StringConcatenate(text, parts[k]);
  return text;
}

// The two assertions of the function, kept by its derivative function.
void checkArguments(double x0, double x1, double y0d, double y1d) {
  // Written as !(x0 < x1), so equal points and NaN fail too, not only x0 > x1.
  if (!(x0 < x1)) {
    const char* const parts[] = {
        "regFun3(): Data points not sorted appropriately (x0 = ", realText(x0),
        " > x1 = ", realText(x1), "). Please flip arguments."};
    // Reached only after the test has failed, so the condition argument is the constant 0 and the
    // text names the condition.
    TarvexAssert(0, "x0 < x1", concatenate(parts, sizeof parts / sizeof parts[0]));
  }
  // Fails only when the slopes have opposite signs and both magnitudes are at least 1e-15. y0d =
  // 1, y1d = -1e-16 passes; y0d = 1, y1d = -0.5 fails.
  if (!(y0d * y1d >= 0) && !(fabs(y0d) < slopeEps || fabs(y1d) < slopeEps)) {
    const char* const parts[] = {
        "regFun3(): Derivatives at data points do not allow co-monotone interpolation, as both "
        "are non-zero, of opposite sign and have an absolute value larger than machine eps (y0d "
        "= ",
        realText(y0d), ", y1d = ", realText(y1d), "). Please correct arguments."};
    TarvexAssert(0, "abs(y0d) < 1E-15 or abs(y1d) < 1E-15",
                 concatenate(parts, sizeof parts / sizeof parts[0]));
  }
}

// Returns 0 for 0, so quarterMinSlope and aux01_der are 0 when Delta0 is 0.
double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Slope factor of abs(v) in derivative expressions: -1 at 0.
double absSlope(double v) { return v > 0 ? 1 : -1; }

// 0.25*sign(Delta0)*min(|Delta0|, |omega|), the choice by the same comparison.
double quarterMinSlope(double Delta0, double omega) {
  // On equal magnitudes |Delta0| is taken. Example: Delta0 = -2, omega = 1 gives 0.25*(-1)*1 =
  // -0.25.
  return 0.25 * sign(Delta0) * (fabs(Delta0) > fabs(omega) ? fabs(omega) : fabs(Delta0));
}

// a: mu > 0 and h0 > eta both say xstar lies right of x0, and omega does not share Delta0's sign.
// b: aux02 is larger than aux01 and has Delta0's sign. c: aux01 is below a tenth of Delta0.
// useSingle overrides all three.
bool useTwoCubics(double mu, double eta, double h0, double Delta0, double omega, double aux01,
                  double aux02, bool useSingle) {
  const bool a = mu > 0 && h0 > eta && Delta0 * omega <= 0;
  const bool b = fabs(aux02) > fabs(aux01) && aux02 * Delta0 >= 0;
  const bool c = fabs(0.1 * Delta0) > fabs(aux01);
  return (a || b || c) && !useSingle;
}

}  // namespace

// There are three cases. A zero secant slope gives the straight line through y0. A vanishing cubic
// coefficient B = y0d + y1d - 2*Delta0 gives one cubic. Otherwise the cubic's inflection point
// decides between one cubic and the two-cubic form. out.c is the slope of the straight section, or
// the single cubic's slope at the midpoint.
RegFun3Result Modelica_Fluid_Utilities_regFun3(double x, double x0, double x1, double y0, double y1,
                                               double y0d, double y1d) {
  FunctionFrame frame;
  functionFrameEnter(&frame, regFun3Name, frameKeepsStringMark);
  // Both assertions run before any value is computed.
  checkArguments(x0, x1, y0d, y1d);

  RegFun3Result out = {0.0, 0.0};
  bool useSingle = false;
  const double h0 = x1 - x0;
  // Delta0 is the secant slope between the two points.
  const double Delta0 = divGuarded(y1 - y0, "y1-y0", h0, "h0");
  bool singleCubic = false;

  // Only an exact zero (or -0) takes this branch. out.y is then y0 for every x, and singleCubic
  // stays false.
  if (fabs(Delta0) <= 0) {
    out.y = (x - x0) * Delta0 + y0;
    out.c = 0;
  } else if (fabs(y1d + y0d - 2 * Delta0) < cubicEps) {
    singleCubic = true;
  } else {
    // xstar = x0 - h0*A/(3*B) with A = -2*y0d - y1d + 3*Delta0. It is the point where the single
    // cubic's second derivative, 2*A/h0 + 6*B*(x - x0)/h0^2, is zero.
    const double xstar =
        divGuarded(0.3333333333333333 * ((-3 * x0 * y0d) - 3 * x0 * y1d + 6 * x0 * Delta0 -
                                         2 * h0 * y0d - h0 * y1d + 3 * h0 * Delta0),
                   "0.3333333333333333*(( -3*x0*y0d)-3*x0*y1d+6*x0*Delta0-2*h0*y0d-h0*y1d+3*h0*"
                   "Delta0)",
                   (-y0d) - y1d + 2 * Delta0, "( -y0d)-y1d+2*Delta0");
    const double mu = xstar - x0;
    const double eta = x1 - xstar;
    const double om1 = divGuarded(3 * (y0d + y1d - 2 * Delta0) * (xstar - x0) * (xstar - x0),
                                  "3*(y0d+y1d-2*Delta0)*(xstar-x0)^2", h0 * h0, "h0^2");
    const double om2 = divGuarded(2 * ((-2 * y0d) - y1d + 3 * Delta0) * (xstar - x0),
                                  "2*(( -2*y0d)-y1d+3*Delta0)*(xstar-x0)", h0, "h0");
    // omega is the single cubic's slope at xstar: y0d + 2*A*mu/h0 + 3*B*mu^2/h0^2.
    const double omega = om1 + om2 + y0d;
    const double aux01 = quarterMinSlope(Delta0, omega);
    double aux02;
    // For nearly equal end slopes, aux02 takes y0d. If a straight line of slope y0d from (x0, y0)
    // ends below y1, the single cubic is forced.
    if (fabs(y0d - y1d) <= cubicEps) {
      aux02 = y0d;
      if (y1 > h0 * y0d + y0) useSingle = true;
    } else {
      aux02 =
          divGuarded(6 * Delta0 * (y1d + y0d - 1.5 * Delta0) - y1d * y0d - y1d * y1d - y0d * y0d,
                     "6*Delta0*(y1d+y0d-1.5*Delta0)-y1d*y0d-y1d^2-y0d^2",
                     3 * (y1d + y0d - 2 * Delta0), "3*(y1d+y0d-2*Delta0)");
    }
    // c starts at aux01. It moves to aux02 when that is larger in magnitude and has Delta0's sign,
    // and is finally raised to 0.1*Delta0 if still smaller. Example: Delta0 = 1, omega = 0.2,
    // aux02 = -0.5 gives aux01 = 0.05, aux02 is rejected, and c = 0.1.
    if (useTwoCubics(mu, eta, h0, Delta0, omega, aux01, aux02, useSingle)) {
      double c = aux01;
      if (fabs(aux02) > fabs(c) && aux02 * Delta0 >= 0) c = aux02;
      if (fabs(0.1 * Delta0) > fabs(c)) c = 0.1 * Delta0;
      // theta0 is the mean of y0d and y1d weighted by mu/h0 and eta/h0, which sum to 1 because mu
      // + eta = h0.
      const double theta0 = divGuarded(y0d * mu + y1d * eta, "y0d*mu+y1d*eta", h0, "h0");
      // Pulling c to 0.999999*theta0 makes rho's denominator 1e-6*theta0 rather than a difference
      // near zero.
      if (fabs(theta0 - c) < 1e-6) c = 0.999999 * theta0;
      const double rho = divGuarded(3 * (Delta0 - c), "3*(Delta0-c)", theta0 - c, "theta0-c");
      // rho scales the distances of xstar from both ends into the widths of the outer cubics,
      // which end at xi1 and xi2.
      const double mu_tilde = rho * mu;
      const double eta_tilde = rho * eta;
      const double xi1 = x0 + mu_tilde;
      const double xi2 = x1 - eta_tilde;
      // a1 = (y0d - c)/mu_tilde^2 makes the left piece's slope, a1*(x - xi1)^2 + c, equal y0d at
      // x0, where (x0 - xi1)^2 = mu_tilde^2. a2 does the same for y1d at x1. The floor 1e-13 only
      // bounds the divisor.
      const double a1 = divGuarded(y0d - c, "y0d-c", scalarMax(mu_tilde * mu_tilde, widthSquareMin),
                                   "max(mu_tilde^2, 1E-13)");
      const double a2 =
          divGuarded(y1d - c, "y1d-c", scalarMax(eta_tilde * eta_tilde, widthSquareMin),
                     "max(eta_tilde^2, 1E-13)");
      // const12 puts the left piece through (x0, y0) and const3 the right piece through (x1, y1).
      // The middle line shares const12, so it meets the left cubic at xi1, where the cubic term is
      // zero.
      const double const12 = y0 - a1 / 3.0 * powInt(x0 - xi1, 3) - c * x0;
      const double const3 = y1 - a2 / 3.0 * powInt(x1 - xi2, 3) - c * x1;
      // Each boundary belongs to the piece on its right: x = xi1 takes the line, and x = xi2 the
      // right cubic.
      if (x < xi1) {
        out.y = a1 / 3.0 * powInt(x - xi1, 3) + c * x + const12;
      } else if (x < xi2) {
        out.y = c * x + const12;
      } else {
        out.y = a2 / 3.0 * powInt(x - xi2, 3) + c * x + const3;
      }
      out.c = c;
    } else {
      singleCubic = true;
    }
  }

  if (singleCubic) {
    // Computes y0 + s*y0d + A*s^2/h0 + B*s^3/h0^2 with s = x - x0, factored through q = s/h0 and P
    // = A + B*s/h0. At x = x1 it gives y0 + h0*(y0d + A + B) = y0 + h0*Delta0 = y1.
    const double q = divGuarded(x - x0, "x-x0", h0, "h0");
    const double P =
        (-2 * y0d - y1d + 3 * Delta0) +
        divGuarded((x - x0) * (y0d + y1d - 2 * Delta0), "(x-x0)*(y0d+y1d-2*Delta0)", h0, "h0");
    out.y = (x - x0) * (P * q + y0d) + y0;
    // aux01 here is the midpoint. out.c = y0d + A + 3*B/4, the cubic's slope there.
    const double aux01 = (x0 + x1) / 2;
    const double c1 = divGuarded(3 * (y0d + y1d - 2 * Delta0) * (aux01 - x0) * (aux01 - x0),
                                 "3*(y0d+y1d-2*Delta0)*(aux01-x0)^2", h0 * h0, "h0^2");
    const double c2 = divGuarded(2 * ((-2 * y0d) - y1d + 3 * Delta0) * (aux01 - x0),
                                 "2*(( -2*y0d)-y1d+3*Delta0)*(aux01-x0)", h0, "h0");
    out.c = c1 + c2 + y0d;
  }

  functionFrameLeave(&frame);
  return out;
}

// Forward-mode derivative of regFun3: each _der argument is the derivative of the matching input,
// and out.y and out.c carry the derivatives of regFun3's y and c. Every branch is chosen on the
// undifferentiated values, exactly as regFun3 chooses, so both functions follow the same piece.
RegFun3Result Modelica_Fluid_Utilities_regFun3_der(double x, double x0, double x1, double y0,
                                                   double y1, double y0d, double y1d, double x_der,
                                                   double x0_der, double x1_der, double y0_der,
                                                   double y1_der, double y0d_der, double y1d_der) {
  FunctionFrame frame;
  functionFrameEnter(&frame, regFun3DerName, frameKeepsStringMark);
  checkArguments(x0, x1, y0d, y1d);

  RegFun3Result out = {0.0, 0.0};
  const double h0 = x1 - x0;
  const double h0_der = x1_der - x0_der;
  // Quotient rule for Delta0 = (y1 - y0)/h0: (y1_der - y0_der)/h0 - (y1 - y0)*h0_der/h0^2.
  const double dd1 = divGuarded(y1_der - y0_der, "y1_der-y0_der", h0, "h0");
  const double dd2 = divGuarded((y1 - y0) * h0_der, "(y1-y0)*h0_der", h0 * h0, "h0^2");
  const double Delta0_der = dd1 - dd2;
  const double Delta0 = divGuarded(y1 - y0, "y1-y0", h0, "h0");

  // The two slope combinations of the cubic S0 and their derivatives.
  const double A = -2 * y0d - y1d + 3 * Delta0;
  const double B = y0d + y1d - 2 * Delta0;
  const double A_der = -2 * y0d_der - y1d_der + 3 * Delta0_der;
  const double B_der = y0d_der + y1d_der - 2 * Delta0_der;
  bool singleCubic = false;

  if (fabs(Delta0) <= 0) {
    // Derivative of (x - x0)*Delta0 + y0. The last term vanishes with Delta0 but is kept.
    out.y = (x - x0) * Delta0_der + y0_der + (x_der - x0_der) * Delta0;
    out.c = 0;
  } else if (fabs(y1d + y0d - 2 * Delta0) < cubicEps) {
    singleCubic = true;
  } else {
    const double N = 6.0 * (x0 * Delta0) - 3.0 * (x0 * y0d + x0 * y1d) - 2.0 * (h0 * y0d) -
                     h0 * y1d + 3.0 * (h0 * Delta0);
    const double D = 2 * Delta0 - (y0d + y1d);
    // xstar = N/(3*D). xs1 is N_der/(3*D) and xs2 is N*D_der/(3*D^2), with D_der = 2*Delta0_der -
    // (y0d_der + y1d_der).
    const double xs1 = divGuarded(
        0.3333333333333333 * (6.0 * (x0_der * Delta0 + x0 * Delta0_der) -
                              3.0 * (x0_der * y0d + x0 * y0d_der + x0_der * y1d + x0 * y1d_der) -
                              2.0 * (h0_der * y0d + h0 * y0d_der) - (h0_der * y1d + h0 * y1d_der) +
                              3.0 * (h0_der * Delta0 + h0 * Delta0_der)),
        "0.3333333333333333*(6.0*(x0_der*Delta0+x0*Delta0_der)-3.0*(x0_der*y0d+x0*y0d_der+x0_der*"
        "y1d+x0*y1d_der)-2.0*(h0_der*y0d+h0*y0d_der)-(h0_der*y1d+h0*y1d_der)+3.0*(h0_der*Delta0+"
        "h0*Delta0_der))",
        D, "2*Delta0-(y0d+y1d)");
    const double xs2 = divGuarded(
        0.3333333333333333 * (N * (2 * Delta0_der - (y0d_der + y1d_der))),
        "0.3333333333333333*((6.0*(x0*Delta0)-3.0*(x0*y0d+x0*y1d)-2.0*(h0*y0d)-h0*y1d+3.0*(h0*"
        "Delta0))*(2*Delta0_der-(y0d_der+y1d_der)))",
        D * D, "(2*Delta0-(y0d+y1d))^2");
    const double xstar_der = xs1 - xs2;
    const double xstar = divGuarded(0.3333333333333333 * N,
                                    "0.3333333333333333*(6.0*(x0*Delta0)-3.0*(x0*y0d+x0*y1d)-2.0*"
                                    "(h0*y0d)-h0*y1d+3.0*(h0*Delta0))",
                                    D, "2*Delta0-(y0d+y1d)");
    const double mu_der = xstar_der - x0_der;
    const double eta_der = x1_der - xstar_der;
    const double mu = xstar - x0;
    const double eta = x1 - xstar;

    const double s = xstar - x0;
    const double s_der = xstar_der - x0_der;
    const double inv1 = invGuarded(h0 * h0, "h0^2");
    const double om1 = divGuarded(6.0 * (B * s * s * (h0 * h0_der)),
                                  "6.0*((y0d+y1d-2*Delta0)*(xstar-x0)^2*(h0*h0_der))",
                                  (h0 * h0) * (h0 * h0), "(h0^2)^2");
    const double om2 = divGuarded(2.0 * (A_der * s + A * s_der),
                                  "2.0*(((-2)*y0d_der-y1d_der+3*Delta0_der)*(xstar-x0)+((-2)*y0d-"
                                  "y1d+3*Delta0)*(xstar_der-x0_der))",
                                  h0, "h0");
    const double inv2 = invGuarded(h0 * h0, "h0^2");
    // Differentiates omega = 3*B*s^2/h0^2 + 2*A*s/h0 + y0d, with s = xstar - x0, term by term. om1
    // and the inv2 term carry the h0_der parts of the two quotients.
    const double omega_der = 3 * inv1 * (B_der * s * s + 2 * B * s * s_der) - om1 + om2 -
                             2 * inv2 * A * s * h0_der + y0d_der;
    const double om3 =
        divGuarded(3.0 * (B * s * s), "3.0*((y0d+y1d-2*Delta0)*(xstar-x0)^2)", h0 * h0, "h0^2");
    const double om4 =
        divGuarded(2.0 * (A * s), "2.0*(((-2)*y0d-y1d+3*Delta0)*(xstar-x0))", h0, "h0");
    const double omega = om3 + om4 + y0d;

    // Uses the same comparison as quarterMinSlope, so it differentiates the branch actually taken.
    // absSlope gives d|v|/dv, and sign(Delta0) is held constant.
    const double aux01_der =
        0.25 * sign(Delta0) *
        (fabs(Delta0) > fabs(omega) ? absSlope(omega) * omega_der : absSlope(Delta0) * Delta0_der);
    const double aux01 = quarterMinSlope(Delta0, omega);

    bool useSingle = false;
    double aux02_der;
    double aux02;
    if (fabs(y0d - y1d) <= cubicEps) {
      aux02_der = y0d_der;
      aux02 = y0d;
      if (y1 > h0 * y0d + y0) useSingle = true;
    } else {
      const double E = 3 * (y1d + y0d - 2 * Delta0);
      const double M =
          6.0 * (Delta0 * (y1d + y0d - 1.5 * Delta0)) - y1d * y0d - y1d * y1d - y0d * y0d;
      // Quotient rule for aux02 = M/E: a = M_der/E and b = M*E_der/E^2, with E_der = 3*(y1d_der +
      // y0d_der - 2*Delta0_der).
      const double a = divGuarded(
          6.0 * (Delta0_der * (y1d + y0d - 1.5 * Delta0) +
                 Delta0 * (y1d_der + y0d_der - 1.5 * Delta0_der)) -
              (y1d_der * y0d + y1d * y0d_der) - 2.0 * (y1d * y1d_der) - 2.0 * (y0d * y0d_der),
          "6.0*(Delta0_der*(y1d+y0d-1.5*Delta0)+Delta0*(y1d_der+y0d_der-1.5*Delta0_der))-(y1d_der*"
          "y0d+y1d*y0d_der)-2.0*(y1d*y1d_der)-2.0*(y0d*y0d_der)",
          E, "3*(y1d+y0d-2*Delta0)");
      const double b = divGuarded(
          3.0 * (M * (y1d_der + y0d_der - 2 * Delta0_der)),
          "3.0*((6.0*(Delta0*(y1d+y0d-1.5*Delta0))-y1d*y0d-y1d^2-y0d^2)*(y1d_der+y0d_der-2*Delta0_"
          "der))",
          E * E, "(3*(y1d+y0d-2*Delta0))^2");
      aux02_der = a - b;
      aux02 = divGuarded(M, "6.0*(Delta0*(y1d+y0d-1.5*Delta0))-y1d*y0d-y1d^2-y0d^2", E,
                         "3*(y1d+y0d-2*Delta0)");
    }

    if (useTwoCubics(mu, eta, h0, Delta0, omega, aux01, aux02, useSingle)) {
      // c_der follows c through the same three choices, so it is the derivative of whichever
      // candidate wins.
      double c = aux01;
      double c_der = aux01_der;
      if (fabs(aux02) > fabs(c) && aux02 * Delta0 >= 0) {
        c = aux02;
        c_der = aux02_der;
      }
      if (fabs(0.1 * Delta0) > fabs(c)) {
        c = 0.1 * Delta0;
        c_der = 0.1 * Delta0_der;
      }
      const double th1 = divGuarded(y0d_der * mu + y0d * mu_der + y1d_der * eta + y1d * eta_der,
                                    "y0d_der*mu+y0d*mu_der+y1d_der*eta+y1d*eta_der", h0, "h0");
      const double th2 =
          divGuarded((y0d * mu + y1d * eta) * h0_der, "(y0d*mu+y1d*eta)*h0_der", h0 * h0, "h0^2");
      const double theta0_der = th1 - th2;
      const double theta0 = divGuarded(y0d * mu + y1d * eta, "y0d*mu+y1d*eta", h0, "h0");
      // The same nudge as in regFun3, with its derivative scaled alike.
      if (fabs(theta0 - c) < 1e-6) {
        c_der = 0.999999 * theta0_der;
        c = 0.999999 * theta0;
      }
      const double r1 =
          divGuarded(3 * (Delta0_der - c_der), "3*(Delta0_der-c_der)", theta0 - c, "theta0-c");
      const double r2 = divGuarded(3.0 * ((Delta0 - c) * (theta0_der - c_der)),
                                   "3.0*((Delta0-c)*(theta0_der-c_der))",
                                   (theta0 - c) * (theta0 - c), "(theta0-c)^2");
      // Quotient rule for rho = 3*(Delta0 - c)/(theta0 - c).
      const double rho_der = r1 - r2;
      const double rho = divGuarded(3 * (Delta0 - c), "3*(Delta0-c)", theta0 - c, "theta0-c");
      const double mu_tilde_der = rho_der * mu + rho * mu_der;
      const double eta_tilde_der = rho_der * eta + rho * eta_der;
      const double mu_tilde = rho * mu;
      const double eta_tilde = rho * eta;
      const double xi1_der = x0_der + mu_tilde_der;
      const double xi2_der = x1_der - eta_tilde_der;
      const double xi1 = x0 + mu_tilde;
      const double xi2 = x1 - eta_tilde;

      // The derivative of max(mu_tilde^2, 1e-13) is 2*mu_tilde*mu_tilde_der above the floor and 0
      // at it, hence the condition in a1_2. The same holds for eta_tilde in a2.
      const double m1 = scalarMax(mu_tilde * mu_tilde, widthSquareMin);
      const double a1_1 =
          divGuarded(y0d_der - c_der, "y0d_der-c_der", m1, "max(mu_tilde^2, 1E-13)");
      const double a1_2 = divGuarded(
          (y0d - c) *
              (mu_tilde * mu_tilde > widthSquareMin ? 2.0 * (mu_tilde * mu_tilde_der) : 0.0),
          "(y0d-c)*(if noEvent(mu_tilde^2 > 1E-13) then 2.0*(mu_tilde*mu_tilde_der) else 0.0)",
          m1 * m1, "max(mu_tilde^2, 1E-13)^2");
      const double a1_der = a1_1 - a1_2;
      const double a1 = divGuarded(y0d - c, "y0d-c", m1, "max(mu_tilde^2, 1E-13)");

      const double m2 = scalarMax(eta_tilde * eta_tilde, widthSquareMin);
      const double a2_1 =
          divGuarded(y1d_der - c_der, "y1d_der-c_der", m2, "max(eta_tilde^2, 1E-13)");
      const double a2_2 = divGuarded(
          (y1d - c) *
              (eta_tilde * eta_tilde > widthSquareMin ? 2.0 * (eta_tilde * eta_tilde_der) : 0.0),
          "(y1d-c)*(if noEvent(eta_tilde^2 > 1E-13) then 2.0*(eta_tilde*eta_tilde_der) else 0.0)",
          m2 * m2, "max(eta_tilde^2, 1E-13)^2");
      const double a2_der = a2_1 - a2_2;
      const double a2 = divGuarded(y1d - c, "y1d-c", m2, "max(eta_tilde^2, 1E-13)");

      // Derivatives of const12 and const3, with x0, x1, xi1, xi2, a1, a2 and c all varying.
      const double const12_der =
          y0_der -
          (a1_der * powInt(x0 - xi1, 3) + 3 * a1 * (x0 - xi1) * (x0 - xi1) * (x0_der - xi1_der)) *
              0.3333333333333333 -
          (c_der * x0 + c * x0_der);
      const double const3_der =
          y1_der -
          (a2_der * powInt(x1 - xi2, 3) + 3 * a2 * (x1 - xi2) * (x1 - xi2) * (x1_der - xi2_der)) *
              0.3333333333333333 -
          (c_der * x1 + c * x1_der);
      // The same piece boundaries as in regFun3.
      if (x < xi1) {
        out.y = (a1_der * powInt(x - xi1, 3) + 3 * a1 * (x - xi1) * (x - xi1) * (x_der - xi1_der)) *
                    0.3333333333333333 +
                c_der * x + c * x_der + const12_der;
      } else if (x < xi2) {
        out.y = c_der * x + c * x_der + const12_der;
      } else {
        out.y = (a2_der * powInt(x - xi2, 3) + 3 * a2 * (x - xi2) * (x - xi2) * (x_der - xi2_der)) *
                    0.3333333333333333 +
                c_der * x + c * x_der + const3_der;
      }
      // out.c carries the derivative of the straight section's slope.
      out.c = c_der;
    } else {
      singleCubic = true;
    }
  }

  if (singleCubic) {
    // y = y0 + s*y0d + s^2*A/h0 + s^3*B/h0^2 with s = x - x0.
    const double inv1 = invGuarded(h0, "h0");
    const double inv2 = invGuarded(h0 * h0, "h0^2");
    // inv1_der = -h0_der/h0^2 and inv2_der = -2*h0*h0_der/h0^4, the derivatives of 1/h0 and
    // 1/h0^2.
    const double inv1_der = -h0_der * inv2;
    const double inv2_der = -2 * h0 * h0_der * inv2 * inv2;
    const double s = x - x0;
    const double s_der = x_der - x0_der;
    // The product rule applied to each term of the expansion in the comment above.
    out.y = y0_der + s_der * y0d + s * y0d_der + (2 * s * s_der * A + s * s * A_der) * inv1 +
            s * s * A * inv1_der + (3 * s * s * s_der * B + s * s * s * B_der) * inv2 +
            s * s * s * B * inv2_der;

    const double aux01_der = (x0_der + x1_der) * 0.5;
    const double aux01 = (x0 + x1) / 2;
    const double m = aux01 - x0;
    const double m_der = aux01_der - x0_der;
    const double c1 = divGuarded(6.0 * (B * m * m * (h0 * h0_der)),
                                 "6.0*((y0d+y1d-2*Delta0)*(aux01-x0)^2*(h0*h0_der))",
                                 (h0 * h0) * (h0 * h0), "(h0^2)^2");
    const double c2 = divGuarded(2.0 * (A_der * m + A * m_der),
                                 "2.0*(((-2)*y0d_der-y1d_der+3*Delta0_der)*(aux01-x0)+((-2)*y0d-"
                                 "y1d+3*Delta0)*(aux01_der-x0_der))",
                                 h0, "h0");
    // Derivative of regFun3's midpoint slope y0d + 2*A*m/h0 + 3*B*m^2/h0^2, with m = (x1 - x0)/2
    // also varying.
    out.c = 3 * inv2 * (B_der * m * m + 2 * B * m * m_der) - c1 + c2 - 2 * inv2 * A * m * h0_der +
            y0d_der;
  }

  functionFrameLeave(&frame);
  return out;
}
