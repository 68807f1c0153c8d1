// Modelica.Fluid.Utilities.cubicHermite_withDerivative and its derivative function

#include <math.h>

#include "modelica/fluid_utilities.h"
#include "modelica/function_frame.h"
#include "runtime/guarded_math.h"

namespace {

// Evaluates the cubic Hermite interpolant between (x1, y1) and (x2, y2) with end slopes y1d and
// y2d, giving the value and the slope at x. The derivative function pushes the input derivatives
// through the same expressions. Both map x to t = (x-x1)/h and combine the four Hermite basis
// polynomials. The end slopes are scaled by h in the value, and the y terms are divided by h in
// the slope. An interval of zero width takes its own branch in each, and every division goes
// through divGuarded with its source texts.
const char* const cubicHermiteName = "Modelica.Fluid.Utilities.cubicHermite_withDerivative";
const char* const cubicHermiteDerName = "Modelica.Fluid.Utilities.cubicHermite_withDerivative:der";

// Slope standing in for a vertical step when both abscissas coincide.
const double verticalSlope = 1e60;

}  // namespace

CubicHermiteResult Modelica_Fluid_Utilities_cubicHermite_withDerivative(double x, double x1,
                                                                        double x2, double y1,
                                                                        double y2, double y1d,
                                                                        double y2d) {
  FunctionFrame frame;
  functionFrameEnter(&frame, cubicHermiteName, 0);
  CubicHermiteResult out = {0.0, 0.0};
  const double h = x2 - x1;
  // The test is false only when h is zero of either sign or NaN, so a NaN interval also takes the
  // degenerate branch.
  if (fabs(h) > 0) {
    const double t = divGuarded(x - x1, "x-x1", h, "h");
    // t is 0 at x1 and 1 at x2. For example, t = 0.5 gives h00 = h01 = 0.5, h10 = 0.125 and h11 =
    // -0.125.
    const double aux3 = powInt(t, 3);
    const double aux2 = t * t;
    const double h00 = 2 * aux3 - 3 * aux2 + 1;
    const double h10 = aux3 - 2 * aux2 + t;
    const double h01 = -2 * aux3 + 3 * aux2;
    const double h11 = aux3 - aux2;
    // These are the derivatives of the basis with respect to t. Converting to x divides by h, so
    // the y terms are divided and the slope terms, whose h factor from the value cancels, are not.
    const double h00d = 6 * (aux2 - t);
    const double h10d = 3 * aux2 - 4 * t + 1;
    const double h01d = 6 * (t - aux2);
    const double h11d = 3 * aux2 - 2 * t;
    out.y = y1 * h00 + h * y1d * h10 + y2 * h01 + h * y2d * h11;
    const double q1 = divGuarded(y1 * h00d, "y1*h00d", h, "h");
    const double q2 = divGuarded(y2 * h01d, "y2*h01d", h, "h");
    out.dy_dx = y1d * h10d + q1 + q2 + y2d * h11d;
  } else {
    // Midpoint of the two values; for example, y1 = 2 and y2 = 4 give y = 3 and a slope of +1e60.
    out.y = (y1 + y2) / 2;
    const double rise = y2 - y1;
    out.dy_dx = (rise > 0 ? 1 : rise < 0 ? -1 : 0) * verticalSlope;
  }
  functionFrameLeave(&frame);
  return out;
}

CubicHermiteResult Modelica_Fluid_Utilities_cubicHermite_withDerivative_der(
    double x, double x1, double x2, double y1, double y2, double y1d, double y2d, double x_der,
    double x1_der, double x2_der, double y1_der, double y2_der, double y1d_der, double y2d_der) {
  FunctionFrame frame;
  functionFrameEnter(&frame, cubicHermiteDerName, 0);
  CubicHermiteResult out = {0.0, 0.0};
  const double h_der = x2_der - x1_der;
  const double h = x2 - x1;
  if (fabs(h) > 0) {
    // Quotient rule for t = (x-x1)/h: (x_der-x1_der)/h minus (x-x1)*h_der/h^2.
    const double t_a = divGuarded(x_der - x1_der, "x_der-x1_der", h, "h");
    const double t_b = divGuarded((x - x1) * h_der, "(x-x1)*h_der", h * h, "h^2");
    const double t_der = t_a - t_b;
    const double t = divGuarded(x - x1, "x-x1", h, "h");
    const double aux3_der = 3 * t * t * t_der;
    const double aux3 = powInt(t, 3);
    const double aux2_der = 2 * t * t_der;
    const double aux2 = t * t;

    // Each _der line differentiates the polynomial on the line below it by the chain rule, through
    // aux3_der and aux2_der.
    const double h00_der = 2 * aux3_der - 3 * aux2_der;
    const double h00 = 2 * aux3 - 3 * aux2 + 1;
    const double h10_der = aux3_der - 2 * aux2_der + t_der;
    const double h10 = aux3 - 2 * aux2 + t;
    const double h01_der = -2 * aux3_der + 3 * aux2_der;
    const double h01 = -2 * aux3 + 3 * aux2;
    const double h11_der = aux3_der - aux2_der;
    const double h11 = aux3 - aux2;
    const double h00d_der = 6 * (aux2_der - t_der);
    const double h00d = 6 * (aux2 - t);
    // The constant +1 of h10d drops out, so h10d_der has no such term.
    const double h10d_der = 3 * aux2_der - 4 * t_der;
    const double h10d = 3 * aux2 - 4 * t + 1;
    const double h01d_der = 6 * (t_der - aux2_der);
    const double h01d = 6 * (t - aux2);
    const double h11d_der = 3 * aux2_der - 2 * t_der;
    const double h11d = 3 * aux2 - 2 * t;

    // Product rule on each term; for example, the factor h*y1d contributes h_der*y1d + h*y1d_der.
    out.y = y1_der * h00 + y1 * h00_der + (h_der * y1d + h * y1d_der) * h10 + h * y1d * h10_der +
            y2_der * h01 + y2 * h01_der + (h_der * y2d + h * y2d_der) * h11 + h * y2d * h11_der;

    const double d1 = divGuarded(y1_der * h00d + y1 * h00d_der, "y1_der*h00d+y1*h00d_der", h, "h");
    // d2 and d4 are the parts of y1*h00d/h and y2*h01d/h that come from the change of h, by the
    // quotient rule.
    const double d2 = divGuarded(y1 * h00d * h_der, "y1*h00d*h_der", h * h, "h^2");
    const double d3 = divGuarded(y2_der * h01d + y2 * h01d_der, "y2_der*h01d+y2*h01d_der", h, "h");
    const double d4 = divGuarded(y2 * h01d * h_der, "y2*h01d*h_der", h * h, "h^2");
    out.dy_dx =
        d1 - d2 + y1d_der * h10d + y1d * h10d_der + d3 - d4 + y2d_der * h11d + y2d * h11d_der;
  } else {
    // The derivative of the midpoint value. dy_dx is set to 0 rather than differentiating the
    // ±1e60 step slope.
    out.y = (y1_der + y2_der) * 0.5;
    out.dy_dx = 0;
  }
  functionFrameLeave(&frame);
  return out;
}
