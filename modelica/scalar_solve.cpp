// Brent's method for the temperature of moist air from its enthalpy.

#include "modelica/scalar_solve.h"

#include <math.h>

#include "modelica/function_frame.h"
#include "modelica/moist_air.h"
#include "runtime/guarded_math.h"
#include "runtime/modelica_utilities.h"
#include "runtime/string_conversion.h"

namespace {

// Names passed to functionFrameEnter, one for each of the two functions defined below.
const char* const fNonlinearName = "Internal.f_nonlinear_Unique12";
const char* const solveName = "Internal.solve_Unique11";

// Relative machine precision in the tolerance of the iteration.
const double eps = 1e-15;
// Widening of the interval, so that a root exactly on a bound is bracketed.
const double x_eps = 1e-10;

const char* realText(double x) { return RealToStringDefault(x, 1, 0); }

// Joins the parts from left to right, each StringConcatenate result feeding the next, then hands
// the whole text to ModelicaError. The part count comes from the array size.
void raiseNoBracket(double a, double b, double y_zero, double fa, double fb) {
  const char* const parts[] = {
      "The arguments x_min and x_max to OneNonLinearEquation.solve(..)\n"
      "do not bracket the root of the single non-linear equation:\n  x_min  = ",
      realText(a),
      "\n",
      "  x_max  = ",
      realText(b),
      "\n",
      "  y_zero = ",
      realText(y_zero),
      "\n",
      "  fa = f(x_min) - y_zero = ",
      realText(fa),
      "\n",
      "  fb = f(x_max) - y_zero = ",
      realText(fb),
      "\n",
      "fa and fb must have opposite sign which is not the case"};
  const char* message = parts[0];
  for (size_t k = 1; k < sizeof parts / sizeof parts[0]; ++k)
    message = StringConcatenate(message, parts[k]);
  ModelicaError(message);
}

}  // namespace

// Evaluates h_pTX with x in its second argument slot, between entering the frame with a pushed
// mark and leaving it; the data record is cast to void and ignored.
double Internal_f_nonlinear_Unique12(double x, double pressure, RealArray X,
                                     IdealGasData f_nonlinear_data) {
  (void)f_nonlinear_data;
  FunctionFrame frame;
  functionFrameEnter(&frame, fNonlinearName, 0);
  functionFramePushMark(&frame);
  const double y = Modelica_Media_Air_MoistAir_h_pTX(pressure, x, X);
  functionFrameLeave(&frame);
  return y;
}

double Internal_solve_Unique11(double y_zero, double x_min, double x_max, double pressure,
                               RealArray X, IdealGasData f_nonlinear_data, double x_tol) {
  FunctionFrame frame;
  functionFrameEnter(&frame, solveName, frameKeepsStringMark);
  functionFramePushMark(&frame);

  // Example: x_min = 280 and x_max = 320 give a = 280 - 1e-10 and b = 320 + 1e-10.
  double a = x_min - x_eps;
  double fa = Internal_f_nonlinear_Unique12(a, pressure, X, f_nonlinear_data) - y_zero;
  double b = x_max + x_eps;
  double fb = Internal_f_nonlinear_Unique12(b, pressure, X, f_nonlinear_data) - y_zero;
  // A zero at either end passes, since 0 is neither above nor below zero; only strictly matching
  // signs are rejected.
  if ((fa > 0 && fb > 0) || (fa < 0 && fb < 0)) {
    raiseNoBracket(a, b, y_zero, fa, fb);
    functionFrameLeave(&frame);
    return b;  // only when no evaluation takes the error
  }

  // b is the best estimate, a the previous one and c the contrapoint, with fb and fc of opposite
  // sign. e and d hold the last two step lengths and start at the full width.
  double c = a, fc = fa;
  double e = b - a, d = e;
  double x_zero;
  for (;;) {
    // Swaps b and c so that b has the smaller residual, and sets a to the old b.
    if (fabs(fc) < fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    // Example: b = 300 adds 2e-15 * 300 = 6e-13 to x_tol.
    const double tol = 2 * eps * fabs(b) + x_tol;
    const double m = (c - b) / 2;
    // Stops when the half-width to the contrapoint is within tol or the residual is exactly zero,
    // and returns b rather than the midpoint.
    if (fabs(m) <= tol || fb == 0.0) {
      x_zero = b;
      break;
    }
    // Bisects when the step before was already below tol or the last step did not shrink the
    // residual.
    if (fabs(e) < tol || fabs(fa) <= fabs(fb)) {
      e = m;
      d = e;
    } else {
      double s = divGuarded(fb, "fb", fa, "fa");
      double p, q;
      // With only two distinct points a secant step is used; with three, inverse quadratic
      // interpolation.
      if (a == c) {
        p = 2 * m * s;
        q = 1 - s;
      } else {
        q = divGuarded(fa, "fa", fc, "fc");
        const double r = divGuarded(fb, "fb", fc, "fc");
        p = s * (2 * m * q * (q - r) - (b - a) * (r - 1));
        q = (q - 1) * (r - 1) * (s - 1);
      }
      if (p > 0)
        q = -q;
      else
        p = -p;
      s = e;
      e = d;
      // The interpolated step p/q is kept only when it stays short of three quarters of the way to
      // c and under half the step before last (s); otherwise the code bisects.
      if (2 * p < 3 * m * q - fabs(tol * q) && p < fabs(0.5 * s * q)) {
        d = divGuarded(p, "p", q, "q");
      } else {
        e = m;
        d = e;
      }
    }
    a = b;
    fa = fb;
    // A step no longer than tol is replaced by tol toward c: with d = 1e-14, tol = 1e-12 and m >
    // 0, b moves by 1e-12.
    b = b + (fabs(d) > tol ? d : m > 0 ? tol : -tol);
    fb = Internal_f_nonlinear_Unique12(b, pressure, X, f_nonlinear_data) - y_zero;
    // When the new b lies on c's side, c becomes the old b, whose residual had the other sign, and
    // the step memory resets to the new width.
    if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
      c = a;
      fc = fa;
      e = b - a;
      d = e;
    }
  }
  functionFrameLeave(&frame);
  return x_zero;
}
