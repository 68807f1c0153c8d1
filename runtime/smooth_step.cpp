/*
 * Maps x in (-d, d) through tan and tanh onto (0, 1), with derivatives by the chain rule; d = 0
 * makes a hard step at zero.
 */
#include "runtime/smooth_step.h"

#include <math.h>

namespace {

double halfPi() { return asin(1.0); }

}  // namespace

double smoothStep(double x, double d) {
  if (d < 0) {
    x = -x;
    d = -d;
  }
  if (x <= -d) return 0;
  if (x >= d) return 1;
  return (tanh(tan(x / d * halfPi())) + 1) / 2;
}

double smoothStepDer(double x, double d, double dx, double dd) {
  if (d < 0) {
    x = -x;
    d = -d;
    dx = -dx;
    dd = -dd;
  }
  if (x <= -d || x >= d) return 0;
  double h = halfPi();
  double r = x / d;
  double y = r * h;
  double c = cosh(tan(y)) * cos(y);
  return ((dx - r * dd) * h / (2 * d)) / (c * c);
}

double smoothTransitionDer(double a, double b, double x, double d, double da, double db,
                           double dx, double dd) {
  double l = smoothStep(x, d);
  double m = (l > 0 && l < 1) ? smoothStepDer(x, d, dx, dd) * (a - b) : 0;
  // Weights of 0 or 1 drop the unused derivative, so an infinite one there cannot turn the result
  // into NaN.
  return l * (l > 0 ? da : 0) + (1 - l) * (l < 1 ? db : 0) + m;
}
