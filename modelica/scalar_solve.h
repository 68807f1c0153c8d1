#ifndef TVX_MODELICA_SCALAR_SOLVE_H
#define TVX_MODELICA_SCALAR_SOLVE_H

// The moist-air temperature from its specific enthalpy: one nonlinear
// equation solved by Brent's method (bisection, secant and inverse quadratic
// interpolation). Names and frame: function_frame.h.

#include "modelica/ideal_gas.h"
#include "runtime/array_types.h"

// "Internal.f_nonlinear_Unique12": h_pTX(pressure, x, X); the data record is
// taken and not used.
double Internal_f_nonlinear_Unique12(double x, double pressure, RealArray X,
                                     IdealGasData f_nonlinear_data);

// "Internal.solve_Unique11": the x in [x_min, x_max] (widened by 1e-10 on both
// sides) at which f_nonlinear(x, pressure, X, data) = y_zero, to within
// x_tol. When f - y_zero has the same sign at both ends, the error "The
// arguments x_min and x_max to OneNonLinearEquation.solve(..) ..." is raised.
double Internal_solve_Unique11(double y_zero, double x_min, double x_max, double pressure,
                               RealArray X, IdealGasData f_nonlinear_data, double x_tol);

#endif
