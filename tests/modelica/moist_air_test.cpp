// Moist-air properties, the ideal-gas data and state records, the enthalpy
// inversion and string equality.

#include "modelica/moist_air.h"

#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "function_harness.h"
#include "modelica/ideal_gas.h"
#include "modelica/scalar_solve.h"
#include "modelica/string_equality.h"
#include "runtime/array_values.h"
#include "runtime/permanent_pools.h"

namespace {

// Wraps the vector's storage as a one-dimensional RealArray of its size. The vector must stay
// alive while the array is used.
RealArray vectorOf(std::vector<double>& v) {
  return RealWrap(v.data(), 1, static_cast<int>(v.size()));
}

double hAir(double T) {
  // Uses reference choices 1 and 3. As ComponentEnthalpiesAndHeatCapacities shows, these leave out
  // the formation term and add the given offset.
  return Modelica_Media_IdealGases_Common_Functions_h_Tlow(idealGasAirData(), T, 1, 3, 25104.684);
}
double hSteam(double T) {
  return Modelica_Media_IdealGases_Common_Functions_h_Tlow(idealGasH2OData(), T, 1, 3, 2547494.319);
}

// --- saturation pressure -------------------------------------------------------------

TEST(MoistAir, SaturationPressureMatchesReferenceValues) {
  MessageCapture capture;
  const struct {
    double T, p;
  } reference[] = {
      {273.16, 611.657}, {293.15, 2339.2}, {298.15, 3169.9}, {373.15, 101418}, {647.096, 22.064e6}};
  for (const auto& r : reference) {
    const ThreadState before = threadState();
    // Relative tolerance of 2e-4, e.g. ±0.47 Pa at 2339.2 Pa.
    EXPECT_NEAR(saturationPressure_Unique3(r.T), r.p, 2e-4 * r.p) << r.T;
    // Each evaluation must leave the function stack and the pools where they were.
    expectSameState(before, threadState(), "saturationPressure_Unique3");
  }
  // 263.15 K lies below the triple point, so the ice branch gives the value.
  EXPECT_NEAR(saturationPressure_Unique3(263.15), 259.9, 0.05);  // over ice
  EXPECT_EQ(Modelica_Media_Air_MoistAir_saturationPressureLiquid(647.096), 22064000.0);
  EXPECT_EQ(Modelica_Media_Air_MoistAir_sublimationPressureIce(273.16), 611.657);

  // The splice at the triple point is the mean of the two pressures; 1 K away
  // it is the one pressure alone.
  const double liquid = Modelica_Media_Air_MoistAir_saturationPressureLiquid(273.16);
  const double ice = Modelica_Media_Air_MoistAir_sublimationPressureIce(273.16);
  EXPECT_NE(liquid, ice);
  // Exactly at 273.16 K, the splice weights both pressures by one half.
  EXPECT_EQ(saturationPressure_Unique3(273.16), 0.5 * liquid + 0.5 * ice);
  EXPECT_EQ(saturationPressure_Unique3(275),
            Modelica_Media_Air_MoistAir_saturationPressureLiquid(275));
  EXPECT_EQ(saturationPressure_Unique3(270),
            Modelica_Media_Air_MoistAir_sublimationPressureIce(270));
  EXPECT_TRUE(capture.inst.log.empty());
}

TEST(MoistAir, SpliceFunction) {
  MessageCapture capture;
  // At x = 0 the splice returns the mean of the two values for any width, negative included.
  for (double d : {1e-3, 0.1, 7.0, -2.0})
    EXPECT_EQ(Modelica_Media_Air_MoistAir_Utilities_spliceFunction(1, 0, 0, d), 0.5) << d;
  // Just inside ±deltax, the blend already rounds to the end value in double precision.
  EXPECT_EQ(Modelica_Media_Air_MoistAir_Utilities_spliceFunction(3, -4, 0.999999999, 1), 3.0);
  EXPECT_EQ(Modelica_Media_Air_MoistAir_Utilities_spliceFunction(3, -4, -0.999999999, 1), -4.0);
  EXPECT_EQ(Modelica_Media_Air_MoistAir_Utilities_spliceFunction(3, -4, 50, 0.1), 3.0);
  const double inside = Modelica_Media_Air_MoistAir_Utilities_spliceFunction(3, -4, 0.5, 1);
  EXPECT_GT(inside, -4.0);
  EXPECT_LT(inside, 3.0);
}

// --- enthalpies ----------------------------------------------------------------------

TEST(MoistAir, ComponentEnthalpiesAndHeatCapacities) {
  MessageCapture capture;
  EXPECT_NEAR(hAir(273.15), 0.0, 1e-3);
  EXPECT_NEAR(hSteam(273.15), 2501014.5, 1e-3);
  const double dT = 0.01;
  // A centred difference with a step of 0.01 K gives the heat capacity, about 1005 J/(kg K) for
  // air.
  EXPECT_NEAR((hAir(300 + dT) - hAir(300 - dT)) / (2 * dT), 1005, 2);
  EXPECT_NEAR((hSteam(300 + dT) - hSteam(300 - dT)) / (2 * dT), 1864, 3);
  // The liquid branch gives 420000 at 100 K above 273.15.
  EXPECT_NEAR(Modelica_Media_Air_MoistAir_enthalpyOfWater(373.15), 420000, 1e-6);
  // Below 273.15 the ice branch applies: 2050 * -10 - 333000 = -353500.
  EXPECT_NEAR(Modelica_Media_Air_MoistAir_enthalpyOfWater(263.15), 2050 * -10.0 - 333000, 1e-6);

  // The reference choices of h_Tlow: zero at 0 K adds H0, the formation term
  // is left out only on request.
  const IdealGasData air = idealGasAirData();
  const double base = Modelica_Media_IdealGases_Common_Functions_h_Tlow(air, 300, 0, 2, 99);
  // Reference choice 1 leaves out the formation enthalpy Hf.
  EXPECT_DOUBLE_EQ(Modelica_Media_IdealGases_Common_Functions_h_Tlow(air, 300, 1, 2, 99),
                   base - air.Hf);
  // Choice 1 in the third position adds H0, and choice 3 adds the last argument.
  EXPECT_DOUBLE_EQ(Modelica_Media_IdealGases_Common_Functions_h_Tlow(air, 300, 0, 1, 99),
                   base + air.H0);
  EXPECT_DOUBLE_EQ(Modelica_Media_IdealGases_Common_Functions_h_Tlow(air, 300, 0, 3, 99),
                   base + 99);
  EXPECT_TRUE(capture.inst.log.empty());
}

TEST(MoistAir, PsychrometricPoint) {
  MessageCapture capture;
  // 25 degC, 50 % relative humidity, 101325 Pa.
  const double p = 101325, T = 298.15;
  // Vapour pressure at 50 % relative humidity.
  const double pv = 0.5 * saturationPressure_Unique3(T);
  const double x = 0.6219647130774989 * pv / (p - pv);  // kg water per kg dry air
  EXPECT_NEAR(x, 0.009883, 5e-7);
  // Mass fractions per kg of moist air, water first: x/(1+x), then 1/(1+x).
  std::vector<double> X = {x / (1 + x), 1 / (1 + x)};
  const double h = Modelica_Media_Air_MoistAir_h_pTX(p, T, vectorOf(X));
  // Multiplying by (1 + x) converts to per kg of dry air, and dividing by 1000 gives kJ.
  EXPECT_NEAR(h * (1 + x) / 1000, 50.3, 0.05);  // kJ per kg of dry air
}

TEST(MoistAir, EnthalpyOfMoistAirSplitsTheWater) {
  MessageCapture capture;
  const double p = 101325, T = 298.15;
  std::vector<double> dry = {0.0, 1.0};
  // With no water, the enthalpy is the air term alone.
  EXPECT_EQ(Modelica_Media_Air_MoistAir_h_pTX(p, T, vectorOf(dry)), 0.0 + hSteam(T) * 0 + hAir(T));

  // Above saturation the surplus is liquid at enthalpyOfWater(T).
  std::vector<double> wet = {0.05};  // only X[1] is read
  const double psat = saturationPressure_Unique3(T);
  // Saturated vapour fraction per kg of moist air. The air fraction is 1 - 0.05, read from the
  // single element.
  const double Xsat = psat * 0.6219647130774989 / (p - psat) * (1 - 0.05);
  const double expected = hSteam(T) * Xsat + hAir(T) * 0.95 +
                          Modelica_Media_Air_MoistAir_enthalpyOfWater(T) * (0.05 - Xsat);
  EXPECT_NEAR(Modelica_Media_Air_MoistAir_h_pTX(p, T, vectorOf(wet)), expected,
              1e-9 * fabs(expected));

  // At a total pressure equal to the saturation pressure the divisor is
  // 1e-13: all water is vapour.
  std::vector<double> half = {0.5, 0.5};
  EXPECT_NEAR(Modelica_Media_Air_MoistAir_h_pTX(psat, T, vectorOf(half)),
              0.5 * hSteam(T) + 0.5 * hAir(T), 1e-6);
  EXPECT_TRUE(capture.inst.log.empty());
}

// --- inversion -----------------------------------------------------------------------

TEST(MoistAir, TemperatureInvertsTheEnthalpy) {
  MessageCapture capture;
  for (double water : {0.0, 0.01, 0.05}) {
    std::vector<double> fractions = {water, 1 - water};
    const RealArray X = vectorOf(fractions);
    for (double T = 200; T <= 600; T += 12.5) {
      const double h = Modelica_Media_Air_MoistAir_h_pTX(101325, T, X);
      const ThreadState before = threadState();
      // Inverting h back to T must reproduce every temperature from 200 to 600 K within 1e-8 K.
      EXPECT_NEAR(Modelica_Media_Air_MoistAir_T_phX(101325, h, X), T, 1e-8) << water << " " << T;
      expectSameState(before, threadState(), "T_phX");
    }
  }
  EXPECT_TRUE(capture.inst.log.empty());
}

TEST(MoistAir, SolveFindsARootOnTheWidenedBound) {
  MessageCapture capture;
  std::vector<double> X = {0.01};
  // Just below the lower bound of 190, solve returns this value exactly, showing the search
  // accepts a root slightly outside x_min.
  const double a = 190 - 1e-10;
  const double y = Internal_f_nonlinear_Unique12(a, 1e5, vectorOf(X), idealGasH2OData());
  EXPECT_EQ(Internal_solve_Unique11(y, 190, 647, 1e5, vectorOf(X), idealGasH2OData(), 1e-13), a);
}

const char* const bracketText =
    "The arguments x_min and x_max to OneNonLinearEquation.solve(..)\n"
    "do not bracket the root of the single non-linear equation:\n"
    "  x_min  = 190\n  x_max  = 647\n  y_zero = 1e+07\n";

TEST(MoistAir, BracketingFailureRaisesItsText) {
  MessageCapture capture;
  // An enthalpy of 1e7 is out of reach at both bounds, so the solver raises its bracketing error.
  EXPECT_TRUE(runArmed(capture.inst.did, [](void*) {
    modelLevelCall("T_phX(...)");
    static double water[] = {0.01, 0.99};
    Modelica_Media_Air_MoistAir_T_phX(101325, 1e7, RealWrap(water, 1, 2));
  }));
  const std::vector<std::string> report = errorReport(capture.inst);
  // Five entries: the solver text, the stack header, two functions and the call text.
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[0].substr(0, strlen(bracketText)), bracketText);
  // Both function values are reported negative, so they do not have opposite signs.
  EXPECT_NE(report[0].find("  fa = f(x_min) - y_zero = -"), std::string::npos);
  EXPECT_NE(report[0].find("\n  fb = f(x_max) - y_zero = -"), std::string::npos);
  // The last 56 characters are the newline plus the 55-character closing sentence.
  EXPECT_EQ(report[0].substr(report[0].size() - 56),
            "\nfa and fb must have opposite sign which is not the case");
  EXPECT_EQ(std::vector<std::string>(report.begin() + 1, report.end()),
            (std::vector<std::string>{"The stack of functions is:", "Internal.solve_Unique11",
                                      "Modelica.Media.Air.MoistAir.T_phX", "T_phX(...)"}));
  PopAllMarks();
}

// --- state records -------------------------------------------------------------------

TEST(MoistAir, SetStateCompletesTheFractions) {
  MessageCapture capture;
  std::vector<double> one = {0.02};
  const double h = Modelica_Media_Air_MoistAir_h_pTX(2e5, 320, vectorOf(one));
  // With one fraction given, the state gets two, with air as 1 - 0.02 = 0.98.
  const MoistAirState s = setState_phX_Unique10(2e5, h, vectorOf(one));
  EXPECT_EQ(s.p, 2e5);
  EXPECT_NEAR(s.T, 320, 1e-8);
  ASSERT_EQ(s.X.ndims, 1);
  ASSERT_EQ(s.X.dims[0], 2);
  EXPECT_EQ(s.X.data[0], 0.02);
  EXPECT_EQ(s.X.data[1], 0.98);

  std::vector<double> two = {0.03, 0.97};
  // With two fractions given, both are kept unchanged.
  const MoistAirState t = setState_phX_Unique10(2e5, h, vectorOf(two));
  EXPECT_EQ(t.X.data[0], 0.03);
  EXPECT_EQ(t.X.data[1], 0.97);
  EXPECT_TRUE(capture.inst.log.empty());
  PopAllMarks();
}

TEST(MoistAir, StateRecordCopiesAndChecks) {
  MessageCapture capture;
  std::vector<double> X = {0.1, 0.9};
  const MoistAirState s = ThermodynamicState_Unique7(1e5, 300, vectorOf(X));
  // Changing the input afterwards does not reach the record, so the state holds its own copy of X.
  X[0] = 0.5;
  EXPECT_EQ(s.X.data[0], 0.1);
  EXPECT_EQ(s.X.data[1], 0.9);
  PopAllMarks();

  struct Failure {
    const char* what;
    EvaluationBody body;
    std::vector<std::string> report;
  };
  // The order of the checks matters. Pressure is reported before the bad temperature, and the size
  // check runs before both, even with p = -1.
  const Failure failures[] = {
      {"cold",
       [](void*) {
         static double x[] = {0.1, 0.9};
         ThermodynamicState_Unique7(1e5, 150, RealWrap(x, 1, 2));
       },
       {"  Value for variable, with min/max, is: 150\n  Failed condition: _out.T >= 190.0\n",
        "The stack of functions is:", "ThermodynamicState_Unique7"}},
      {"negative pressure before a bad temperature",
       [](void*) {
         static double x[] = {0.1, 0.9};
         ThermodynamicState_Unique7(-1, 1000, RealWrap(x, 1, 2));
       },
       {"  Value for variable, with min/max, is: -1\n  Failed condition: _out.p >= 0.0\n",
        "The stack of functions is:", "ThermodynamicState_Unique7"}},
      {"three fractions",
       [](void*) {
         static double x[] = {0.1, 0.2, 0.7};
         ThermodynamicState_Unique7(-1, 1000, RealWrap(x, 1, 3));
       },
       {"  Dimension check of input to function failed\n  Failed condition: size(X, 1) == 2\n",
        "The stack of functions is:", "ThermodynamicState_Unique7"}},
      {"setState with three fractions",
       [](void*) {
         static double x[] = {0.01, 0.2, 0.7};
         setState_phX_Unique10(1e5, 30000, RealWrap(x, 1, 3));
       },
       {"  Dimension check of input to function failed\n  Failed condition: size(X, 1) == 2\n",
        "The stack of functions is:", "ThermodynamicState_Unique7", "setState_phX_Unique10"}},
      {"too hot for the liquid pressure",
       [](void*) {
         static double x[] = {0.01, 0.99};
         Modelica_Media_Air_MoistAir_h_pTX(1e5, 700, RealWrap(x, 1, 2));
       },
       {"\nModel error - power: (r1) ^ (n[6]) = (-0.081756) ^ (7.5)\n",
        "The stack of functions is:", "Modelica.Media.Air.MoistAir.saturationPressureLiquid",
        "saturationPressure_Unique3", "Modelica.Media.Air.MoistAir.h_pTX"}},
  };
  for (const Failure& f : failures) {
    // One capture serves all cases, so the log is cleared before each one.
    capture.inst.log.clear();
    EXPECT_TRUE(runArmed(capture.inst.did, f.body)) << f.what;
    EXPECT_EQ(errorReport(capture.inst), f.report) << f.what;
    PopAllMarks();
  }
}

TEST(IdealGas, DataRecordTakesItsArgumentsInConstructorOrder) {
  double a7[7] = {1, 2, 3, 4, 5, 6, 7}, b2[2] = {8, 9};
  const RealArray aupper = RealWrap(a7, 1, 7), alow = RealWrap(a7 + 1, 1, 6);
  const RealArray bupper = RealWrap(b2, 1, 2), blow = RealWrap(b2 + 1, 1, 1);
  // Arguments follow the order H0, Hf, MM, R, Tlimit, the four arrays, then the name.
  const IdealGasData d =
      Modelica_Media_IdealGases_Common_DataRecord(1, 2, 3, 4, 5, aupper, alow, bupper, blow, "N");
  EXPECT_STREQ(d.name, "N");
  EXPECT_EQ(d.H0, 1);
  EXPECT_EQ(d.Hf, 2);
  EXPECT_EQ(d.MM, 3);
  EXPECT_EQ(d.R, 4);
  EXPECT_EQ(d.Tlimit, 5);
  // The record stores the array pointers as given.
  EXPECT_EQ(d.aupper.data, a7);
  EXPECT_EQ(d.alow.data, a7 + 1);
  EXPECT_EQ(d.bupper.data, b2);
  EXPECT_EQ(d.blow.data, b2 + 1);
  PopAllMarks();
}

TEST(IdealGas, GasConstantOfMoistAir) {
  MessageCapture capture;
  const struct {
    double water;
    double R;
  } cases[] = {{0, 287.0512249529787},
               {1, 461.5233290850878},
               {0.01, 0.99 * 287.0512249529787 + 0.01 * 461.5233290850878}};
  for (const auto& c : cases) {
    std::vector<double> X = {c.water, 1 - c.water};
    MoistAirState s = {1e5, 300, vectorOf(X)};
    EXPECT_NEAR(gasConstant_Unique15(s), c.R, 1e-12 * c.R) << c.water;
  }
  EXPECT_EQ(idealGasAirData().R, 287.0512249529787);
  EXPECT_EQ(idealGasH2OData().R, 461.5233290850878);
  EXPECT_STREQ(idealGasAirData().name, "Air");
  EXPECT_STREQ(idealGasH2OData().name, "H2O");
}

// The constant records are data, not built on a first call: threads that
// start at the same time all read them, and the permanent pools never move.
TEST(IdealGas, ConstantRecordsUnderConcurrentFirstUse) {
  // Records the permanent pools before the threads start, so the test can show they never move.
  const Mark permanentBefore = currentMarkNon;
  char* const textBefore = startstringmarkNon;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  const int nThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < nThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      // Spins until all threads have started, so their first uses overlap.
      while (ready.load() < nThreads) {
      }
      double X[2] = {0.25, 0.75};
      for (int k = 0; k < 200; ++k) {
        MoistAirState s = {1e5, 300, RealWrap(X, 1, 2)};
        if (gasConstant_Unique15(s) != 0.75 * 287.0512249529787 + 0.25 * 461.5233290850878) ++wrong;
        if (idealGasH2OData().alow.data[6] != -1.336933246e-12) ++wrong;
        // Releases each iteration's temporaries in this thread's own pools.
        PopAllMarks();
      }
      // Each thread frees its thread data before it exits.
      ZULReleaseThreadData();
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(samePlaces(currentMarkNon.place, permanentBefore.place));
  EXPECT_EQ(startstringmarkNon, textBefore);
}

// --- string equality -----------------------------------------------------------------

TEST(StringEquality, IsEqual) {
  const struct {
    const char *a, *b;
    int caseSensitive, equal;
  } cases[] = {{"Water", "water", 0, 1}, {"Water", "water", 1, 0}, {"Water", "Water", 1, 1},
               {"Air", "H2O", 0, 0},     {nullptr, "x", 1, 1},     {"x", nullptr, 0, 1},
               {"", "", 1, 1},           {"ab", "abc", 0, 0}};
  // isEqual must not touch the function stack or the pools.
  const ThreadState before = threadState();
  for (const auto& c : cases)
    EXPECT_EQ(Modelica_Utilities_Strings_isEqual(c.a, c.b, c.caseSensitive), c.equal)
        << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null") << " " << c.caseSensitive;
  expectSameState(before, threadState(), "isEqual");
}

}  // namespace
