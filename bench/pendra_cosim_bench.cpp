// Time of a 100-second Co-Simulation run of the mass-spring-damper library
// with 0.01-second communication steps (10,000 calls of fmi2DoStep) under a
// constant force, loaded as an importer loads it; prints the integrator
// statistics of the last run.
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

// One run; the statistics are printed when printStatistics is set (logging is
// switched on only for the termination, so the steps are timed without it).
Run simulate(const Fmi2Api& api, bool printStatistics) {
  Run r;
  fmi2CallbackFunctions cb = {statisticsLogger, allocate, free, nullptr, nullptr};
  fmi2Component c = api.fmi2Instantiate("bench", fmi2CoSimulation, kGuid, nullptr, &cb, fmi2False, fmi2False);
  if (!c) return r;
  const double force = 2.0;
  bool ok = api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, kStopTime) == fmi2OK &&
            api.fmi2SetReal(c, &kForce, 1, &force) == fmi2OK && api.fmi2EnterInitializationMode(c) == fmi2OK &&
            api.fmi2ExitInitializationMode(c) == fmi2OK;
  const long steps = std::lround(kStopTime / kStep);
  auto start = std::chrono::steady_clock::now();
  for (long k = 0; ok && k < steps; ++k) ok = api.fmi2DoStep(c, k * kStep, kStep, fmi2True) == fmi2OK;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ok = ok && api.fmi2GetReal(c, &kMassPosition, 1, &r.massPosition) == fmi2OK;
  if (printStatistics) api.fmi2SetDebugLogging(c, fmi2True, 0, nullptr);
  ok = api.fmi2Terminate(c) == fmi2OK && ok;
  api.fmi2FreeInstance(c);
  r.ok = ok;
  return r;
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
  std::vector<double> times;
  Run last;
  for (int i = 0; i < repetitions; ++i) {
    last = simulate(api, i + 1 == repetitions);
    if (!last.ok) {
      fprintf(stderr, "pendra_cosim_bench: the run failed\n");
      fmi2Unload(&api);
      return 1;
    }
    times.push_back(last.seconds);
  }
  fmi2Unload(&api);
  std::sort(times.begin(), times.end());
  printf("Pendra_Mass Co-Simulation, %.0f s in steps of %g s (%ld fmi2DoStep calls), %d runs\n", kStopTime, kStep,
         std::lround(kStopTime / kStep), repetitions);
  printf("  stepping time: min %.3f ms, median %.3f ms, max %.3f ms\n", times.front() * 1e3,
         times[times.size() / 2] * 1e3, times.back() * 1e3);
  printf("  massPosition at %.0f s: %.10f\n", kStopTime, last.massPosition);
  return 0;
}
