// Piece 6, S34, the output level: the states against their declared bounds,
// the media's validity ranges at the states, the tank temperature in degrees
// Celsius (Y[0]) and the settings of the eight boundary components.

#include "models/toven_qiv/final_piece.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// Validates the state vector X against declared bounds and the media's validity limits, derives
// the tank temperature and publishes it in degrees Celsius through Y, then runs the composition
// check of each boundary component. All data lives in constant tables in the anonymous namespace:
// stateChecks for plain bound checks, RangeAssertion and PressureAssertion objects for the medium
// limits, and boundaryChecks for the boundary calls. outputSection reads only X and the tables,
// and writes W and Y. checkBoundary is called once per boundaryChecks row, after the temperature
// has been written. Each stateChecks row pairs a Modelica name with its X index and a bounds
// object; the table has ten rows.
const RangeCheckRow stateChecks[] = {
    {"TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T",
     cleaningChamber_volume_moist_air_medium_T, &boundsSimpleMediumT},
    {"TOVEN_QIV.cleaningChamber.volume_water.medium.T", cleaningChamber_volume_water_medium_T,
     &boundsTemperature},
    {"TOVEN_QIV.cleaningChamber.machineWall.heatCapacitor.T",
     cleaningChamber_machineWall_heatCapacitor_T, &boundsNonNegative},
    {"TOVEN_QIV.tank.machineWall.heatCapacitor.T", tank_machineWall_heatCapacitor_T,
     &boundsNonNegative},
    {"TOVEN_QIV.tank.tank.medium.T", tank_tank_medium_T, &boundsSimpleMediumT},
    {"TOVEN_QIV.tank.idealPump.volume.medium.T", tank_idealPump_volume_medium_T,
     &boundsTemperature},
    {"TOVEN_QIV.heatExchanger.pipe.mediums[1].p", heatExchanger_pipe_mediums_1_p, &boundsPressure},
    {"TOVEN_QIV.heatingRegister.pipe4.mediums[1].p", heatingRegister_pipe4_mediums_1_p,
     &boundsPressure},
    {"TOVEN_QIV.heatingRegister.pipe4.mediums[1].T", heatingRegister_pipe4_mediums_1_T,
     &boundsSimpleMediumT},
    {"TOVEN_QIV.exhaustAirSystem.fan.heatCapacity.T", exhaustAirSystem_fan_heatCapacity_T,
     &boundsNonNegative},
};

// The media's validity ranges at the states.
#define SIMPLE_AIR_T(name)                                                       \
  TVX_MEDIUM_T_CONDITION(name, "273.15", "373.15"), TVX_MEDIUM_T_MESSAGE_BEFORE, \
      TVX_MEDIUM_T_MESSAGE_AFTER("273.15", "373.15", "SimpleAir")
// Counterpart of SIMPLE_AIR_T for the liquid, with 263.15 K and 403.15 K. Each use expands to
// three initializers (condition text, text before the value, text after it) that fill the tail of
// a RangeAssertion, so its bounds in the condition and the message come from one macro body.
#define LIQUID_WATER_T(name)                                                     \
  TVX_MEDIUM_T_CONDITION(name, "263.15", "403.15"), TVX_MEDIUM_T_MESSAGE_BEFORE, \
      TVX_MEDIUM_T_MESSAGE_AFTER("263.15", "403.15", "SimpleLiquidWater")

// The two doubles are the same bounds the condition text states. For the chamber air, 300 K passes
// and 380 K fails.
const RangeAssertion chamberAirT = {
    9, 273.15, 10, 373.15, SIMPLE_AIR_T("TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T")};
// The chamber water uses the liquid limits, so 400 K still passes here although it would fail the
// air limits.
const RangeAssertion chamberWaterT = {
    29, 263.15, 30, 403.15, LIQUID_WATER_T("TOVEN_QIV.cleaningChamber.volume_water.medium.T")};
// Asserted on X[tank_tank_medium_T], which outputSection also uses for the exchanger air check and
// for the tank temperature.
const RangeAssertion tankWaterT = {31, 263.15, 32, 403.15,
                                   LIQUID_WATER_T("TOVEN_QIV.tank.tank.medium.T")};
// The pump volume's water, with the same liquid limits as the tank.
const RangeAssertion pumpWaterT = {14, 263.15, 15, 403.15,
                                   LIQUID_WATER_T("TOVEN_QIV.tank.idealPump.volume.medium.T")};
// A pressure assertion carries only the condition text and the medium name; outputSection passes
// it the pressure and a temperature at call time.
const PressureAssertion exchangerAirP = {33, "TOVEN_QIV.heatExchanger.pipe.mediums[1].p >= 0.0",
                                         "SimpleAir"};
// The heat exchanger's air is at the tank water's temperature.
const RangeAssertion exchangerAirT = {34, 273.15, 35, 373.15,
                                      SIMPLE_AIR_T("TOVEN_QIV.tank.tank.medium.T")};
// For the register pipe the temperature passed alongside is the pipe's own medium temperature,
// unlike the exchanger, which is given the tank's.
const PressureAssertion registerAirP = {
    36, "TOVEN_QIV.heatingRegister.pipe4.mediums[1].p >= 0.0", "SimpleAir"};
// Asserted on the same X slot that stateChecks already checks against boundsSimpleMediumT.
const RangeAssertion registerAirT = {
    37, 273.15, 38, 373.15, SIMPLE_AIR_T("TOVEN_QIV.heatingRegister.pipe4.mediums[1].T")};

#undef SIMPLE_AIR_T
#undef LIQUID_WATER_T

// A boundary component's medium and composition, checked by
// Modelica.Fluid.Utilities.checkBoundary.
struct BoundaryCheck {
  // First argument of the check, repeated as text in callText.
  const char* mediumName;
  // Points at substanceCount names; the arrays below have two or one entries.
  const char** substanceNames;
  int substanceCount;
  // 1 for the SimpleLiquidWater rows and 0 for the others; it is the third argument, shown as true
  // or false in callText.
  int singleState;
  // checkBoundary reads substanceCount consecutive W slots starting here.
  int w;  // the first of its mass fractions
  // The component's model name, the last argument of the check.
  const char* modelName;
  // The full call as written in the model, handed to beginCall before the call.
  const char* callText;
};

// Two names, so the moist-air rows set substanceCount to 2 and read two W slots; the other two
// arrays hold one name each.
const char* moistAirSubstances[] = {"water", "air"};
const char* simpleAirSubstances[] = {"SimpleAir"};
const char* liquidWaterSubstances[] = {"SimpleLiquidWater"};

// Every boundary defines its pressure.
const int boundaryDefinesP = 1;

// Eight rows, run in this order by outputSection. A row's fields must agree with its callText,
// since that text is what describes the call.
const BoundaryCheck boundaryChecks[] = {
    {"Moist air", moistAirSubstances, 2, 0, boundary2_X_1, "FixedBoundary",
     "Modelica.Fluid.Utilities.checkBoundary(\"Moist air\", {\"water\", \"air\"}, false, true, "
     "boundary2.X, \"FixedBoundary\")"},
    {"SimpleAir", simpleAirSubstances, 1, 0, boundary_X, "FixedBoundary",
     "Modelica.Fluid.Utilities.checkBoundary(\"SimpleAir\", {\"SimpleAir\"}, false, true, "
     "boundary.X, \"FixedBoundary\")"},
    {"SimpleAir", simpleAirSubstances, 1, 0, boundary1_X, "FixedBoundary",
     "Modelica.Fluid.Utilities.checkBoundary(\"SimpleAir\", {\"SimpleAir\"}, false, true, "
     "boundary1.X, \"FixedBoundary\")"},
    {"SimpleLiquidWater", liquidWaterSubstances, 1, 1, boundary_MediumFluid_X_in_internal,
     "MassFlowSource_T",
     "Modelica.Fluid.Utilities.checkBoundary(\"SimpleLiquidWater\", {\"SimpleLiquidWater\"}, "
     "true, true, boundary_MediumFluid.X_in_internal, \"MassFlowSource_T\")"},
    {"SimpleAir", simpleAirSubstances, 1, 0, cleaningChamber_boundary_X_in_internal,
     "Boundary_pT",
     "Modelica.Fluid.Utilities.checkBoundary(\"SimpleAir\", {\"SimpleAir\"}, false, true, "
     "TOVEN_QIV.cleaningChamber.boundary.X_in_internal, \"Boundary_pT\")"},
    {"SimpleLiquidWater", liquidWaterSubstances, 1, 1, tank_boundary_X_in_internal,
     "MassFlowSource_T",
     "Modelica.Fluid.Utilities.checkBoundary(\"SimpleLiquidWater\", {\"SimpleLiquidWater\"}, "
     "true, true, TOVEN_QIV.tank.boundary.X_in_internal, \"MassFlowSource_T\")"},
    {"Moist air", moistAirSubstances, 2, 0, exhaustAirSystem_condenser_boundary_X_1,
     "FixedBoundary",
     "Modelica.Fluid.Utilities.checkBoundary(\"Moist air\", {\"water\", \"air\"}, false, true, "
     "TOVEN_QIV.exhaustAirSystem.condenser.boundary.X, \"FixedBoundary\")"},
    {"SimpleLiquidWater", liquidWaterSubstances, 1, 1, exhaustAirSystem_condenser_boundary2_X_in_internal,
     "MassFlowSource_T",
     "Modelica.Fluid.Utilities.checkBoundary(\"SimpleLiquidWater\", {\"SimpleLiquidWater\"}, "
     "true, true, TOVEN_QIV.exhaustAirSystem.condenser.boundary2.X_in_internal, "
     "\"MassFlowSource_T\")"},
};

// Runs one boundary check. The substance names and mass fractions are wrapped as one-dimensional
// arrays of substanceCount elements, the fractions as a view into W starting at b.w.
void checkBoundary(double* W, const BoundaryCheck& b) {
  // The call text is set before the call and the marks are popped after it, so each row's call is
  // bracketed the same way.
  beginCall(b.callText);
  // boundaryDefinesP is 1 for every row, which matches the true in the fourth position of every
  // callText.
  Modelica_Fluid_Utilities_checkBoundary(
      b.mediumName, StringWrap(b.substanceNames, 1, b.substanceCount), b.singleState,
      boundaryDefinesP, RealWrap(&W[b.w], 1, b.substanceCount), b.modelName);
  PopAllMarks();
}

}  // namespace

// Order matters: the plain bound checks and the medium assertions run on X first, then the tank
// temperature is derived, and the boundary checks come last.
SectionResult outputSection(const ModelArguments* a) {
  double* W = a->W;
  const double* X = a->X;
  // The row count comes from the array size, so rows added to stateChecks are checked without
  // editing this call.
  checkRanges(X, stateChecks, sizeof stateChecks / sizeof stateChecks[0]);
  assertRange(a, X[cleaningChamber_volume_moist_air_medium_T], chamberAirT);
  assertRange(a, X[cleaningChamber_volume_water_medium_T], chamberWaterT);
  assertRange(a, X[tank_tank_medium_T], tankWaterT);
  assertRange(a, X[tank_idealPump_volume_medium_T], pumpWaterT);
  // The exchanger's air pressure is asserted with the tank's medium temperature, the same slot
  // exchangerAirT checks.
  assertPressure(a, X[heatExchanger_pipe_mediums_1_p], X[tank_tank_medium_T], exchangerAirP);
  assertRange(a, X[tank_tank_medium_T], exchangerAirT);
  assertPressure(a, X[heatingRegister_pipe4_mediums_1_p], X[heatingRegister_pipe4_mediums_1_T],
                 registerAirP);
  assertRange(a, X[heatingRegister_pipe4_mediums_1_T], registerAirT);

  // Specific enthalpy, linear in the tank temperature: zero at 273.15 K and rising 4184 per
  // kelvin. For 298.15 K it is 25 × 4184 = 104600.
  W[port_a2_h_outflow] = (X[tank_tank_medium_T] - 273.15) * 4184.0;
  checkRange(W[port_a2_h_outflow], "TOVEN_QIV.port_a2.h_outflow", boundsSpecificEnthalpy);
  // Multiplying by 0.0002390057361376673 undoes the factor of 4184, so this gives the tank medium
  // temperature back: 104600 yields 25 + 273.15 = 298.15.
  W[tank_temperature_T] = W[port_a2_h_outflow] * 0.0002390057361376673 + 273.15;
  checkRange(W[tank_temperature_T], "TOVEN_QIV.tank.temperature.T", boundsNonNegative);
  // Degrees Celsius, so 298.15 K becomes 25.
  a->Y[tankTemperatureCelsius] = W[tank_temperature_T] - 273.15;
  // The two unnamed W slots receive copies of the Celsius output and of the Kelvin temperature.
  W[871] = a->Y[tankTemperatureCelsius];
  W[870] = W[tank_temperature_T];

  // Runs after W holds the boundaries' mass fractions the rows point at.
  for (const BoundaryCheck& b : boundaryChecks) checkBoundary(W, b);
  // The only return value is sectionContinue.
  return sectionContinue;
}

}  // namespace toven
