#ifndef TVX_MODELICA_FLUID_UTILITIES_H
#define TVX_MODELICA_FLUID_UTILITIES_H

// Modelica.Fluid.Utilities: the boundary check of boundary models, cubic
// Hermite interpolation and the co-monotone regularisation regFun3, with the
// derivative functions of the last two (names and frame: function_frame.h).

#include "runtime/array_types.h"

// Outputs of cubicHermite_withDerivative and of its ":der" (derivatives).
struct CubicHermiteResult {
  double y;
  double dy_dx;
};

// Outputs of regFun3 and of its ":der" (derivatives): the value and the slope
// of the straight section (the slope of the single cubic at the midpoint when
// no straight section is used).
struct RegFun3Result {
  double y;
  double c;
};

// "Modelica.Fluid.Utilities.checkBoundary": assertions for a single-state
// medium without define_p and for negative fractions; an error when the
// fractions do not sum to 1 within 1e-10.
void Modelica_Fluid_Utilities_checkBoundary(const char* mediumName, StringArray substanceNames,
                                            int singleState, int define_p, RealArray X_boundary,
                                            const char* modelName);

// "Modelica.Fluid.Utilities.cubicHermite_withDerivative": the cubic through
// (x1, y1) and (x2, y2) with slopes y1d and y2d, at x.
CubicHermiteResult Modelica_Fluid_Utilities_cubicHermite_withDerivative(double x, double x1,
                                                                        double x2, double y1,
                                                                        double y2, double y1d,
                                                                        double y2d);
// "Modelica.Fluid.Utilities.cubicHermite_withDerivative:der"
CubicHermiteResult Modelica_Fluid_Utilities_cubicHermite_withDerivative_der(
    double x, double x1, double x2, double y1, double y2, double y1d, double y2d, double x_der,
    double x1_der, double x2_der, double y1_der, double y2_der, double y1d_der, double y2d_der);

// "Modelica.Fluid.Utilities.regFun3": co-monotone, once continuously
// differentiable curve from (x0, y0) to (x1, y1) with slopes y0d and y1d.
RegFun3Result Modelica_Fluid_Utilities_regFun3(double x, double x0, double x1, double y0, double y1,
                                               double y0d, double y1d);
// "Modelica.Fluid.Utilities.regFun3:der"
RegFun3Result Modelica_Fluid_Utilities_regFun3_der(double x, double x0, double x1, double y0,
                                                   double y1, double y0d, double y1d, double x_der,
                                                   double x0_der, double x1_der, double y0_der,
                                                   double y1_der, double y0d_der, double y1d_der);

#endif
