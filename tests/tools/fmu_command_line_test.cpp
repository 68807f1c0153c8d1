// The command-line importer simulating Pendra_Mass.fmu from the archive, as
// README's first command does: Model Exchange and Co-Simulation agree with
// each other and with the damped oscillator under a constant force f = 2.

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "support/fmu_fixture.h"

namespace fmu_test {
namespace {

// massPosition of the damped oscillator under f = 2, from rest.
const std::map<double, double> kOscillator = {{0.5, 0.1038839116406739},
                                              {1.0, 0.2804815470740718},
                                              {2.0, 0.2453161509848812},
                                              {5.0, 0.1998482849096874},
                                              {10.0, 0.2164070529216282}};

// massPosition by time from a CSV of columns time, massPosition.
std::map<double, double> readColumn(const std::string& path) {
  std::map<double, double> values;
  std::istringstream lines(readText(path));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time,massPosition");
  while (std::getline(lines, line)) {
    size_t comma = line.find(',');
    values[std::stod(line.substr(0, comma))] = std::stod(line.substr(comma + 1));
  }
  return values;
}

// Runs fmu_sim on the archive with extra options; the CSV's massPosition.
std::map<double, double> simulate(const TempFolder& temp, const std::string& tag,
                                  const std::vector<std::string>& options) {
  const std::string csv = temp.path + "/" + tag + ".csv", log = temp.path + "/" + tag + ".log";
  std::vector<std::string> argv = {simulatorPath(), "--stop", "10", "--interval", "0.01", "--set", "f=2",
                                   "--var", "massPosition", "--out", csv};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(archivePath());
  EXPECT_EQ(runProgram(argv, log), 0) << readText(log);
  return readColumn(csv);
}

double at(const std::map<double, double>& values, double t) {
  // Output points are k * 0.01 computed by the importer: nearest sample.
  auto it = values.lower_bound(t - 1e-9);
  EXPECT_TRUE(it != values.end() && std::fabs(it->first - t) < 1e-9) << "no sample at " << t;
  return it != values.end() ? it->second : NAN;
}

TEST(FmuCommandLine, ModelExchangeAndCoSimulationFollowTheOscillator) {
  if (!description().coSimulation.present) GTEST_SKIP() << "the archive announces no Co-Simulation";
  TempFolder temp;
  const auto me = simulate(temp, "me", {});
  const auto cs = simulate(temp, "cs", {"--cosim"});
  const auto csTight = simulate(temp, "cs_tight", {"--cosim", "--tolerance", "1e-8"});
  ASSERT_EQ(me.size(), 1001u);
  ASSERT_EQ(cs.size(), 1001u);
  for (const auto& p : kOscillator) {
    SCOPED_TRACE(p.first);
    // Fixed-step fourth-order Runge-Kutta with step 1e-3.
    EXPECT_NEAR(at(me, p.first), p.second, 1e-9);
    // The library's integrator at its default tolerance, and at 1e-8.
    EXPECT_NEAR(at(cs, p.first), p.second, 1e-3);
    EXPECT_NEAR(at(csTight, p.first), p.second, 1e-6);
  }
  double largest = 0.0;
  for (const auto& p : me) largest = std::max(largest, std::fabs(p.second - at(csTight, p.first)));
  EXPECT_LT(largest, 1e-6);
}

TEST(FmuCommandLine, RefusesWhatItCannotUse) {
  TempFolder temp;
  const std::string damaged = temp.path + "/damaged.fmu";
  std::ofstream(damaged) << "not a zip archive";
  const struct Case {
    const char* what;
    std::vector<std::string> argv;
    int status;
    const char* message;
  } cases[] = {
      {"unknown name", {"--var", "noSuchVariable", archivePath()}, 2,
       "the model description has no Real variable \"noSuchVariable\""},
      {"name without an archive", {"--guid", "g", "--var", "massPosition", buildDir() + "/lib/Pendra_Mass.so"}, 2,
       "variable names need an .fmu"},
      {"damaged archive", {damaged}, 1, "is not a usable zip archive"},
      {"wrong GUID", {"--guid", "{00000000-0000-0000-0000-000000000000}", archivePath()}, 1, "Invalid GUID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {simulatorPath()};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const std::string log = temp.path + "/out.log";
    EXPECT_EQ(runProgram(argv, log), c.status);
    EXPECT_NE(readText(log).find(c.message), std::string::npos) << readText(log);
  }
}

}  // namespace
}  // namespace fmu_test
