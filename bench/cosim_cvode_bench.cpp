// The Co-Simulation loop of the mass-spring-damper model against SUNDIALS'
// CVODE integrating the same model through our Model Exchange interface, in
// one process: the same tolerance, the same output grid with the outputs and
// states read at every point, BDF with the dense solver and difference-
// quotient Jacobians on both sides. Prints the wall-time ratio, the steps,
// the model evaluations per step and the largest error each run reaches
// against a reference run of CVODE at tolerance 1e-12.
// A run that fails, counts no steps, or whose error exceeds a thousand
// tolerances makes it exit with 1.
// Usage: cosim_cvode_bench [stop time [output step [tolerance [repetitions]]]]
//        (default 1000 s, 0.01 s, 1e-6, 5 runs; the median time counts)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "fmi/fmi2_types.h"
#include "models/pendra_mass/model_data.h"
#include "runtime/model_interface.h"

extern "C" {
fmi2Component fmi2Instantiate(fmi2String, fmi2Type, fmi2String, fmi2String, const fmi2CallbackFunctions*,
                              fmi2Boolean, fmi2Boolean);
void fmi2FreeInstance(fmi2Component);
fmi2Status fmi2SetDebugLogging(fmi2Component, fmi2Boolean, size_t, const fmi2String[]);
fmi2Status fmi2SetupExperiment(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean, fmi2Real);
fmi2Status fmi2EnterInitializationMode(fmi2Component);
fmi2Status fmi2ExitInitializationMode(fmi2Component);
fmi2Status fmi2Terminate(fmi2Component);
fmi2Status fmi2SetReal(fmi2Component, const fmi2ValueReference*, size_t, const fmi2Real*);
fmi2Status fmi2GetReal(fmi2Component, const fmi2ValueReference*, size_t, fmi2Real*);
fmi2Status fmi2NewDiscreteStates(fmi2Component, fmi2EventInfo*);
fmi2Status fmi2EnterContinuousTimeMode(fmi2Component);
fmi2Status fmi2CompletedIntegratorStep(fmi2Component, fmi2Boolean, fmi2Boolean*, fmi2Boolean*);
fmi2Status fmi2SetTime(fmi2Component, fmi2Real);
fmi2Status fmi2SetContinuousStates(fmi2Component, const fmi2Real*, size_t);
fmi2Status fmi2GetContinuousStates(fmi2Component, fmi2Real*, size_t);
fmi2Status fmi2GetDerivatives(fmi2Component, fmi2Real*, size_t);
fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component, fmi2Real*, size_t);
fmi2Status fmi2DoStep(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean);
}

namespace {

const fmi2ValueReference kForce = 0x05000001;  // U[1]
const fmi2ValueReference kOutputs[] = {0x14000000, 0x14000001, 0x14000002};
const size_t kStates = 4;
const size_t kValues = kStates + 3;  // recorded per output point: states, outputs
const double kReferenceTolerance = 1e-12;
// A run whose largest error exceeds this many tolerances failed.
const double kErrorLimit = 1e3;

// Every evaluation of the model's equations, wherever it comes from.
long evaluations = 0;
ModelInterface counting;

void countingEquations(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U, double* DP,
                       int* IP, int* LP, double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                       char** strings, Did* did, int* QiErr) {
  ++evaluations;
  pendra::equations_(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, did,
                     QiErr);
}

// Keeps only the internal-step count of the integrator statistics.
long loggedSteps = 0;
void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
  char text[4096];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  const char* line = strstr(text, "Number of internal steps");
  if (line && strncmp(text, "Sundials CVode Statistics", 25) == 0) sscanf(strchr(line, ':') + 1, "%ld", &loggedSteps);
}

const fmi2CallbackFunctions callbacks = {logger, calloc, free, nullptr, nullptr};

struct Run {
  bool ok = true;
  double seconds = 0.0;
  long steps = 0;
  long evaluations = 0;
  std::vector<double> values;  // kValues per output point
};

Run failed() {
  Run r;
  r.ok = false;
  return r;
}

fmi2Component start(fmi2Type type, double tolerance) {
  fmi2Component c = fmi2Instantiate("bench", type, pendra::model.guid, nullptr, &callbacks, fmi2False, fmi2False);
  if (!c) return nullptr;
  const double force = 2.0;
  const bool cosim = type == fmi2CoSimulation;
  bool ok = fmi2SetupExperiment(c, cosim, tolerance, 0.0, fmi2False, 0.0) == fmi2OK &&
            fmi2EnterInitializationMode(c) == fmi2OK && fmi2SetReal(c, &kForce, 1, &force) == fmi2OK &&
            fmi2ExitInitializationMode(c) == fmi2OK;
  if (ok && !cosim) {
    fmi2EventInfo info;
    ok = fmi2NewDiscreteStates(c, &info) == fmi2OK && fmi2EnterContinuousTimeMode(c) == fmi2OK;
  }
  if (ok) return c;
  fmi2FreeInstance(c);
  return nullptr;
}

// What an importer records at output point k (into storage filled before
// the clock starts, so that no page is touched for the first time inside).
bool record(fmi2Component c, Run* r, long k) {
  double* v = r->values.data() + k * kValues;
  return fmi2GetContinuousStates(c, v, kStates) == fmi2OK && fmi2GetReal(c, kOutputs, 3, v + kStates) == fmi2OK;
}

Run coSimulation(double stop, double h, double tolerance) {
  Run r;
  fmi2Component c = start(fmi2CoSimulation, tolerance);
  if (!c) return failed();
  const long points = std::lround(stop / h);
  r.values.assign(static_cast<size_t>(points) * kValues, 0.0);
  const long before = evaluations;
  const auto begin = std::chrono::steady_clock::now();
  for (long k = 0; r.ok && k < points; ++k)
    r.ok = fmi2DoStep(c, k * h, h, fmi2True) == fmi2OK && record(c, &r, k);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  r.evaluations = evaluations - before;
  loggedSteps = -1;
  fmi2SetDebugLogging(c, fmi2True, 0, nullptr);
  r.ok = fmi2Terminate(c) == fmi2OK && r.ok;
  r.steps = loggedSteps;
  fmi2FreeInstance(c);
  return r;
}

struct ModelExchange {
  fmi2Component c;
  bool failed;
};

int rightHandSide(double t, N_Vector y, N_Vector ydot, void* data) {
  ModelExchange* m = static_cast<ModelExchange*>(data);
  const bool ok = fmi2SetTime(m->c, t) == fmi2OK &&
                  fmi2SetContinuousStates(m->c, N_VGetArrayPointer(y), kStates) == fmi2OK &&
                  fmi2GetDerivatives(m->c, N_VGetArrayPointer(ydot), kStates) == fmi2OK;
  return ok ? 0 : 1;
}

// CVODE as a Model Exchange importer drives it: the derivatives through the
// interface, and at each output point the time and states set, the step
// completed and the values read.
Run modelExchange(double stop, double h, double tolerance) {
  Run r;
  ModelExchange m = {start(fmi2ModelExchange, 0.0), false};
  if (!m.c) return failed();
  SUNContext context = nullptr;
  SUNContext_Create(nullptr, &context);
  N_Vector y = N_VNew_Serial(kStates, context);
  N_Vector atol = N_VNew_Serial(kStates, context);
  double nominals[kStates];
  fmi2GetContinuousStates(m.c, N_VGetArrayPointer(y), kStates);
  fmi2GetNominalsOfContinuousStates(m.c, nominals, kStates);
  for (size_t i = 0; i < kStates; ++i) NV_Ith_S(atol, i) = tolerance * std::fabs(nominals[i]);
  void* cvode = CVodeCreate(CV_BDF, context);
  SUNMatrix jacobian = SUNDenseMatrix(kStates, kStates, context);
  SUNLinearSolver solver = SUNLinSol_Dense(y, jacobian, context);
  r.ok = CVodeInit(cvode, rightHandSide, 0.0, y) == CV_SUCCESS &&
         CVodeSVtolerances(cvode, tolerance, atol) == CV_SUCCESS && CVodeSetUserData(cvode, &m) == CV_SUCCESS &&
         CVodeSetLinearSolver(cvode, solver, jacobian) == CV_SUCCESS &&
         CVodeSetMaxErrTestFails(cvode, 15) == CV_SUCCESS && CVodeSetMaxNumSteps(cvode, -1) == CV_SUCCESS;

  const long points = std::lround(stop / h);
  r.values.assign(static_cast<size_t>(points) * kValues, 0.0);
  const long before = evaluations;
  const auto begin = std::chrono::steady_clock::now();
  for (long k = 1; r.ok && k <= points; ++k) {
    const double tout = k * h;
    double t = 0.0;
    fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
    r.ok = CVode(cvode, tout, y, &t, CV_NORMAL) == CV_SUCCESS && fmi2SetTime(m.c, tout) == fmi2OK &&
           fmi2SetContinuousStates(m.c, N_VGetArrayPointer(y), kStates) == fmi2OK &&
           fmi2CompletedIntegratorStep(m.c, fmi2True, &enterEventMode, &terminate) == fmi2OK &&
           record(m.c, &r, k - 1);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  r.evaluations = evaluations - before;
  CVodeGetNumSteps(cvode, &r.steps);
  CVodeFree(&cvode);
  SUNLinSolFree(solver);
  SUNMatDestroy(jacobian);
  N_VDestroy(atol);
  N_VDestroy(y);
  SUNContext_Free(&context);
  r.ok = fmi2Terminate(m.c) == fmi2OK && r.ok;
  fmi2FreeInstance(m.c);
  return r;
}

struct Errors {
  double largest = 0.0;  // over the grid and the recorded values
  double atEnd = 0.0;    // mass position at the stop time
};

Errors errorsOf(const Run& r, const Run& reference) {
  Errors e;
  for (size_t i = 0; i < r.values.size() && i < reference.values.size(); ++i)
    e.largest = std::max(e.largest, std::fabs(r.values[i] - reference.values[i]));
  const size_t last = r.values.size() - 3;  // the first output of the last point
  e.atEnd = std::fabs(r.values[last] - reference.values[last]);
  return e;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double stop = argc > 1 ? atof(argv[1]) : 1000.0;
  const double h = argc > 2 ? atof(argv[2]) : 0.01;
  const double tolerance = argc > 3 ? atof(argv[3]) : 1e-6;
  const int repetitions = argc > 4 ? std::max(1, atoi(argv[4])) : 5;
  if (!(stop > 0) || !(h > 0) || !(tolerance > 0)) {
    fprintf(stderr, "usage: cosim_cvode_bench [stop time [output step [tolerance [repetitions]]]]\n");
    return 2;
  }
  counting = pendra::model;
  counting.equations = countingEquations;
  tvxModel = &counting;

  const Run reference = modelExchange(stop, h, kReferenceTolerance);
  Run cs, me;
  std::vector<double> csTimes, meTimes;
  for (int i = 0; i < repetitions; ++i) {
    cs = coSimulation(stop, h, tolerance);
    me = modelExchange(stop, h, tolerance);
    if (!reference.ok || !cs.ok || !me.ok) {
      fprintf(stderr, "cosim_cvode_bench: a run failed\n");
      return 1;
    }
    csTimes.push_back(cs.seconds);
    meTimes.push_back(me.seconds);
  }
  const long points = std::lround(stop / h);
  const Errors csError = errorsOf(cs, reference), meError = errorsOf(me, reference);
  printf("Pendra_Mass under a constant force, %g s with outputs every %g s (%ld points), tolerance %g, "
         "median of %d runs\n",
         stop, h, points, tolerance, repetitions);
  printf("%-34s %16s %16s\n", "", "Co-Simulation", "CVODE on ME");
  printf("%-34s %16.3f %16.3f\n", "wall time [ms]", median(csTimes) * 1e3, median(meTimes) * 1e3);
  printf("%-34s %16ld %16ld\n", "integrator steps", cs.steps, me.steps);
  printf("%-34s %16ld %16ld\n", "model evaluations", cs.evaluations, me.evaluations);
  printf("%-34s %16.2f %16.2f\n", "model evaluations per output point", static_cast<double>(cs.evaluations) / points,
         static_cast<double>(me.evaluations) / points);
  // Each point's read is one evaluation on both sides; the rest is the
  // integration's.
  const long csIntegration = cs.evaluations - points, meIntegration = me.evaluations - points;
  printf("%-34s %16ld %16ld\n", "  of them for the integration", csIntegration, meIntegration);
  printf("%-34s %16.2f %16.2f\n", "  per integrator step", static_cast<double>(csIntegration) / cs.steps,
         static_cast<double>(meIntegration) / me.steps);
  printf("%-34s %16.3e %16.3e\n", "largest error on the grid", csError.largest, meError.largest);
  printf("%-34s %16.3e %16.3e\n", "mass position error at the end", csError.atEnd, meError.atEnd);
  printf("wall-time ratio Co-Simulation / CVODE on ME: %.3f\n", median(csTimes) / median(meTimes));
  bool ok = true;
  for (const Run* r : {&cs, &me}) {
    const char* name = r == &cs ? "Co-Simulation" : "CVODE on ME";
    const Errors& e = r == &cs ? csError : meError;
    if (r->steps <= 0 || r->evaluations <= points) {
      fprintf(stderr, "cosim_cvode_bench: %s counted %ld steps and %ld evaluations\n", name, r->steps,
              r->evaluations);
      ok = false;
    }
    if (!(e.largest <= kErrorLimit * tolerance)) {
      fprintf(stderr, "cosim_cvode_bench: %s: largest error %.3e above %g tolerances\n", name, e.largest,
              kErrorLimit);
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
