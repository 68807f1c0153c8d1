#ifndef TVX_RUNTIME_SMOOTH_STEP_H
#define TVX_RUNTIME_SMOOTH_STEP_H

// A smooth step from 0 (x <= -d) to 1 (x >= d), and derivatives of it and of
// the transition l * a + (1 - l) * b with l = smoothStep(x, d). A negative d
// mirrors x.

double smoothStep(double x, double d);
double smoothStepDer(double x, double d, double dx, double dd);
double smoothTransitionDer(double a, double b, double x, double d, double da, double db,
                           double dx, double dd);

#endif
