#ifndef TVX_MODELICA_IDEAL_GAS_H
#define TVX_MODELICA_IDEAL_GAS_H

// Ideal-gas data records of the moist-air medium's two components, the
// thermodynamic state record of moist air, and the gas constant of moist air.
// Names and frame: function_frame.h.
//
// A record type and its constructor bear the same name. Once the constructor
// is declared the name denotes the function, so code declares variables with
// the aliases IdealGasData and MoistAirState (or with "struct name").

#include "runtime/array_types.h"

// "Modelica.Media.IdealGases.Common.DataRecord": the ideal-gas data of one
// substance. The arrays refer to data owned elsewhere.
struct Modelica_Media_IdealGases_Common_DataRecord {
  const char* name;
  double MM;         // molar mass, kg/mol
  double Hf;         // enthalpy of formation at 298.15 K, J/kg
  double H0;         // H0(298.15 K) - H0(0 K), J/kg
  double Tlimit;     // between the low and the high polynomial, K
  RealArray alow;    // 7 low-temperature enthalpy coefficients
  RealArray blow;    // 2 low-temperature integration constants
  RealArray aupper;  // 7 high-temperature coefficients
  RealArray bupper;  // 2 high-temperature integration constants
  double R;          // specific gas constant, J/(kg K)
};
using IdealGasData = Modelica_Media_IdealGases_Common_DataRecord;

// "ThermodynamicState_Unique7": moist air at p (0..1e8 Pa) and T (190..647 K)
// with the mass fractions X = {water, dry air}.
struct ThermodynamicState_Unique7 {
  double p;
  double T;
  RealArray X;
};
using MoistAirState = ThermodynamicState_Unique7;

// The constructor: arguments in this order (not the field order), copied as
// they are; no frame and no checks.
Modelica_Media_IdealGases_Common_DataRecord Modelica_Media_IdealGases_Common_DataRecord(
    double H0, double Hf, double MM, double R, double Tlimit, RealArray aupper, RealArray alow,
    RealArray bupper, RealArray blow, const char* name);

// The constructor: X must have exactly 2 elements; p and T are range tested.
// The state's X is a copy in the temporary pool, left to the caller.
ThermodynamicState_Unique7 ThermodynamicState_Unique7(double p, double T, RealArray X);

// "gasConstant_Unique15": R of the moist air of the state, from its water
// fraction X[1].
double gasConstant_Unique15(MoistAirState state);

// The constant data of dry air (SingleGasesData.Air, also dryair) and of water
// vapour (SingleGasesData.H2O, also steam). Process-wide constant tables that
// nobody writes; built at compile time, so no thread ever builds them.
IdealGasData idealGasAirData();
IdealGasData idealGasH2OData();

#endif
