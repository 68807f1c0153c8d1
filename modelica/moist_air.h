#ifndef TVX_MODELICA_MOIST_AIR_H
#define TVX_MODELICA_MOIST_AIR_H

// Properties of moist air (Modelica.Media.Air.MoistAir): saturation pressure
// of water over liquid and ice and their blend, the enthalpy of liquid water
// or ice, the ideal-gas enthalpy of one component, the specific enthalpy of
// moist air and its inversion to temperature and state. X holds mass
// fractions, water first. Names and frame: function_frame.h.

#include "modelica/ideal_gas.h"
#include "runtime/array_types.h"

// "Modelica.Media.Air.MoistAir.Utilities.spliceFunction": pos for
// x/deltax >= 0.999999999, neg for <= -0.999999999, a smooth blend between.
double Modelica_Media_Air_MoistAir_Utilities_spliceFunction(double pos, double neg, double x,
                                                            double deltax);
// "Modelica.Media.Air.MoistAir.enthalpyOfWater": J/kg of liquid water above
// the triple point, of ice below, blended over +-0.1 K.
double Modelica_Media_Air_MoistAir_enthalpyOfWater(double T);
// "Modelica.Media.Air.MoistAir.saturationPressureLiquid": Pa, up to the
// critical temperature 647.096 K.
double Modelica_Media_Air_MoistAir_saturationPressureLiquid(double Tsat);
// "Modelica.Media.Air.MoistAir.sublimationPressureIce": Pa.
double Modelica_Media_Air_MoistAir_sublimationPressureIce(double Tsat);
// "saturationPressure_Unique3": the liquid and ice pressures blended over
// +-1 K around the triple point 273.16 K.
double saturationPressure_Unique3(double Tsat);
// "Modelica.Media.IdealGases.Common.Functions.h_Tlow": J/kg of one ideal gas
// from its low-temperature coefficients. refChoice: 1 zero at 0 K, 2 zero at
// 25 degC, 3 user defined (h_off).
double Modelica_Media_IdealGases_Common_Functions_h_Tlow(IdealGasData data, double T,
                                                         int exclEnthForm, int refChoice,
                                                         double h_off);
// "Modelica.Media.Air.MoistAir.h_pTX": J/kg of moist air; water beyond
// saturation counts as liquid (or ice). Only X[1] is read.
double Modelica_Media_Air_MoistAir_h_pTX(double p, double T, RealArray X);
// "Modelica.Media.Air.MoistAir.T_phX": the temperature in 190..647 K at which
// h_pTX(p, T, X) = h.
double Modelica_Media_Air_MoistAir_T_phX(double p, double h, RealArray X);
// "setState_phX_Unique10": the state {p, T_phX(p, h, X), X}; a X without its
// dry-air fraction is completed with 1 - sum(X). The state's X is left to the
// caller in the temporary pool.
MoistAirState setState_phX_Unique10(double p, double h, RealArray X);

#endif
