// The command-line importer simulating Pendra_Mass.fmu from the archive, as
// README's first command does: Model Exchange with CVODE or the fixed-step
// scheme and Co-Simulation agree with each other and with the damped
// oscillator under a constant force f = 2, also when an input schedule
// switches or ramps the force; what it cannot use it refuses with a reason.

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

// The columns of a CSV by their header names; "time" among them.
using Columns = std::map<std::string, std::vector<double>>;

Columns readCsv(const std::string& path) {
  Columns columns;
  std::istringstream lines(readText(path));
  std::string line;
  std::vector<std::string> names;
  if (std::getline(lines, line)) {
    std::stringstream header(line);
    std::string name;
    while (std::getline(header, name, ',')) names.push_back(name);
  }
  while (std::getline(lines, line)) {
    std::stringstream cells(line);
    std::string cell;
    for (size_t i = 0; i < names.size() && std::getline(cells, cell, ','); ++i)
      columns[names[i]].push_back(std::stod(cell));
  }
  return columns;
}

// Runs fmu_sim on the archive with the given options; the CSV's columns.
Columns simulate(const TempFolder& temp, const std::string& tag, const std::vector<std::string>& options) {
  const std::string csv = temp.path + "/" + tag + ".csv", log = temp.path + "/" + tag + ".log";
  std::vector<std::string> argv = {simulatorPath(), "--stop", "10", "--interval", "0.01", "--var", "massPosition",
                                   "--var", "f", "--out", csv};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(archivePath());
  EXPECT_EQ(runProgram(argv, log), 0) << readText(log);
  Columns columns = readCsv(csv);
  EXPECT_EQ(columns["time"].size(), 1001u) << tag;
  EXPECT_EQ(columns["massPosition"].size(), 1001u) << tag;
  return columns;
}

// The value of a column at t: output points are k * 0.01.
double at(const Columns& c, const std::string& name, double t) {
  const std::vector<double>& times = c.at("time");
  const size_t k = static_cast<size_t>(std::lround(t / 0.01));
  EXPECT_TRUE(k < times.size() && std::fabs(times[k] - t) < 1e-9) << "no sample at " << t;
  return k < times.size() ? c.at(name)[k] : NAN;
}

double largestDifference(const Columns& a, const Columns& b, const std::string& name) {
  double largest = 0.0;
  for (size_t i = 0; i < a.at(name).size() && i < b.at(name).size(); ++i)
    largest = std::max(largest, std::fabs(a.at(name)[i] - b.at(name)[i]));
  return largest;
}

TEST(FmuCommandLine, ModelExchangeAndCoSimulationFollowTheOscillator) {
  TempFolder temp;
  const auto cvode = simulate(temp, "cvode", {"--set", "f=2"});
  const auto cvodeTight = simulate(temp, "cvode_tight", {"--set", "f=2", "--tolerance", "1e-8"});
  const auto rk4 = simulate(temp, "rk4", {"--set", "f=2", "--solver", "rk4"});
  const auto cs = simulate(temp, "cs", {"--set", "f=2", "--cosim"});
  const auto csTight = simulate(temp, "cs_tight", {"--set", "f=2", "--cosim", "--tolerance", "1e-8"});
  for (const auto& p : kOscillator) {
    SCOPED_TRACE(p.first);
    // Fixed-step fourth-order Runge-Kutta with step 1e-3.
    EXPECT_NEAR(at(rk4, "massPosition", p.first), p.second, 1e-8);
    // CVODE and the library's integrator at their default tolerance, and at 1e-8.
    EXPECT_NEAR(at(cvode, "massPosition", p.first), p.second, 1e-3);
    EXPECT_NEAR(at(cs, "massPosition", p.first), p.second, 1e-3);
    EXPECT_NEAR(at(cvodeTight, "massPosition", p.first), p.second, 1e-6);
    EXPECT_NEAR(at(csTight, "massPosition", p.first), p.second, 1e-6);
  }
  // Model Exchange with CVODE and Co-Simulation agree at every output point.
  EXPECT_LT(largestDifference(cvodeTight, csTight, "massPosition"), 2e-6);
  EXPECT_LT(largestDifference(cvodeTight, rk4, "massPosition"), 2e-6);
}

// The force switched on at t = 2 by a schedule: from then on the oscillator
// from rest, shifted by 2 s, in every integrator; the recorded force is the
// schedule's, the new value already at the switching point.
TEST(FmuCommandLine, ConstantScheduleSwitchesTheForce) {
  TempFolder temp;
  const std::string schedule = temp.path + "/switch.csv";
  std::ofstream(schedule) << "# the force on at 2 s\ntime,f\n0,0\n2,2\n";
  const std::vector<std::vector<std::string>> runs = {
      {"--tolerance", "1e-8"}, {"--solver", "rk4"}, {"--cosim", "--tolerance", "1e-8"}};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i][0]);
    std::vector<std::string> all = {"--input", schedule};
    all.insert(all.end(), runs[i].begin(), runs[i].end());
    const auto run = simulate(temp, "run" + std::to_string(i), all);
    EXPECT_EQ(at(run, "massPosition", 1.99), 0.0);
    EXPECT_EQ(at(run, "f", 1.99), 0.0);
    EXPECT_EQ(at(run, "f", 2.0), 2.0);
    EXPECT_EQ(at(run, "f", 10.0), 2.0);
    for (const auto& p : kOscillator) {
      if (p.first <= 8.0) {
        EXPECT_NEAR(at(run, "massPosition", 2.0 + p.first), p.second, 1e-6) << p.first;
      }
    }
  }
}

// A ramp of the force from 1 s to 3 s and a jump down at 6 s: the
// integrators agree with each other and play the ramp exactly.
TEST(FmuCommandLine, LinearScheduleRampsTheForce) {
  TempFolder temp;
  const std::string schedule = temp.path + "/ramp.csv";
  std::ofstream(schedule) << "time,f\n1,0\n3,2\n6,2\n6,-1\n";
  const auto cvode = simulate(temp, "cvode", {"--input", schedule, "--interpolation", "linear", "--tolerance", "1e-8"});
  const auto rk4 = simulate(temp, "rk4", {"--input", schedule, "--interpolation", "linear", "--solver", "rk4"});
  const auto cs =
      simulate(temp, "cs", {"--input", schedule, "--interpolation", "linear", "--cosim", "--tolerance", "1e-8"});
  for (const Columns* run : {&cvode, &rk4, &cs}) {
    EXPECT_EQ(at(*run, "f", 0.5), 0.0);
    EXPECT_NEAR(at(*run, "f", 2.5), 1.5, 1e-12);
    EXPECT_EQ(at(*run, "f", 5.0), 2.0);
    EXPECT_EQ(at(*run, "f", 6.0), -1.0);
  }
  EXPECT_LT(largestDifference(cvode, rk4, "massPosition"), 2e-6);
  EXPECT_LT(largestDifference(cvode, cs, "massPosition"), 2e-6);
  EXPECT_GT(at(cvode, "massPosition", 5.0), 0.1);
}

TEST(FmuCommandLine, RefusesWhatItCannotUse) {
  TempFolder temp;
  const std::string damaged = temp.path + "/damaged.fmu";
  std::ofstream(damaged) << "not a zip archive";
  const std::string unknownInput = temp.path + "/unknown.csv", output = temp.path + "/output.csv",
                    shortRow = temp.path + "/short.csv";
  std::ofstream(unknownInput) << "time,g\n0,1\n";
  std::ofstream(output) << "time,massPosition\n0,1\n";
  std::ofstream(shortRow) << "time,f,positionReference\n0,1,0\n5,2\n";
  const struct Case {
    const char* what;
    std::vector<std::string> argv;
    int status;
    std::string message;
  } cases[] = {
      {"unknown name", {"--var", "noSuchVariable", archivePath()}, 2,
       "the model description has no Real variable \"noSuchVariable\""},
      {"name without an archive", {"--guid", "g", "--var", "massPosition", buildDir() + "/lib/Pendra_Mass.so"}, 2,
       "variable names need an .fmu"},
      {"damaged archive", {damaged}, 1, "is not a usable zip archive"},
      {"wrong GUID", {"--guid", "{00000000-0000-0000-0000-000000000000}", archivePath()}, 1, "Invalid GUID"},
      {"unknown solver", {"--solver", "euler", archivePath()}, 2, "bad value for --solver: euler"},
      {"unknown interpolation", {"--interpolation", "cubic", archivePath()}, 2,
       "bad value for --interpolation: cubic"},
      {"schedule of an unknown input", {"--input", unknownInput, archivePath()}, 2,
       "fmu_sim: " + unknownInput + ": the model description has no Real variable \"g\""},
      {"schedule of an output", {"--input", output, archivePath()}, 2,
       "fmu_sim: " + output + ": \"massPosition\" is not an input of the model"},
      {"schedule with a short row", {"--input", shortRow, archivePath()}, 2,
       "fmu_sim: " + shortRow + ":3: 3 fields expected, 2 found"},
      {"missing schedule", {"--input", temp.path + "/none.csv", archivePath()}, 2,
       "fmu_sim: " + temp.path + "/none.csv: cannot read: No such file or directory"},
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
