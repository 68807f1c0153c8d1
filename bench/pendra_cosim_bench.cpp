// Time of a 100-second Co-Simulation run of the mass-spring-damper library
// with 0.01-second communication steps (10,000 calls of fmi2DoStep, the
// mass's position read after each) under a constant force, loaded as an
// importer loads it, from instantiation to release, against SUNDIALS' CVODE
// integrating the same library through Model Exchange (tools/cvode_driver.h,
// as fmu_sim runs it) with the same output grid and relative tolerance (the
// library's default); prints the ratio, where each run leaves the mass and
// the integrator statistics of the last Co-Simulation run.
// A run that fails, or a mass that does not settle at 0.2 (the force over
// the spring constant) within kSettled, makes it exit with 1.
// Usage: pendra_cosim_bench [repetitions [library]]   (default 5, the built Pendra_Mass)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cvode_driver.h"
#include "tools/fmi2_importer.h"

#ifndef TVX_LIBRARY_DIR
#define TVX_LIBRARY_DIR "lib"
#endif

namespace {

const char* const kGuid = "{f2549f2e-95d6-4e63-a0f5-1468cccf2692}";
const fmi2ValueReference kForce = 0x05000001;         // U[1]
const fmi2ValueReference kMassPosition = 0x14000000;  // Y[0]
const double kStopTime = 100.0;
const double kStep = 0.01;
const size_t kStates = 4;
const double kSettledPosition = 0.2;
const double kSettled = 1e-3;

// Prints only the integrator's statistics blocks.
void statisticsLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
  char text[4096];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  if (strncmp(text, "Sundials CVode Statistics", 25) == 0 || strncmp(text, "Rejected count", 14) == 0)
    fputs(text, stdout);
}

void* allocate(size_t count, size_t size) { return calloc(count, size); }

struct Run {
  bool ok = false;
  double seconds = 0.0;
  double massPosition = 0.0;
};

// One run from instantiation to release, the mass's position read after
// every step as an importer records it; the statistics are printed when
// printStatistics is set (logging is switched on only for the termination).
Run simulate(const Fmi2Api& api, bool printStatistics) {
  Run r;
  fmi2CallbackFunctions cb = {statisticsLogger, allocate, free, nullptr, nullptr};
  auto start = std::chrono::steady_clock::now();
  fmi2Component c = api.fmi2Instantiate("bench", fmi2CoSimulation, kGuid, nullptr, &cb, fmi2False, fmi2False);
  if (!c) return r;
  const double force = 2.0;
  bool ok = api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, kStopTime) == fmi2OK &&
            api.fmi2SetReal(c, &kForce, 1, &force) == fmi2OK && api.fmi2EnterInitializationMode(c) == fmi2OK &&
            api.fmi2ExitInitializationMode(c) == fmi2OK;
  const long steps = std::lround(kStopTime / kStep);
  for (long k = 0; ok && k < steps; ++k)
    ok = api.fmi2DoStep(c, k * kStep, kStep, fmi2True) == fmi2OK &&
         api.fmi2GetReal(c, &kMassPosition, 1, &r.massPosition) == fmi2OK;
  if (printStatistics) api.fmi2SetDebugLogging(c, fmi2True, 0, nullptr);
  ok = api.fmi2Terminate(c) == fmi2OK && ok;
  api.fmi2FreeInstance(c);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.ok = ok;
  return r;
}

// The same run through Model Exchange with SUNDIALS' CVODE, timed the same
// way.
Run simulateWithCvode(const Fmi2Api& api) {
  Run r;
  MeRunSettings s;
  s.instanceName = "bench";
  s.guid = kGuid;
  s.nStates = kStates;
  s.stopTime = kStopTime;
  s.outputInterval = kStep;
  s.realInputs = {{kForce, 2.0}};
  s.outputs = {kMassPosition};
  fmi2CallbackFunctions cb = {statisticsLogger, allocate, free, nullptr, nullptr};
  MeRunResult result;
  auto start = std::chrono::steady_clock::now();
  r.ok = runModelExchangeCvode(api, s, &cb, &result);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.ok) fprintf(stderr, "pendra_cosim_bench: CVODE on Model Exchange: %s\n", result.error.c_str());
  r.ok = r.ok && !result.rows.empty();
  if (r.ok) r.massPosition = result.rows.back()[0];
  return r;
}

std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const std::string library = argc > 2 ? argv[2] : std::string(TVX_LIBRARY_DIR) + "/Pendra_Mass.so";
  Fmi2Api api;
  std::string error;
  if (!fmi2Load(&api, library, &error)) {
    fprintf(stderr, "pendra_cosim_bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> times, cvodeTimes;
  Run last, cvode;
  for (int i = 0; i < repetitions; ++i) {
    last = simulate(api, i + 1 == repetitions);
    cvode = simulateWithCvode(api);
    if (!last.ok || !cvode.ok) {
      fprintf(stderr, "pendra_cosim_bench: the %s run failed\n", last.ok ? "CVODE" : "Co-Simulation");
      fmi2Unload(&api);
      return 1;
    }
    times.push_back(last.seconds);
    cvodeTimes.push_back(cvode.seconds);
  }
  fmi2Unload(&api);
  times = sorted(times);
  cvodeTimes = sorted(cvodeTimes);
  printf("Pendra_Mass, %.0f s with outputs every %g s (%ld fmi2DoStep calls), %d runs\n", kStopTime, kStep,
         std::lround(kStopTime / kStep), repetitions);
  printf("  Co-Simulation:               min %.3f ms, median %.3f ms, max %.3f ms\n", times.front() * 1e3,
         times[times.size() / 2] * 1e3, times.back() * 1e3);
  printf("  CVODE on Model Exchange:     min %.3f ms, median %.3f ms, max %.3f ms\n", cvodeTimes.front() * 1e3,
         cvodeTimes[cvodeTimes.size() / 2] * 1e3, cvodeTimes.back() * 1e3);
  printf("  wall-time ratio Co-Simulation / CVODE on ME (medians): %.3f\n",
         times[times.size() / 2] / cvodeTimes[cvodeTimes.size() / 2]);
  printf("  massPosition at %.0f s: %.10f (Co-Simulation), %.10f (CVODE on ME), difference %.3e\n", kStopTime,
         last.massPosition, cvode.massPosition, std::fabs(last.massPosition - cvode.massPosition));
  for (double x : {last.massPosition, cvode.massPosition})
    if (!(std::fabs(x - kSettledPosition) <= kSettled)) {
      fprintf(stderr, "pendra_cosim_bench: the mass ends at %.10f, not within %g of %g\n", x, kSettled,
              kSettledPosition);
      return 1;
    }
  return 0;
}
