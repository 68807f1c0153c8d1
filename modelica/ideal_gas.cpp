// Ideal-gas data of dry air and water vapour, the moist-air state record and
// the gas constant of moist air.

#include "modelica/ideal_gas.h"

#include "modelica/function_frame.h"
#include "runtime/array_values.h"

namespace {

// These names are the ones handed to functionFrameEnter by the two functions that open a frame;
// the data-record constructor and the two data functions open none.
const char* const thermodynamicStateName = "ThermodynamicState_Unique7";
const char* const gasConstantName = "gasConstant_Unique15";

// The tables below are never written: they are reached through array values,
// whose data pointers are not const.
int sevenElements[1] = {7};
// Each table gets a one-element dims array holding its length: 7 for the a coefficients and 2 for
// the b constants. All tables of one length share that array.
int twoElements[1] = {2};

double airAlow[7] = {10099.5016,     -196.827561,     5.00915511,    -0.00576101373,
                     1.06685993e-05, -7.94029797e-09, 2.18523191e-12};
double airBlow[2] = {-176.796731, -3.921504225};
double airAupper[7] = {241521.443,     -1257.8746,      5.14455867,    -0.000213854179,
                       7.06522784e-08, -1.07148349e-11, 6.57780015e-16};
double airBupper[2] = {6462.26319, -8.147411905};

double h2oAlow[7] = {-39479.6083,     575.573102,     0.931782653,     0.00722271286,
                     -7.34255737e-06, 4.95504349e-09, -1.336933246e-12};
double h2oBlow[2] = {-33039.7431, 17.24205775};
double h2oAupper[7] = {1034972.096,    -2412.698562,           4.64611078,
                       0.002291998307, -6.836830479999999e-07, 9.426468930000001e-11,
                       -4.82238053e-15};
double h2oBupper[2] = {-13842.86509, -7.97814851};

// Specific gas constants, J/(kg K).
const double airR = 287.0512249529787;
const double h2oR = 461.5233290850878;

// Wraps a static table as a 1-D array without copying. The result points at data and dims, so
// every record built from it refers to the same storage.
RealArray vector(double* data, int* dims) {
  RealArray a;
  a.ndims = 1;
  a.dims = dims;
  a.data = data;
  return a;
}

}  // namespace

// Copies each argument into its field, with no checks. The parameter order (H0, Hf, MM, R, Tlimit,
// aupper, alow, bupper, blow, name) differs from the field order, so callers must follow the
// parameter list, as both data functions do.
IdealGasData Modelica_Media_IdealGases_Common_DataRecord(double H0, double Hf, double MM, double R,
                                                         double Tlimit, RealArray aupper,
                                                         RealArray alow, RealArray bupper,
                                                         RealArray blow, const char* name) {
  IdealGasData d;
  d.name = name;
  d.MM = MM;
  d.Hf = Hf;
  d.H0 = H0;
  d.Tlimit = Tlimit;
  d.alow = alow;
  d.blow = blow;
  d.aupper = aupper;
  d.bupper = bupper;
  d.R = R;
  return d;
}

// Builds the record anew on each call from the static tables, with Tlimit 1000 K. The a arrays
// carry 7 elements and the b arrays 2.
IdealGasData idealGasAirData() {
  return Modelica_Media_IdealGases_Common_DataRecord(
      298609.6803431054, -4333.833858403446, 0.0289651159, airR, 1000.0,
      vector(airAupper, sevenElements), vector(airAlow, sevenElements),
      vector(airBupper, twoElements), vector(airBlow, twoElements), "Air");
}

IdealGasData idealGasH2OData() {
  return Modelica_Media_IdealGases_Common_DataRecord(
      549760.6476280135, -13423382.81725291, 0.01801528, h2oR, 1000.0,
      vector(h2oAupper, sevenElements), vector(h2oAlow, sevenElements),
      vector(h2oBupper, twoElements), vector(h2oBlow, twoElements), "H2O");
}

// The size check runs before the mark is pushed, so only a 2-element X reaches the copy. p must
// lie in 0..1e8 and T in 190..647. X is copied into a fresh 2-element temporary, not aliased.
MoistAirState ThermodynamicState_Unique7(double p, double T, RealArray X) {
  FunctionFrame frame;
  functionFrameEnter(&frame, thermodynamicStateName, 0);
  functionInputSizeCheck(X.ndims == 1 && X.dims[0] == 2, "size(X, 1) == 2");
  functionFramePushMark(&frame);
  MoistAirState out;
  out.p = p;
  rangeTestMin(out.p, 0.0, "_out.p >= 0.0");
  rangeTestMax(out.p, 100000000.0, "_out.p <= 100000000.0");
  out.T = T;
  rangeTestMin(out.T, 190.0, "_out.T >= 190.0");
  rangeTestMax(out.T, 647.0, "_out.T <= 647.0");
  out.X = RealTemporaryVector(2);
  RealAssign(out.X, X);
  // Called after the copy and before leaving, so the temporary X made after the mark is among the
  // results kept for the caller.
  functionFrameKeepResults(&frame);
  functionFrameLeave(&frame);
  return out;
}

// Reads only X[1], the water fraction (1-based), and mixes the two specific gas constants by mass
// fraction, taking dry air as 1 - X[1] rather than reading X[2]. For X[1] = 0.01: R =
// 0.99*287.0512 + 0.01*461.5233 = 288.796 J/(kg K).
double gasConstant_Unique15(MoistAirState state) {
  FunctionFrame frame;
  functionFrameEnter(&frame, gasConstantName, 0);
  // dryair and steam are the constant records of dry air and water vapour.
  const double water = RealElement(state.X, 1);
  const double R = (1 - water) * airR + water * h2oR;
  functionFrameLeave(&frame);
  return R;
}
