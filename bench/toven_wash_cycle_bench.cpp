// The cleaning machine's wash cycle (examples/wash_cycle.csv) in
// Co-Simulation, integrated by the library's own BDF, against SUNDIALS'
// CVODE driving the Model Exchange interface (tools/cvode_driver.h, as
// fmu_sim runs it) at the same relative tolerance, in one process: the same
// schedule and the same output grid, the states read at every point. Prints
// wall time, steps, evaluations, Jacobians and Newton iterations per step of
// both, their errors against CVODE at a tight tolerance, the ratio, and how
// far the two runs' temperatures lie apart.
// A run that fails, counts no steps, or whose error exceeds a thousand
// tolerances (kErrorLimit), or two runs whose temperatures differ by more
// than twice that, make it exit with 1.
// Usage: toven_wash_cycle_bench [stop time [tolerance [repetitions]]]
//        (default 3600 s, 1e-5, 3 runs; the median time counts)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fmi/integration.h"
#include "models/toven_qiv/model_data.h"
#include "runtime/model_interface.h"
#include "tools/cs_driver.h"
#include "tools/cvode_driver.h"
#include "tools/input_schedule.h"

// The library's exports, linked into this program.
#define TVX_DECLARE_FMI2(name, type) \
  using name##Function = type;       \
  extern "C" name##Function name;
TVX_FMI2_FUNCTIONS(TVX_DECLARE_FMI2)
#undef TVX_DECLARE_FMI2

namespace {

constexpr size_t kStates = 14;
constexpr size_t kEventIndicators = 120;
constexpr double kReferenceTolerance = 1e-10;
constexpr double kOutputInterval = 1.0;
constexpr size_t kTankTemperature = 6;  // X[6], K
constexpr size_t kEnergy = 0;           // X[0], J
// The temperatures whose agreement the README states, K.
struct Temperature {
  size_t state;
  const char* name;
};
constexpr Temperature kTemperatures[] = {{6, "tank water"}, {2, "chamber air"}, {3, "chamber water"}};
// A run whose largest scaled state error exceeds this many tolerances failed;
// tolerances below kTightest count as kTightest (runs at 1e-9 and the
// reference at 1e-10 still differ by a few 1e-6 in the scaled states).
constexpr double kErrorLimit = 1e3;
constexpr double kTightest = 1e-8;

// Every evaluation of the model's equations, wherever it comes from.
long evaluations = 0;
ModelInterface counting;

void countingEquations(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U, double* DP,
                       int* IP, int* LP, double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                       char** strings, Did* did, int* QiErr) {
  ++evaluations;
  toven::equations_(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, did, QiErr);
}

// The library's integrator statistics, from the message it logs at the end.
struct LibraryCounters {
  long steps = -1, rhs = -1, jacobians = -1, iterations = -1, failures = -1;
  bool grouped = false;
};
LibraryCounters logged;

long field(const char* text, const char* label) {
  const char* at = strstr(text, label);
  long v = -1;
  if (at) sscanf(strchr(at, ':') + 1, "%ld", &v);
  return v;
}

void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
  char text[4096];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  if (strncmp(text, "Sundials CVode Statistics", 25) != 0) return;
  logged.steps = field(text, "Number of internal steps");
  logged.iterations = field(text, "Number of non-linear iterations");
  logged.failures = field(text, "Number of non-linear convergence failures");
  logged.rhs = field(text, "Number of f function evaluations");
  logged.jacobians = field(text, "Number of Jacobian-evaluations");
  logged.grouped = strstr(text, "Grouping used                            : yes") != nullptr;
}

const fmi2CallbackFunctions callbacks = {logger, calloc, free, nullptr, nullptr};

// The model evaluations the library did for its integrator's right-hand
// sides (the Jacobian's columns among them), read just before the instance
// terminates and frees its integrator.
long integratorEvaluations = -1;

fmi2Status terminateCounting(fmi2Component c) {
  long roots = 0;
  integration_model_evaluations(static_cast<Component*>(c), &integratorEvaluations, &roots);
  return fmi2Terminate(c);
}

Fmi2Api linkedLibrary() {
  Fmi2Api api;
#define TVX_BIND_FMI2(name, type) api.name = &name;
  TVX_FMI2_FUNCTIONS(TVX_BIND_FMI2)
#undef TVX_BIND_FMI2
  api.fmi2Terminate = terminateCounting;
  return api;
}

struct Run {
  bool ok = false;
  std::string error;
  double seconds = 0.0;
  long evaluations = 0;
  long integratorEvaluations = -1;  // the library's count (Co-Simulation)
  long steps = 0, rhs = 0, jacobians = 0, jacobianRhs = 0, iterations = 0, failures = 0, restarts = -1;
  bool grouped = false;
  MeRunResult result;  // the states at every output point
};

std::vector<fmi2ValueReference> stateRefs() {
  std::vector<fmi2ValueReference> r;
  for (unsigned i = 0; i < kStates; ++i) r.push_back(fmi2MakeReference(0, 2, i));
  return r;
}

Run coSimulation(const Fmi2Api& api, const InputSchedule& schedule, double stop, double tolerance) {
  Run r;
  CsRunSettings s;
  s.instanceName = "bench";
  s.guid = toven::model.guid;
  s.tolerance = tolerance;
  s.stopTime = stop;
  s.communicationStep = kOutputInterval;
  s.outputs = stateRefs();
  s.schedule = &schedule;
  // runCoSimulation ends with fmi2Terminate, which logs the statistics when
  // logging is on: the instance logs nothing else at this level.
  s.loggingOn = true;
  logged = LibraryCounters();
  integratorEvaluations = -1;
  const long before = evaluations;
  const auto begin = std::chrono::steady_clock::now();
  r.ok = runCoSimulation(api, s, &callbacks, &r.result);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  r.evaluations = evaluations - before;
  r.error = r.result.error;
  r.integratorEvaluations = integratorEvaluations;
  r.steps = logged.steps;
  r.rhs = logged.rhs;
  r.jacobians = logged.jacobians;
  r.iterations = logged.iterations;
  r.failures = logged.failures;
  r.grouped = logged.grouped;
  return r;
}

Run modelExchange(const Fmi2Api& api, const InputSchedule& schedule, double stop, double tolerance) {
  Run r;
  MeRunSettings s;
  s.instanceName = "bench";
  s.guid = toven::model.guid;
  s.nStates = kStates;
  s.nEventIndicators = kEventIndicators;
  s.stopTime = stop;
  s.outputInterval = kOutputInterval;
  s.outputs = stateRefs();
  s.schedule = &schedule;
  s.tolerance = tolerance;
  CvodeCounters n;
  const long before = evaluations;
  const auto begin = std::chrono::steady_clock::now();
  r.ok = runModelExchangeCvode(api, s, &callbacks, &r.result, &n);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  r.evaluations = evaluations - before;
  r.error = r.result.error;
  r.steps = n.steps;
  r.rhs = n.rhsEvaluations;
  r.jacobians = n.jacobianEvaluations;
  r.jacobianRhs = n.jacobianRhsEvaluations;
  r.iterations = n.nonlinearIterations;
  r.failures = n.nonlinearFailures;
  r.restarts = n.restarts;
  return r;
}

struct Errors {
  double largest = 0.0;      // |x - ref| / max(|ref|, nominal), over the grid and the states
  double temperature = 0.0;  // largest tank-temperature error on the grid, K
  double energy = 0.0;       // relative energy error at the end
};

Errors errorsOf(const Run& r, const Run& ref, const std::vector<double>& nominals) {
  Errors e;
  const size_t points = std::min(r.result.rows.size(), ref.result.rows.size());
  for (size_t k = 0; k < points; ++k)
    for (size_t i = 0; i < kStates; ++i) {
      const double x = r.result.rows[k][i], y = ref.result.rows[k][i];
      e.largest = std::max(e.largest, std::fabs(x - y) / std::max(std::fabs(y), nominals[i]));
      if (i == kTankTemperature) e.temperature = std::max(e.temperature, std::fabs(x - y));
    }
  if (points) {
    const double y = ref.result.rows[points - 1][kEnergy];
    e.energy = std::fabs(r.result.rows[points - 1][kEnergy] - y) / std::max(std::fabs(y), 1.0);
  }
  return e;
}

// The largest difference of a state between two runs on their common grid,
// and where it lies.
struct Difference {
  double largest = 0.0;
  double time = 0.0;
};

Difference differenceOf(const Run& a, const Run& b, size_t state) {
  Difference d;
  const size_t points = std::min(a.result.rows.size(), b.result.rows.size());
  for (size_t k = 0; k < points; ++k) {
    const double v = std::fabs(a.result.rows[k][state] - b.result.rows[k][state]);
    if (v > d.largest) {
      d.largest = v;
      d.time = a.result.times[k];
    }
  }
  return d;
}

// Why a run's result is not one to report; empty when it is.
std::string faultOf(const char* name, const Run& r, const Errors& e, size_t points, double tolerance) {
  const std::string who = std::string(name) + ": ";
  if (r.result.rows.size() != points)
    return who + std::to_string(r.result.rows.size()) + " output points instead of " + std::to_string(points);
  if (r.steps <= 0 || r.rhs <= 0 || r.jacobians < 0 || r.iterations <= 0) return who + "no integrator counters";
  const double limit = kErrorLimit * std::max(tolerance, kTightest);
  if (!(e.largest <= limit)) {
    char text[160];
    snprintf(text, sizeof text, "largest scaled state error %.3e above %.3e", e.largest, limit);
    return who + text;
  }
  return std::string();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double stop = argc > 1 ? atof(argv[1]) : 3600.0;
  const double tolerance = argc > 2 ? atof(argv[2]) : 1e-5;
  const int repetitions = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
  if (!(stop > 0) || !(tolerance > 0)) {
    fprintf(stderr, "usage: toven_wash_cycle_bench [stop time [tolerance [repetitions]]]\n");
    return 2;
  }
  InputSchedule schedule;
  std::string error;
  if (!scheduleRead(std::string(TVX_SOURCE_DIR) + "/examples/wash_cycle.csv", false, &schedule, &error)) {
    fprintf(stderr, "toven_wash_cycle_bench: %s\n", error.c_str());
    return 1;
  }
  // The inputs are U[0] to U[6] under the model description's names.
  const char* const inputs[] = {"u_heating_register", "u_power180", "u_power250", "u_tankHeater",
                                "u_fan",              "u_valve",    "u_pump"};
  for (size_t i = 0; i < schedule.names.size(); ++i) {
    const auto at = std::find_if(std::begin(inputs), std::end(inputs),
                                 [&](const char* n) { return schedule.names[i] == n; });
    if (at == std::end(inputs)) {
      fprintf(stderr, "toven_wash_cycle_bench: unknown input %s\n", schedule.names[i].c_str());
      return 1;
    }
    schedule.references[i] = fmi2MakeReference(0, 5, static_cast<unsigned>(at - std::begin(inputs)));
  }
  counting = toven::model;
  counting.equations = countingEquations;
  tvxModel = &counting;
  const Fmi2Api api = linkedLibrary();

  const Run reference = modelExchange(api, schedule, stop, kReferenceTolerance);
  if (!reference.ok) {
    fprintf(stderr, "toven_wash_cycle_bench: the reference run failed: %s\n", reference.error.c_str());
    return 1;
  }
  Run cs, me;
  std::vector<double> csTimes, meTimes;
  for (int i = 0; i < repetitions; ++i) {
    cs = coSimulation(api, schedule, stop, tolerance);
    me = modelExchange(api, schedule, stop, tolerance);
    if (!cs.ok || !me.ok) {
      fprintf(stderr, "toven_wash_cycle_bench: a run failed: %s\n", (cs.ok ? me.error : cs.error).c_str());
      return 1;
    }
    csTimes.push_back(cs.seconds);
    meTimes.push_back(me.seconds);
  }
  std::vector<double> nominals(kStates, 1.0);
  {
    fmi2Component c = api.fmi2Instantiate("nominals", fmi2ModelExchange, toven::model.guid, nullptr, &callbacks,
                                          fmi2False, fmi2False);
    if (c) {
      api.fmi2GetNominalsOfContinuousStates(c, nominals.data(), kStates);
      api.fmi2FreeInstance(c);
    }
  }
  const Errors csError = errorsOf(cs, reference, nominals), meError = errorsOf(me, reference, nominals);
  const auto perStep = [](long n, long steps) { return steps > 0 ? static_cast<double>(n) / steps : 0.0; };

  printf("TOVEN_QIV wash cycle, %g s of examples/wash_cycle.csv, outputs every %g s, relative tolerance %g "
         "(reference: CVODE at %g), median of %d runs\n",
         stop, kOutputInterval, tolerance, kReferenceTolerance, repetitions);
  printf("%-40s %16s %16s %10s\n", "", "library BDF (CS)", "CVODE on ME", "CS / ME");
  const auto row = [](const char* name, double a, double b, const char* format) {
    printf("%-40s ", name);
    printf(format, a);
    printf(" ");
    printf(format, b);
    printf(" %10.3f\n", b != 0.0 ? a / b : 0.0);
  };
  row("wall time [ms]", median(csTimes) * 1e3, median(meTimes) * 1e3, "%16.2f");
  row("integrator steps", cs.steps, me.steps, "%16.0f");
  row("right-hand sides of the integration", cs.rhs, me.rhs, "%16.0f");
  // The library's own count: the model evaluations done for them, its
  // Jacobian's columns included, requests it answered from values it held not.
  printf("%-40s %16ld %16s\n", "  model evaluations for them (library)", cs.integratorEvaluations, "-");
  row("Jacobian evaluations", cs.jacobians, me.jacobians, "%16.0f");
  row("  right-hand sides for Jacobians (ME)", 0, me.jacobianRhs, "%16.0f");
  row("nonlinear iterations", cs.iterations, me.iterations, "%16.0f");
  row("nonlinear iterations per step", perStep(cs.iterations, cs.steps), perStep(me.iterations, me.steps),
      "%16.3f");
  row("nonlinear convergence failures", cs.failures, me.failures, "%16.0f");
  row("model evaluations (all, counted)", cs.evaluations, me.evaluations, "%16.0f");
  row("model evaluations per step", perStep(cs.evaluations, cs.steps), perStep(me.evaluations, me.steps), "%16.2f");
  row("largest scaled state error", csError.largest, meError.largest, "%16.3e");
  row("largest tank temperature error [K]", csError.temperature, meError.temperature, "%16.3e");
  row("energy error at the end (relative)", csError.energy, meError.energy, "%16.3e");
  printf("CVODE restarts at events: %ld; library Jacobian grouped: %s; reference: %ld steps, %ld evaluations\n",
         me.restarts, cs.grouped ? "yes" : "no", reference.steps, reference.evaluations);
  printf("wall-time ratio library BDF (CS) / CVODE on ME: %.3f\n", median(csTimes) / median(meTimes));
  printf("largest difference CS - ME on the grid:");
  // The two runs disagree by more than both errors may add up to: one of
  // them went astray where the reference could not tell.
  const double agreementLimit = 2.0 * kErrorLimit * std::max(tolerance, kTightest);
  std::string disagreement;
  for (const Temperature& temperature : kTemperatures) {
    const Difference d = differenceOf(cs, me, temperature.state);
    printf("%s %s %.3e K (t = %g s)", &temperature == kTemperatures ? "" : ",", temperature.name, d.largest,
           d.time);
    if (!(d.largest <= agreementLimit * nominals[temperature.state]) && disagreement.empty())
      disagreement = std::string(temperature.name) + " temperatures of the two runs differ by more than " +
                     std::to_string(agreementLimit * nominals[temperature.state]) + " K";
  }
  printf("\n");

  // A run's own fault says which of the two went astray; their disagreement
  // only that one did.
  const size_t points = reference.result.rows.size();
  for (const std::string& fault :
       {faultOf("library BDF (CS)", cs, csError, points, tolerance), faultOf("CVODE on ME", me, meError, points, tolerance),
        disagreement})
    if (!fault.empty()) {
      fprintf(stderr, "toven_wash_cycle_bench: %s\n", fault.c_str());
      return 1;
    }
  return 0;
}
