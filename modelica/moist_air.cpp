// Moist-air properties: saturation pressures, enthalpies and the inversion of
// the enthalpy to temperature and state.

#include "modelica/moist_air.h"

#include <math.h>

#include "modelica/function_frame.h"
#include "modelica/scalar_solve.h"
#include "runtime/array_operations.h"
#include "runtime/array_subscripts.h"
#include "runtime/array_values.h"
#include "runtime/guarded_math.h"
#include "runtime/matrix_algebra.h"

namespace {

// Each name goes to functionFrameEnter of its function. The guarded-math calls receive the texts
// of their operands as separate string arguments.
const char* const spliceName = "Modelica.Media.Air.MoistAir.Utilities.spliceFunction";
const char* const enthalpyOfWaterName = "Modelica.Media.Air.MoistAir.enthalpyOfWater";
const char* const liquidName = "Modelica.Media.Air.MoistAir.saturationPressureLiquid";
const char* const iceName = "Modelica.Media.Air.MoistAir.sublimationPressureIce";
const char* const saturationName = "saturationPressure_Unique3";
const char* const hTlowName = "Modelica.Media.IdealGases.Common.Functions.h_Tlow";
const char* const hpTXName = "Modelica.Media.Air.MoistAir.h_pTX";
const char* const TphXName = "Modelica.Media.Air.MoistAir.T_phX";
const char* const setStateName = "setState_phX_Unique10";

// Ratio of the molar masses of water and dry air.
const double k_mair = 0.6219647130774989;
// Enthalpy offsets of the medium's components (user-defined reference).
const double h_off_air = 25104.684;
// Both offsets are passed to h_Tlow as h_off with refChoice 3, so each is added to its own
// component's enthalpy.
const double h_off_steam = 2547494.319;
// Temperature interval and tolerance of the enthalpy inversion.
const double T_min = 190.0;
const double T_max = 647.0;
// T_min, T_max and T_tolerance are handed to the solver in T_phX, and its result is range-tested
// again against 190 and 647.
const double T_tolerance = 1e-13;

// The Wagner-Pruss vapour-pressure equation over liquid water.
const double liquidA[6] = {-7.85951783, 1.84408259,  -11.7866497,
                           22.6807411,  -15.9618719, 1.80122502};
const double liquidN[6] = {1.0, 1.5, 3.0, 3.5, 4.0, 7.5};
// The operand texts powGuarded receives, paired index by index with liquidN and liquidA.
const char* const liquidNText[6] = {"n[1]", "n[2]", "n[3]", "n[4]", "n[5]", "n[6]"};

// The sublimation-pressure equation over ice.
const double iceA[2] = {-13.928169, 34.7078238};
// Paired with iceA: iceN[0] goes with iceA[0] and iceN[1] with iceA[1].
const double iceN[2] = {-1.5, -1.25};

}  // namespace

// y rises smoothly from 0 to 1 as x/deltax goes from -1 to 1. The cut-offs at +-0.999999999 give
// exact 0 and 1 where tan(scaledX*pi/2) grows without bound. At x = 0, tan 0 = 0 and tanh 0 = 0,
// so y = 0.5 and the result is the mean of pos and neg.
double Modelica_Media_Air_MoistAir_Utilities_spliceFunction(double pos, double neg, double x,
                                                            double deltax) {
  FunctionFrame frame;
  functionFrameEnter(&frame, spliceName, 0);
  const double scaledX = divGuarded(x, "x", deltax, "deltax");
  double y;
  if (scaledX <= -0.999999999)
    y = 0;
  else if (scaledX >= 0.999999999)
    y = 1;
  else
    y = (tanh(tan(scaledX * 1.5707963267948966)) + 1) / 2;
  const double out = pos * y + (1 - y) * neg;
  functionFrameLeave(&frame);
  return out;
}

double Modelica_Media_Air_MoistAir_enthalpyOfWater(double T) {
  FunctionFrame frame;
  functionFrameEnter(&frame, enthalpyOfWaterName, 0);
  const double h = Modelica_Media_Air_MoistAir_Utilities_spliceFunction(
      4200 * (T - 273.15), 2050 * (T - 273.15) - 333000, T - 273.16, 0.1);
  functionFrameLeave(&frame);
  return h;
}

// With r1 = 1 - Tsat/Tcritical, at Tsat = Tcritical every power is 0. The exponent is then 0 and
// psat equals pcritical, 22064000 Pa.
double Modelica_Media_Air_MoistAir_saturationPressureLiquid(double Tsat) {
  FunctionFrame frame;
  functionFrameEnter(&frame, liquidName, 0);
  const double Tcritical = 647.096;
  rangeTestMin(Tcritical, 0.0, "Tcritical >= 0.0");
  const double pcritical = 22064000.0;
  rangeTestMin(pcritical, 0.0, "pcritical >= 0.0");
  const double r1 = 1 - divGuarded(Tsat, "Tsat", Tcritical, "Tcritical");
  // The powers in the order of the generated code, the last first.
  double power[6];
  for (int k = 5; k >= 0; --k) power[k] = powGuarded(r1, "r1", liquidN[k], liquidNText[k]);
  // Accumulates a[1]*r1^n[1] first, then the remaining terms in index order.
  double sum = liquidA[0] * power[0];
  for (int k = 1; k < 6; ++k) sum += liquidA[k] * power[k];
  // The sum is scaled by Tcritical/Tsat before the exponential, then multiplied by pcritical.
  const double psat =
      expGuarded(divGuarded(sum * Tcritical,
                            "(a[1]*r1^n[1]+a[2]*r1^n[2]+a[3]*r1^n[3]+a[4]*r1^n[4]+a[5]*r1^n[5]+"
                            "a[6]*r1^n[6])*Tcritical",
                            Tsat, "Tsat")) *
      pcritical;
  rangeTestMin(psat, 0.0, "psat >= 0.0");
  functionFrameLeave(&frame);
  return psat;
}

// With r1 = Tsat/Ttriple the exponent is a1*(1 - r1^-1.5) + a2*(1 - r1^-1.25). At Tsat = Ttriple
// both powers are 1, the exponent is 0 and psat equals ptriple, 611.657 Pa.
double Modelica_Media_Air_MoistAir_sublimationPressureIce(double Tsat) {
  FunctionFrame frame;
  functionFrameEnter(&frame, iceName, 0);
  const double Ttriple = 273.16;
  rangeTestMin(Ttriple, 0.0, "Ttriple >= 0.0");
  const double ptriple = 611.657;
  rangeTestMin(ptriple, 0.0, "ptriple >= 0.0");
  const double r1 = divGuarded(Tsat, "Tsat", Ttriple, "Ttriple");
  const double power2 = powGuarded(r1, "r1", iceN[1], "n[2]");
  const double power1 = powGuarded(r1, "r1", iceN[0], "n[1]");
  const double psat = expGuarded(iceA[0] - iceA[0] * power1 + iceA[1] - iceA[1] * power2) * ptriple;
  rangeTestMin(psat, 0.0, "psat >= 0.0");
  functionFrameLeave(&frame);
  return psat;
}

// Both pressures are computed for every Tsat, so the guards of both functions run even far from
// 273.16 K. With deltax 1, Tsat >= 274.16 K gives the liquid value alone and Tsat <= 272.16 K the
// ice value alone.
double saturationPressure_Unique3(double Tsat) {
  FunctionFrame frame;
  functionFrameEnter(&frame, saturationName, 0);
  const double ice = Modelica_Media_Air_MoistAir_sublimationPressureIce(Tsat);
  const double liquid = Modelica_Media_Air_MoistAir_saturationPressureLiquid(Tsat);
  const double psat =
      Modelica_Media_Air_MoistAir_Utilities_spliceFunction(liquid, ice, Tsat - 273.16, 1.0);
  rangeTestMin(psat, 0.0, "psat >= 0.0");
  rangeTestMax(psat, 100000000.0, "psat <= 100000000.0");
  functionFrameLeave(&frame);
  return psat;
}

// Evaluates R*(-a1/T + b1 + a2*ln T + a3*T + a4*T^2/2 + a5*T^3/3 + a6*T^4/4 + a7*T^5/5) in nested
// form, dividing the numerator by T once. Only alow and blow are read, never Tlimit or the upper
// tables, so the low polynomial serves any T.
double Modelica_Media_IdealGases_Common_Functions_h_Tlow(IdealGasData data, double T,
                                                         int exclEnthForm, int refChoice,
                                                         double h_off) {
  FunctionFrame frame;
  functionFrameEnter(&frame, hTlowName, 0);
  // A nonzero exclEnthForm subtracts Hf. refChoice 1 adds H0, 3 adds h_off, and any other value,
  // such as 2, adds neither.
  const double formation = exclEnthForm ? -data.Hf : 0.0;
  const double zeroAt0K = refChoice == 1 ? data.H0 : 0.0;
  const double userDefined = refChoice == 3 ? h_off : 0.0;
  const double logT = logGuarded(T, "T");
  double alow[7];
  for (int k = 0; k < 7; ++k) alow[k] = RealElement(data.alow, k + 1);
  const double blow1 = RealElement(data.blow, 1);
  const double num =
      -alow[0] + T * (blow1 + alow[1] * logT +
                      T * (1.0 * alow[2] +
                           T * (0.5 * alow[3] + T * (0.3333333333333333 * alow[4] +
                                                     T * (0.25 * alow[5] + 0.2 * alow[6] * T)))));
  const double h =
      data.R *
          divGuarded(num,
                     "( -data.alow[1])+T*(data.blow[1]+data.alow[2]*log(T)+T*(1.0*data.alow[3]+"
                     "T*(0.5*data.alow[4]+T*(0.3333333333333333*data.alow[5]+T*(0.25*"
                     "data.alow[6]+0.2*data.alow[7]*T)))))",
                     T, "T") +
      formation + zeroAt0K + userDefined;
  functionFrameLeave(&frame);
  return h;
}

// Splits the water fraction X1 into vapour up to saturation and liquid beyond it. Gas and liquid
// enthalpies are then weighted by their mass fractions.
double Modelica_Media_Air_MoistAir_h_pTX(double p, double T, RealArray X) {
  FunctionFrame frame;
  functionFrameEnter(&frame, hpTXName, 0);
  functionFramePushMark(&frame);
  const double X1 = RealElement(X, 1);

  const double p_steam_sat = saturationPressure_Unique3(T);
  rangeTestMin(p_steam_sat, 0.0, "p_steam_sat >= 0.0");

  // The floor of 1e-13 keeps the divisor positive. When p <= p_steam_sat the quotient becomes huge
  // and X_sat is clamped to 1, so all the water counts as vapour.
  double below = p - p_steam_sat;
  if (below < 1E-13) below = 1E-13;
  // Example with p = 100000 Pa, p_steam_sat = 2000 Pa, X1 = 0.02: X_sat = 2000*0.62196/98000*0.98
  // = 0.01244, X_liquid = 0.00756, X_steam = 0.01244, X_air = 0.98.
  double X_sat = divGuarded(p_steam_sat * k_mair, "p_steam_sat*0.6219647130774989", below,
                            "max(1E-13, p-p_steam_sat)") *
                 (1 - X1);
  if (X_sat >= 1.0) X_sat = 1.0;
  rangeTestMin(X_sat, 0.0, "X_sat >= 0.0");
  rangeTestMax(X_sat, 1.0, "X_sat <= 1.0");

  double X_liquid = X1 - X_sat;
  if (X_liquid <= 0.0) X_liquid = 0.0;
  rangeTestMin(X_liquid, 0.0, "X_liquid >= 0.0");
  rangeTestMax(X_liquid, 1.0, "X_liquid <= 1.0");

  // Because X_liquid is clamped at zero, X_steam equals min(X1, X_sat).
  const double X_steam = X1 - X_liquid;
  rangeTestMin(X_steam, 0.0, "X_steam >= 0.0");
  rangeTestMax(X_steam, 1.0, "X_steam <= 1.0");

  const double X_air = 1 - X1;
  rangeTestMin(X_air, 0.0, "X_air >= 0.0");
  rangeTestMax(X_air, 1.0, "X_air <= 1.0");

  const double h_air =
      Modelica_Media_IdealGases_Common_Functions_h_Tlow(idealGasAirData(), T, 1, 3, h_off_air);
  const double h_steam =
      Modelica_Media_IdealGases_Common_Functions_h_Tlow(idealGasH2OData(), T, 1, 3, h_off_steam);
  // The gas part h_steam*X_steam + h_air*X_air, formed as a scalar product of two 2-element
  // temporaries made after the frame mark.
  const double gas = RealScalarProduct(RealVectorOfScalars(2, h_steam, h_air),
                                       RealVectorOfScalars(2, X_steam, X_air));
  const double h = gas + Modelica_Media_Air_MoistAir_enthalpyOfWater(T) * X_liquid;
  functionFrameLeave(&frame);
  return h;
}

// Only X[1] is passed on, as a 1-element slice, together with the water-vapour record, the
// pressure, the interval and the tolerance constants.
double Modelica_Media_Air_MoistAir_T_phX(double p, double h, RealArray X) {
  FunctionFrame frame;
  functionFrameEnter(&frame, TphXName, 0);
  functionFramePushMark(&frame);
  const IdealGasData steam = idealGasH2OData();
  const RealArray water = RealSubscript(X, SubscriptRange, 1, 1, SubscriptEnd);
  const double T = Internal_solve_Unique11(h, T_min, T_max, p, water, steam, T_tolerance);
  rangeTestMin(T, 190.0, "T >= 190.0");
  rangeTestMax(T, 647.0, "T <= 647.0");
  functionFrameLeave(&frame);
  return T;
}

// state.X is allocated before T_phX runs and is filled only at the end, from the constructor's
// copy.
MoistAirState setState_phX_Unique10(double p, double h, RealArray X) {
  FunctionFrame frame;
  functionFrameEnter(&frame, setStateName, 0);
  functionFramePushMark(&frame);
  MoistAirState state;
  state.X = RealTemporaryVector(2);
  // The temperature before the completed fractions, as the call's arguments read.
  const double T = Modelica_Media_Air_MoistAir_T_phX(p, h, X);
  MoistAirState s;
  // A 2-element X is used as given; otherwise X is extended by 1 - sum(X), so {0.01} becomes
  // {0.01, 0.99}. Any other length gives a vector the constructor's size check rejects, e.g. 3
  // becomes 4.
  if (RealSize(X, 1) == 2) {
    s = ThermodynamicState_Unique7(p, T, X);
  } else {
    const RealArray dryAir = RealVectorOfScalars(1, 1 - RealSum(X));
    s = ThermodynamicState_Unique7(p, T, RealCat(1, 2, X, dryAir));
  }
  // These range tests repeat the constructor's on the copied fields.
  state.T = s.T;
  rangeTestMin(state.T, 190.0, "state.T >= 190.0");
  rangeTestMax(state.T, 647.0, "state.T <= 647.0");
  RealAssign(state.X, s.X);
  state.p = s.p;
  rangeTestMin(state.p, 0.0, "state.p >= 0.0");
  rangeTestMax(state.p, 100000000.0, "state.p <= 100000000.0");
  // As in the constructor, results are kept before leaving, since the returned state.X is a
  // temporary made after the mark.
  functionFrameKeepResults(&frame);
  functionFrameLeave(&frame);
  return state;
}
