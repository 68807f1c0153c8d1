// Model Exchange runs of Pendra_Mass as an importer drives them: the damped
// oscillator under a constant force, reset and rerun, several instances, and
// the command-line simulator.

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_harness.h"

namespace e2e {
namespace {

// x(t) = (f/c)(1 - e^(-0.25 t)(cos(w t) + (0.25/w) sin(w t))) for m = 2,
// c = 10, d = 1 from rest.
double oscillator(double f, double t) {
  const double w = 2.222048604328897;
  return f / 10.0 * (1.0 - std::exp(-0.25 * t) * (std::cos(w * t) + 0.25 / w * std::sin(w * t)));
}

struct Point {
  double t, massPosition;
};
const Point kExpected[] = {{0.5, 0.1038839116406739}, {1.0, 0.2804815470740718}, {2.0, 0.2453161509848812},
                           {5.0, 0.1998482849096874}, {10.0, 0.2164070529216282}};

MeRunSettings forceRun(double force, double stop) {
  MeRunSettings s;
  s.guid = kGuid;
  s.nStates = kStates;
  s.stopTime = stop;
  s.step = 1e-3;
  s.outputInterval = 0.5;
  s.realInputs = {{kForce, force}};
  s.outputs = {kMassPosition, kMassVelocity, kAcceleration};
  return s;
}

// The value of output column `column` at time t (which must be an output point).
double at(const MeRunResult& r, double t, size_t column = 0) {
  for (size_t i = 0; i < r.times.size(); ++i)
    if (std::fabs(r.times[i] - t) < 1e-9) return r.rows[i][column];
  ADD_FAILURE() << "no output at t = " << t;
  return NAN;
}

TEST(E2eSimulation, ConstantForceFollowsTheDampedOscillator) {
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  resetAllocations();
  MeRunResult r;
  ASSERT_TRUE(runModelExchange(library(), forceRun(2.0, 10.0), &cb, &r)) << r.error << "\n" << rec.dump();
  EXPECT_FALSE(r.terminatedByModel);
  for (const Point& p : kExpected) {
    SCOPED_TRACE("t = " + std::to_string(p.t));
    // Fourth-order Runge-Kutta with h = 1e-3 is accurate to about 1e-13 here.
    EXPECT_NEAR(p.massPosition, at(r, p.t), 1e-10);
    EXPECT_NEAR(oscillator(2.0, p.t), at(r, p.t), 1e-10);
  }
  EXPECT_DOUBLE_EQ(1.0, at(r, 0.0, 2));  // a = f / m at rest
  EXPECT_TRUE(allocations().live.empty());
  EXPECT_EQ(0, allocations().badFrees);
  // Nothing above fmi2OK was reported.
  for (const LogEntry& e : rec.snapshot()) EXPECT_EQ(fmi2OK, e.status) << e.text;
}

TEST(E2eSimulation, ResetThenRerunGivesIdenticalResults) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = instantiate(&rec, &cb, false);
  ASSERT_TRUE(c);
  MeRunSettings s = forceRun(2.0, 3.0);
  MeRunResult first, second;
  ASSERT_TRUE(simulateInstance(api, c, s, &first)) << first.error;
  ASSERT_EQ(fmi2OK, api.fmi2Reset(c));
  ASSERT_TRUE(simulateInstance(api, c, s, &second)) << second.error;
  EXPECT_EQ(first.times, second.times);
  EXPECT_EQ(first.rows, second.rows);
  api.fmi2FreeInstance(c);
}

// Two instances driven step by step in turn keep their own states, inputs,
// parameters and messages.
TEST(E2eSimulation, TwoInstancesInOneProcessStayIndependent) {
  const Fmi2Api& api = library();
  Recorder recA, recB;
  fmi2CallbackFunctions cbA = callbacks(&recA), cbB = callbacks(&recB);
  fmi2Component a = instantiate(&recA, &cbA, true, "A");
  fmi2Component b = instantiate(&recB, &cbB, true, "B");
  ASSERT_TRUE(a && b);
  const double forceA = 2.0, forceB = -1.0, massB = 4.0;
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(a, &kForce, 1, &forceA));
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(b, &kForce, 1, &forceB));
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(b, &kMass, 1, &massB));
  driveToMode(a, 1);
  driveToMode(b, 1);

  // A model error of A (a zero mass, set while the mass may still change)
  // reaches only A's environment; A recovers with its mass back.
  const double zero = 0.0, two = 2.0;
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(a, &kMass, 1, &zero));
  recA.clear();
  recB.clear();
  double y;
  EXPECT_EQ(fmi2Discard, api.fmi2GetReal(a, &kMassPosition, 1, &y));
  EXPECT_TRUE(recA.contains("Scalar system is always singular")) << recA.dump();
  EXPECT_TRUE(recB.snapshot().empty()) << recB.dump();
  EXPECT_EQ(fmi2OK, api.fmi2GetReal(b, &kMassPosition, 1, &y));
  for (const LogEntry& e : recA.snapshot()) EXPECT_EQ("A", e.instance);
  for (const LogEntry& e : recB.snapshot()) EXPECT_EQ("B", e.instance);
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(a, &kMass, 1, &two));
  driveToMode(a, 6, 1);
  driveToMode(b, 6, 1);

  // Explicit Euler in lockstep.
  double xa[kStates] = {}, xb[kStates] = {}, da[kStates], db[kStates];
  const double h = 1e-3;
  for (int k = 0; k < 1000; ++k) {
    const double t = k * h;
    ASSERT_EQ(fmi2OK, api.fmi2SetTime(a, t));
    ASSERT_EQ(fmi2OK, api.fmi2SetTime(b, t));
    ASSERT_EQ(fmi2OK, api.fmi2SetContinuousStates(a, xa, kStates));
    ASSERT_EQ(fmi2OK, api.fmi2SetContinuousStates(b, xb, kStates));
    ASSERT_EQ(fmi2OK, api.fmi2GetDerivatives(a, da, kStates));
    ASSERT_EQ(fmi2OK, api.fmi2GetDerivatives(b, db, kStates));
    for (size_t i = 0; i < kStates; ++i) {
      xa[i] += h * da[i];
      xb[i] += h * db[i];
    }
  }
  // Both follow their own mass-spring-damper, integrated here the same way.
  auto euler = [h](double f, double m) {
    double x = 0, v = 0;
    for (int k = 0; k < 1000; ++k) {
      const double acc = (f - 10.0 * x - 1.0 * v) / m;
      x += h * v;
      v += h * acc;
    }
    return x;
  };
  EXPECT_NEAR(euler(forceA, 2.0), xa[0], 1e-12);
  EXPECT_NEAR(euler(forceB, massB), xb[0], 1e-12);
  EXPECT_NEAR(oscillator(2.0, 1.0), xa[0], 1e-2);
  api.fmi2FreeInstance(a);
  api.fmi2FreeInstance(b);
}

// Instances simulated at the same time on several threads give the results
// of a run on its own, and each one's messages reach its own environment.
TEST(E2eSimulation, InstancesOnSeveralThreadsStayIndependent) {
  const Fmi2Api& api = library();
  const double forces[] = {2.0, -3.0, 0.5, 1.0};
  std::vector<MeRunResult> alone(4), together(4);
  for (int i = 0; i < 4; ++i) {
    Recorder rec;
    fmi2CallbackFunctions cb = callbacks(&rec);
    ASSERT_TRUE(runModelExchange(api, forceRun(forces[i], 2.0), &cb, &alone[i])) << alone[i].error;
  }
  std::vector<Recorder> recs(4);
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      fmi2CallbackFunctions cb = callbacks(&recs[i]);
      MeRunSettings s = forceRun(forces[i], 2.0);
      s.instanceName = "thread" + std::to_string(i);
      s.loggingOn = true;
      ok[i] = runModelExchange(api, s, &cb, &together[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ok[i]) << together[i].error;
    EXPECT_EQ(alone[i].rows, together[i].rows);
    ASSERT_FALSE(recs[i].snapshot().empty());
    for (const LogEntry& e : recs[i].snapshot()) EXPECT_EQ("thread" + std::to_string(i), e.instance);
  }
}

std::string tempDir() {
  char pattern[] = "/tmp/tvx_e2e_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

TEST(E2eSimulation, CommandLineSimulatorWritesTheCsv) {
  const char* build = getenv("TVX_BUILD_DIR");
  ASSERT_TRUE(build) << "TVX_BUILD_DIR is not set";
  const std::string tool = std::string(build) + "/bin/fmu_sim";
  ASSERT_EQ(0, access(tool.c_str(), X_OK)) << tool;
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string csv = dir + "/out.csv";
  const std::string cmd = "'" + tool + "' --guid '" + kGuid +
                          "' --states 4 --solver rk4 --stop 10 --step 1e-3 --interval 0.5 --set 'U[1]=2' "
                          "--var massPosition=0x14000000 --var 'a=Y[2]' --out '" + csv + "' '" + libraryPath() +
                          "' 2>" + dir + "/err.txt";
  int status = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  std::ifstream in(csv);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ("time,massPosition,a", line);
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) row.push_back(std::stod(cell));
    ASSERT_EQ(3u, row.size()) << line;
    rows.push_back(row);
  }
  ASSERT_EQ(21u, rows.size());
  for (const Point& p : kExpected) {
    bool found = false;
    for (const auto& row : rows)
      if (std::fabs(row[0] - p.t) < 1e-9) {
        found = true;
        EXPECT_NEAR(p.massPosition, row[1], 1e-10);
      }
    EXPECT_TRUE(found) << p.t;
  }
  // A wrong GUID fails with the library's message and a non-zero status.
  const std::string bad = "'" + tool + "' --guid '{x}' --states 4 '" + libraryPath() + "' >/dev/null 2>" + dir +
                          "/err2.txt";
  status = system(bad.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  std::ifstream err(dir + "/err2.txt");
  std::stringstream text;
  text << err.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find("Invalid GUID: {x}, expected")) << text.str();
  std::string cleanup = "rm -rf '" + dir + "'";
  EXPECT_EQ(0, system(cleanup.c_str()));
}

}  // namespace
}  // namespace e2e
