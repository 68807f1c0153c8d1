// The integration driver of a Co-Simulation instance: set-up of the BDF
// integrator on the instance's states, stepping with event handling,
// re-initialisation, statistics and teardown, the copies of FMU states, input
// extrapolation and the integrator callbacks.

#include "fmi/integration.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "runtime/did.h"
#include "fmi/fmi_functions.h"
#include "fmi/logging.h"
#include "fmi/model_evaluation.h"
#include "fmi/model_exchange.h"
#include "fmi/result_hooks.h"
#include "integrator/cvode.h"
#include "integrator/cvode_dense.h"
#include "fmi/jac.h"

namespace {

// Internal steps allowed per call of the integrator: the first budget, the
// factor by which each exhausted budget grows and the total per
// integration_step.
const long firstStepBudget = 5000;
const long stepBudgetGrowth = 3;
const long stepBudgetTotal = 100000;

const double newtonConvergenceCoefficient = 0.1;
const int maxNonlinearIterations = 3;
const int maxErrorTestFailures = 15;

const double twoPowerMinus51 = 4.440892098500626e-16;

const char* const outputLabel = "fetching current output";
const char* const derivativesLabel = "fmi2GetDerivatives";
const char* const indicatorsLabel = "fmi2GetEventIndicators";

void* allocate(const fmi2CallbackFunctions* f, size_t count, size_t size) {
  void* p = f->allocateMemory(count, size);
  if (p) memset(p, 0, count * size);
  return p;
}

void release(const fmi2CallbackFunctions* f, void* p) {
  if (p) f->freeMemory(p);
}

void destroy(N_Vector* v) {
  if (*v) N_VDestroy(*v);
  *v = nullptr;
}

int checkFlag(int flag, const char* name, Component* c) { return util_check_flag(&flag, name, 1, c); }

// ---- the instance at the integrator's point --------------------------------

struct SavedPoint {
  double time;
  double* x;
  bool atCallPoint;
};

// Is (t, y) exactly the point at which the integrator was called, with the
// instance's values still belonging to it? The states are compared with the
// copy taken then, since the integrator writes its iterates into the
// instance's own array.
bool atCallPoint(const Component* c, double t, N_Vector y) {
  const IntegrationData* d = c->cosim.iData;
  if (!d->callPointValid || !(t == d->callTime) || c->basicStruct->word[BS_jacobianRunning]) return false;
  if (memcmp(N_VGetArrayPointer(y), d->callX, c->nStates * sizeof(double)) != 0) return false;
  if (d->extrapolateInputs && d->inputDerivatives && d->inputsT0)
    for (unsigned i = 0; i < c->nInputs; ++i) {
      const double u = d->inputDerivatives[i] * (t - d->t0) + d->inputsT0[i];
      if (memcmp(&u, &c->inputs[i], sizeof u) != 0) return false;
    }
  return true;
}

// The instance's time, state pointer and inputs are those of the integrator
// for one evaluation; leavePoint puts them back.
void enterPoint(Component* c, double t, N_Vector y, SavedPoint* saved) {
  saved->time = c->time;
  saved->x = c->x;
  saved->atCallPoint = atCallPoint(c, t, y);
  integration_extrapolate_inputs(c, t);
  c->x = N_VGetArrayPointer(y);
  c->time = t;
  if (!saved->atCallPoint) c->demandDone = 0;
}

void leavePoint(Component* c, const SavedPoint* saved) {
  integration_extrapolate_inputs(c, saved->time);
  c->x = saved->x;
  c->time = saved->time;
  if (saved->atCallPoint) return;
  // What the evaluation computed belongs to the integrator's point.
  c->demandDone = 0;
  c->cosim.iData->callPointValid = 0;
}

// Remembers the instance's point before the integrator runs.
void markCallPoint(Component* c) {
  IntegrationData* d = c->cosim.iData;
  d->callPointValid = c->demandDone > 0;
  if (!d->callPointValid) return;
  d->callTime = c->time;
  memcpy(d->callX, c->x, c->nStates * sizeof(double));
}

// After the integrator has returned: the instance's values belong to its
// states only if the integrator left them where they were.
void leaveCallPoint(Component* c) {
  IntegrationData* d = c->cosim.iData;
  if (d->callPointValid && memcmp(c->x, d->callX, c->nStates * sizeof(double)) != 0) c->demandDone = 0;
  d->callPointValid = 0;
}

// A model evaluation inside a callback. The instance is never failed here: the
// integrator is still running on its data. 0 success, 1 QiErr 1 (the
// integrator may retry), -1 any other failure, which is kept in
// callbackFailure for integration_step to act on once the integrator returns.
int evaluateInCallback(Component* c, int level, const char* label) {
  int code = util_refresh_cache(c, level, label, nullptr);
  if (code == 0) return 0;
  if (code == qiEvaluationError) return 1;
  c->cosim.iData->callbackFailure = code;
  return -1;
}

// ---- statistics ------------------------------------------------------------

long getterValue(int flag, long value, const char* name, Component* c) {
  return checkFlag(flag, name, c) ? -1 : value;
}

// The int counters stop at their limits instead of wrapping (their values
// may come from an FMU-state image).
void addCount(int* counter, long amount) {
  const long sum = *counter + amount;
  *counter = static_cast<int>(sum > INT_MAX ? INT_MAX : (sum < INT_MIN ? INT_MIN : sum));
}

void logStatistics(Component* c) {
  IntegrationData* d = c->cosim.iData;
  IntegrationStatistics* s = &d->stats;
  s->cpuTime = static_cast<float>((static_cast<double>(clock()) - s->cpuTime) / CLOCKS_PER_SEC);
  updateIntegrationStatistics(c, s);
  double tolsf = 0.0;
  if (CVodeGetTolScaleFactor(d->cvode_mem, &tolsf) != CV_SUCCESS) tolsf = -1.0;
  util_logger(c, c->instanceName, fmi2OK, "",
              "Sundials CVode Statistics\n"
              "    Stop time                                : %.2f s\n"
              "    Simulation time                          : %.2f s\n"
              "    Number of external steps                 : %ld\n"
              "    Number of internal steps                 : %ld\n"
              "    Number of non-linear iterations          : %d\n"
              "    Number of non-linear convergence failures: %d\n"
              "    Number of f function evaluations         : %d\n"
              "    Number of g function evaluations         : %d\n"
              "    Number of Jacobian-evaluations (direct)  : %d\n"
              "    Suggested tolerance scale factor         : %.1f\n"
              "    Grouping used                            : %s\n",
              c->time, static_cast<double>(s->cpuTime), s->nExternalSteps, s->nInternalSteps, s->nNonlinIters,
              s->nNonlinConvFails, s->nRhsEvals, s->nGEvals, s->nJacEvals, tolsf,
              jac_group_count(c) != 0 ? "yes" : "no");
  // Nothing times the discarded evaluations: their share of the CPU time is
  // estimated from their share of all right-hand-side evaluations.
  const double total = static_cast<double>(s->nRhsEvals) + s->nRejectedRhsEvals;
  const double rejectedTime = total > 0.0 ? s->cpuTime * (s->nRejectedRhsEvals / total) : 0.0;
  util_logger(c, c->instanceName, fmi2OK, "",
              "Rejected count\n"
              "    Number of external steps                 : %d\n"
              "    Number of internal steps                 : %d\n"
              "    Number of f function evaluations         : %d (%.2f s)\n"
              "    Number of Jac function evaluations       : %d\n",
              s->nRejectedExternalSteps, s->nRejectedInternalSteps, s->nRejectedRhsEvals, rejectedTime,
              s->nRejectedJacEvals);
}

// ---- set-up ------------------------------------------------------------------

// Absolute and relative tolerance per state from the nominals; a tolerance
// of 0 or less means the default.
void setTolerances(const Component* c, IntegrationData* d, double tolerance) {
  if (!(tolerance > 0.0)) tolerance = defaultTolerance;
  double* absTol = N_VGetArrayPointer(d->absTol);
  double* relTol = N_VGetArrayPointer(d->relTol);
  for (unsigned i = 0; i < c->nStates; ++i) {
    const double v = c->nominals[i] == 0.0 ? 1.0 : c->nominals[i];
    absTol[i] = tolerance * fabs(v);
    relTol[i] = v >= 0.0 ? tolerance : 0.0;
  }
}

// The CVODE part of the set-up; 1 after a failure (logged).
int setupIntegrator(Component* c, IntegrationData* d, double tolerance) {
  const long n = c->nStates;
  d->y = N_VMake_Serial(n, c->x);
  if (util_check_flag(d->y, "N_VMake_Serial", 0, c)) return 1;
  d->cvode_mem = CVodeCreate(CV_BDF, CV_NEWTON);
  if (util_check_flag(d->cvode_mem, "CVodeCreate", 0, c)) return 1;
  void* cv = d->cvode_mem;
  // The handler first, so that every message of the set-up reaches the importer.
  if (checkFlag(CVodeSetErrHandlerFn(cv, err_msg_handler, c), "CVodeSetErrHandlerFn", c)) return 1;
  if (checkFlag(CVodeInit(cv, jac_f, c->time, d->y), "CVodeInit", c)) return 1;
  if (checkFlag(CVodeSetUserData(cv, c), "CVodeSetUserData", c)) return 1;

  d->absTol = N_VNew_Serial(n);
  if (util_check_flag(d->absTol, "N_VNew_Serial", 0, c)) return 1;
  d->relTol = N_VNew_Serial(n);
  if (util_check_flag(d->relTol, "N_VNew_Serial", 0, c)) return 1;
  setTolerances(c, d, tolerance);

  if (checkFlag(CVodeWFtolerances(cv, cvEwtSetVV), "CVodeWFtolerances", c)) return 1;
  if (checkFlag(CVodeSetNonlinConvCoef(cv, newtonConvergenceCoefficient), "CVodeSetNonlinConvCoef", c)) return 1;
  if (checkFlag(CVodeRootInit(cv, static_cast<int>(c->nEventIndicators), g), "CVodeRootInit", c)) return 1;
  if (checkFlag(CVodeStepRootInit(cv, check_step_event), "CVodeStepRootInit", c)) return 1;

  jac_setup(c, jac_model_group_count());
  if (checkFlag(CVDense(cv, n), "CVDense", c)) return 1;
  if (checkFlag(CVDlsSetDenseJacFn(cv, jac_Jacobian), "CVDlsSetDenseJacFn", c)) return 1;

  if (checkFlag(CVodeSetMaxNumSteps(cv, firstStepBudget), "CVodeSetMaxNumSteps", c)) return 1;
  if (checkFlag(CVodeSetMaxNonlinIters(cv, maxNonlinearIterations), "CVodeSetMaxNonlinIters", c)) return 1;
  if (checkFlag(CVodeSetMaxErrTestFails(cv, maxErrorTestFailures), "CVodeSetMaxErrTestFails", c)) return 1;

  d->work1 = N_VNew_Serial(n);
  if (util_check_flag(d->work1, "N_VNew_Serial", 0, c)) return 1;
  d->work2 = N_VNew_Serial(n);
  if (util_check_flag(d->work2, "N_VNew_Serial", 0, c)) return 1;
  d->errWeights = N_VNew_Serial(n);
  if (util_check_flag(d->errWeights, "N_VNew_Serial", 0, c)) return 1;
  N_VConst(0.0, d->work1);
  N_VConst(0.0, d->work2);
  N_VConst(0.0, d->errWeights);
  return 0;
}

// Everything an IntegrationData holds, and the record itself (null: nothing).
void releaseData(const fmi2CallbackFunctions* f, IntegrationData* d) {
  if (!d) return;
  if (d->cvode_mem) CVodeFree(&d->cvode_mem);
  destroy(&d->y);
  destroy(&d->absTol);
  destroy(&d->relTol);
  destroy(&d->errWeights);
  destroy(&d->work1);
  destroy(&d->work2);
  release(f, d->outputsPrev);
  release(f, d->inputDerivatives);
  release(f, d->inputsT0);
  release(f, d->callX);
  release(f, d->history);
  release(f, d);
}

// ---- copies ------------------------------------------------------------------

// Messages about a copy go to the instance: an FMU state has no logger.
Component* loggingComponent(Component* target, Component* source) {
  return source->functions ? source : target;
}

// Adds the work done since `since` to the rejected counters of `now`.
void countDiscardedWork(IntegrationStatistics* now, const IntegrationStatistics* since) {
  const long steps = now->nExternalSteps - since->nExternalSteps;
  const long internal = now->nInternalSteps - since->nInternalSteps;
  const long rhs = static_cast<long>(now->nRhsEvals) - since->nRhsEvals;
  const long jac = static_cast<long>(now->nJacEvals) - since->nJacEvals;
  addCount(&now->nRejectedExternalSteps, steps > 0 ? steps : 0);
  addCount(&now->nRejectedInternalSteps, internal > 0 ? internal : 0);
  addCount(&now->nRejectedRhsEvals, rhs > 0 ? rhs : 0);
  addCount(&now->nRejectedJacEvals, jac > 0 ? jac : 0);
}

// The tolerance an instance integrates with: its experiment's, when given.
double integrationTolerance(const Component* c) {
  return c->experiment.toleranceDefined ? c->experiment.tolerance : defaultTolerance;
}

// The state's copy of the integrator's history (allocated on the first
// capture into it); 1 when memory ran out.
int captureHistory(Component* comp, Component* state) {
  IntegrationData* s = state->cosim.iData;
  const fmi2CallbackFunctions* f = memoryOf(state);
  const long length = integration_history_length(comp);
  if (s->history && s->historyLength != length) {
    release(f, s->history);
    s->history = nullptr;
  }
  if (!s->history) s->history = static_cast<double*>(allocate(f, static_cast<size_t>(length), sizeof(double)));
  if (!s->history) return 1;
  s->historyLength = length;
  return checkFlag(CVodeGetHistory(comp->cosim.iData->cvode_mem, s->history, length), "CVodeGetHistory", comp);
}

// Statistics carry the completed runs; the integrator's counters, restored
// with its history, carry the rest.
void removeRunCounters(Component* comp, IntegrationStatistics* block) {
  IntegrationStatistics run;
  memset(&run, 0, sizeof run);
  updateIntegrationStatistics(comp, &run);
  block->nInternalSteps -= run.nInternalSteps;
  addCount(&block->nRhsEvals, -static_cast<long>(run.nRhsEvals));
  addCount(&block->nNonlinIters, -static_cast<long>(run.nNonlinIters));
  addCount(&block->nNonlinConvFails, -static_cast<long>(run.nNonlinConvFails));
  addCount(&block->nGEvals, -static_cast<long>(run.nGEvals));
  addCount(&block->nJacEvals, -static_cast<long>(run.nJacEvals));
}

}  // namespace

// ---- public operations --------------------------------------------------------

int integration_setup(Component* comp, double tolerance) {
  if (comp->nStates == 0) {
    comp->nStates = 1;
    comp->x[0] = 0.0;
    comp->nominals[0] = 1.0;
  }
  if (!(tolerance > 0.0)) tolerance = defaultTolerance;
  const fmi2CallbackFunctions* f = comp->functions;
  IntegrationData* d = static_cast<IntegrationData*>(allocate(f, 1, sizeof(IntegrationData)));
  if (!d) {
    util_logger(comp, comp->instanceName, fmi2Error, "", "memory allocation failed");
    return 1;
  }
  comp->cosim.iData = d;
  if (setupIntegrator(comp, d, tolerance)) {
    free_data(comp);
    return 1;
  }
  comp->basicStruct->word[BS_extrapolateStartValues] = 0;
  d->inputDerivatives = static_cast<double*>(allocate(f, comp->nInputs + 1, sizeof(double)));
  d->inputsT0 = static_cast<double*>(allocate(f, comp->nInputs + 1, sizeof(double)));
  d->outputsPrev = static_cast<double*>(allocate(f, comp->nOutputs + 1, sizeof(double)));
  d->callX = static_cast<double*>(allocate(f, comp->nStates, sizeof(double)));
  if (!d->inputDerivatives || !d->inputsT0 || !d->outputsPrev || !d->callX) {
    util_logger(comp, comp->instanceName, fmi2Error, "", "memory allocation failed");
    free_data(comp);
    return 1;
  }
  d->extrapolateInputs = 0;
  d->stats.nRhsEvals = 0;
  d->stats.cpuTime = static_cast<float>(clock());
  d->stats.nRejectedExternalSteps = 0;
  d->stats.nRejectedInternalSteps = 0;
  d->stats.nRejectedRhsEvals = 0;
  d->stats.nRejectedJacEvals = 0;
  return 0;
}

int integration_step(Component* comp, double tout) {
  long budget = firstStepBudget;
  long total = firstStepBudget;
  double tret = comp->time;
  if (checkFlag(CVodeSetMaxNumSteps(comp->cosim.iData->cvode_mem, budget), "CVodeSetMaxNumSteps", comp)) return 1;
  for (;;) {
    IntegrationData* d = comp->cosim.iData;
    if (comp->demandDone >= demandOutputs || util_refresh_cache(comp, demandOutputs, outputLabel, nullptr) == 0) {
      memcpy(d->outputsPrev, comp->outputs, comp->nOutputs * sizeof(double));
      d->outputsPrevTime = comp->time;
    }
    markCallPoint(comp);
    const int flag = CVode(d->cvode_mem, tout, d->y, &tret, CV_NORMAL);
    leaveCallPoint(comp);

    if (d->callbackFailure) {
      // A model evaluation inside a callback failed; the integrator has let go
      // of the instance's data now.
      const int code = d->callbackFailure;
      d->callbackFailure = 0;
      if (code == qiTerminatedByModel) return 2;
      if (flag < 0) checkFlag(flag, "CVode", comp);
      return 1;
    }

    if (flag == CV_SUCCESS) {
      if (fabs(tret) - fabs(tout) > (fabs(comp->time) + 1.0) * twoPowerMinus50) {
        util_logger(comp, comp->instanceName, fmi2Error, "", "Internal step error: tret = %.16e  !=  tout = %.16e",
                    tret, tout);
        return 1;
      }
      d->stats.nExternalSteps += 1;
      return 0;
    }

    if (flag == CV_ROOT_RETURN) {
      comp->events.restartRequested = 0;
      d->extrapolateInputs = 0;
      // Without the event's time the restart would find the same root again.
      if (fmiSetTime_(comp, tret) != fmi2OK) return 1;
      // The result holds the point before and after the event.
      if (comp->results.resultGeneration == 1) result_sample(comp, 1);
      int terminated = 0;
      // A failure here has failed the instance and released its integrator data.
      if (util_event_update(comp, 0, &terminated) != fmi2OK) return 1;
      if (comp->results.resultGeneration == 1) result_sample(comp, 1);
      if (terminated) return 2;
      if (comp->events.restartRequested) continue;
      if (integration_reinit(comp, 1)) return 1;
      continue;
    }

    if (flag == CV_TOO_CLOSE) {
      double h = 0.0;
      if (checkFlag(CVodeGetCurrentStep(d->cvode_mem, &h), "CVodeGetCurrentStep", comp)) return 1;
      if (h == 0.0) {
        const double u = fabs(tout) > fabs(comp->time) ? tout : comp->time;
        h = (fabs(u) + 1.0) * twoPowerMinus51;
      }
      util_logger(comp, comp->instanceName, fmi2OK, "",
                  "Internal step too small at t = %f, setting initial step size explicitly to %.16e", comp->time,
                  h);
      if (checkFlag(CVodeSetInitStep(d->cvode_mem, h), "CVodeSetInitStep", comp)) return 1;
      continue;
    }

    if (flag == CV_TOO_MUCH_WORK && total < stepBudgetTotal) {
      long next = budget * stepBudgetGrowth;
      if (total + next > stepBudgetTotal) {
        next = stepBudgetTotal - total;
        total = stepBudgetTotal;
      } else {
        total += next;
      }
      budget = next;
      if (fmiSetTime_(comp, tret) != fmi2OK) return 1;
      if (integration_reinit(comp, 1)) return 1;
      if (checkFlag(CVodeSetMaxNumSteps(comp->cosim.iData->cvode_mem, budget), "CVodeSetMaxNumSteps", comp)) return 1;
      continue;
    }

    checkFlag(flag, "CVode", comp);
    return 1;
  }
}

int integration_reinit(Component* comp, int accumulate) {
  IntegrationData* d = comp->cosim.iData;
  if (accumulate) updateIntegrationStatistics(comp, &d->stats);
  if (checkFlag(CVodeReInit(d->cvode_mem, comp->time, d->y), "CVodeReInit", comp)) return 1;
  return 0;
}

void updateIntegrationStatistics(Component* comp, IntegrationStatistics* block) {
  const IntegrationData* d = comp->cosim.iData;
  void* cv = d->cvode_mem;
  long v = 0;
  int flag = CVodeGetNumRhsEvals(cv, &v);
  addCount(&block->nRhsEvals, getterValue(flag, v, "CVodeGetNumRhsEvals", comp));
  flag = CVodeGetNumNonlinSolvIters(cv, &v);
  addCount(&block->nNonlinIters, getterValue(flag, v, "CVodeGetNumNonlinSolvIters", comp));
  flag = CVodeGetNumNonlinSolvConvFails(cv, &v);
  addCount(&block->nNonlinConvFails, getterValue(flag, v, "CVodeGetNumNonlinSolvConvFails", comp));
  flag = CVodeGetNumGEvals(cv, &v);
  addCount(&block->nGEvals, getterValue(flag, v, "CVodeGetNumGEvals", comp));
  flag = CVDlsGetNumJacEvals(cv, &v);
  addCount(&block->nJacEvals, getterValue(flag, v, "CVDlsGetNumJacEvals", comp));
  flag = CVodeGetNumSteps(cv, &v);
  block->nInternalSteps += getterValue(flag, v, "CVodeGetNumSteps", comp);
}

void integration_model_evaluations(const Component* comp, long* rhs, long* roots) {
  const IntegrationData* d = comp->cosim.iData;
  *rhs = d ? d->rhsEvals : 0;
  *roots = d ? d->gEvals : 0;
}

void integration_teardown(Component* comp) {
  if (!comp || !comp->cosim.iData) return;
  if (comp->cosim.iData->cvode_mem) logStatistics(comp);
  free_data(comp);
}

void free_data(Component* obj) {
  if (!obj || !obj->cosim.iData) return;
  releaseData(memoryOf(obj), obj->cosim.iData);
  obj->cosim.iData = nullptr;
}

int clone_data(Component* target, Component* source) {
  const IntegrationData* s = source->cosim.iData;
  const fmi2CallbackFunctions* f = memoryOf(target);
  IntegrationData* t = target->cosim.iData;
  const bool created = t == nullptr;
  double* newDerivatives = nullptr;
  double* newInputs = nullptr;
  double* newOutputs = nullptr;
  enum { vectorCount = 6 };
  N_Vector newVectors[vectorCount] = {};
  if (created) t = static_cast<IntegrationData*>(allocate(f, 1, sizeof(IntegrationData)));
  bool failed = !t;
  if (!failed) {
    // Every vector the source has and the target lacks (all of them for a
    // new record; a copy read from an image has none).
    N_Vector* const targetVectors[vectorCount] = {&t->y, &t->absTol, &t->relTol, &t->errWeights, &t->work1, &t->work2};
    const N_Vector sourceVectors[vectorCount] = {s->y, s->absTol, s->relTol, s->errWeights, s->work1, s->work2};
    for (int i = 0; i < vectorCount && !failed; ++i) {
      if (*targetVectors[i] || !sourceVectors[i]) continue;
      newVectors[i] = N_VClone(sourceVectors[i]);
      failed = !newVectors[i];
    }
  }
  const unsigned nInputs = source->nInputs;
  // Input derivatives stay in force for inputs a later call does not name:
  // they are part of the copy whether extrapolating or not.
  if (!failed && !t->inputDerivatives && !t->inputsT0) {
    newDerivatives = static_cast<double*>(allocate(f, nInputs + 1, sizeof(double)));
    newInputs = static_cast<double*>(allocate(f, nInputs + 1, sizeof(double)));
    failed = !newDerivatives || !newInputs;
  }
  if (!failed && !t->outputsPrev) {
    newOutputs = static_cast<double*>(allocate(f, source->nOutputs + 1, sizeof(double)));
    failed = !newOutputs;
  }
  if (failed) {
    util_logger(loggingComponent(target, source), source->instanceName, fmi2Error, "", "memory allocation failed");
    release(f, newDerivatives);
    release(f, newInputs);
    release(f, newOutputs);
    for (N_Vector& v : newVectors) destroy(&v);
    if (created) releaseData(f, t);
    return 1;
  }
  // Handed over only now: on a failure above the new vectors are destroyed
  // once, above, and not again with the record.
  N_Vector* const targetVectors[vectorCount] = {&t->y, &t->absTol, &t->relTol, &t->errWeights, &t->work1, &t->work2};
  for (int i = 0; i < vectorCount; ++i)
    if (newVectors[i]) *targetVectors[i] = newVectors[i];
  if (newDerivatives) {
    t->inputDerivatives = newDerivatives;
    t->inputsT0 = newInputs;
  }
  if (newOutputs) t->outputsPrev = newOutputs;

  // A copy read from an image carries no tolerance or work vectors: the
  // target keeps its own.
  if (s->absTol) N_VScale(1.0, s->absTol, t->absTol);
  if (s->relTol) N_VScale(1.0, s->relTol, t->relTol);
  if (s->errWeights) N_VScale(1.0, s->errWeights, t->errWeights);
  if (s->work1) N_VScale(1.0, s->work1, t->work1);
  if (s->work2) N_VScale(1.0, s->work2, t->work2);
  t->extrapolateInputs = s->extrapolateInputs;
  if (t->inputDerivatives && t->inputsT0 && s->inputDerivatives && s->inputsT0) {
    memcpy(t->inputDerivatives, s->inputDerivatives, (nInputs + 1) * sizeof(double));
    memcpy(t->inputsT0, s->inputsT0, (nInputs + 1) * sizeof(double));
  }
  t->t0 = s->t0;
  if (s->outputsPrev) memcpy(t->outputsPrev, s->outputsPrev, (source->nOutputs + 1) * sizeof(double));
  t->outputsPrevTime = s->outputsPrevTime;
  t->rhsEvals = s->rhsEvals;
  t->gEvals = s->gEvals;
  target->cosim.iData = t;
  return 0;
}

int integration_new_state_data(Component* state) {
  const fmi2CallbackFunctions* f = memoryOf(state);
  IntegrationData* d = static_cast<IntegrationData*>(allocate(f, 1, sizeof(IntegrationData)));
  if (!d) return 1;
  d->inputDerivatives = static_cast<double*>(allocate(f, state->nInputs + 1, sizeof(double)));
  d->inputsT0 = static_cast<double*>(allocate(f, state->nInputs + 1, sizeof(double)));
  d->outputsPrev = static_cast<double*>(allocate(f, state->nOutputs + 1, sizeof(double)));
  d->historyLength = integration_history_length(state);
  d->history = static_cast<double*>(allocate(f, static_cast<size_t>(d->historyLength), sizeof(double)));
  if (!d->inputDerivatives || !d->inputsT0 || !d->outputsPrev || !d->history) {
    releaseData(f, d);
    return 1;
  }
  free_data(state);
  state->cosim.iData = d;
  return 0;
}

bool integration_history_fits(const Component* state) {
  const IntegrationData* d = state->cosim.iData;
  double tlo = 0.0, thi = 0.0;
  // The state's time lies within the last step, as in every state a run
  // leaves; a history elsewhere would integrate from a time the state never had.
  return d && d->history &&
         CVodeHistoryReach(d->history, d->historyLength, state->nStates > 0 ? state->nStates : 1,
                           static_cast<int>(state->nEventIndicators), &tlo, &thi) == CV_SUCCESS &&
         state->time >= tlo && state->time <= thi;
}

long integration_history_length(const Component* c) {
  return CVodeHistoryLength(c->nStates > 0 ? c->nStates : 1, static_cast<int>(c->nEventIndicators));
}

int integration_get_state(Component* comp, Component* state) {
  // Without an integrator (Model Exchange, inline steps, a terminated run) a
  // reused state keeps no history of another run: restored into a
  // Co-Simulation instance it would continue that run.
  if (!comp->cosim.iData) {
    free_data(state);
    return 0;
  }
  if (comp->nStates == 0) return 0;
  IntegrationStatistics stats = comp->cosim.iData->stats;
  if (clone_data(state, comp) || captureHistory(comp, state)) {
    util_logger(comp, comp->instanceName, fmi2Error, "", "memory allocation failed");
    free_data(state);
    return util_error(comp);
  }
  updateIntegrationStatistics(comp, &stats);
  state->cosim.iData->stats = stats;
  return 0;
}

int integration_set_state(Component* state, Component* comp) {
  if (comp->nStates == 0) comp->nStates = 1;
  const IntegrationData* s = state->cosim.iData;
  if (s) {
    // The work done since the snapshot is discarded: it counts as rejected.
    IntegrationStatistics current;
    const bool hadData = comp->cosim.iData != nullptr;
    if (hadData) {
      current = comp->cosim.iData->stats;
      updateIntegrationStatistics(comp, &current);
    }
    // The copy carries no integrator memory: an instance without one gets a
    // new integrator on its own states first.
    if (!hadData && integration_setup(comp, integrationTolerance(comp))) return util_error(comp);
    if (clone_data(comp, state)) {
      util_logger(comp, comp->instanceName, fmi2Error, "", "memory allocation failed");
      return util_error(comp);
    }
    IntegrationData* d = comp->cosim.iData;
    // Tolerances follow the restored settings and nominals where the copy
    // (read from an image) has none of its own.
    if (!s->absTol) setTolerances(comp, d, integrationTolerance(comp));
    IntegrationStatistics restored = s->stats;
    // The clock of this instance's integrator is its own, wherever the copy
    // was taken.
    restored.cpuTime = d->stats.cpuTime;
    if (hadData) {
      IntegrationStatistics rejected = current;
      countDiscardedWork(&rejected, &restored);
      restored.nRejectedExternalSteps = rejected.nRejectedExternalSteps;
      restored.nRejectedInternalSteps = rejected.nRejectedInternalSteps;
      restored.nRejectedRhsEvals = rejected.nRejectedRhsEvals;
      restored.nRejectedJacEvals = rejected.nRejectedJacEvals;
    }
    // With its history the integrator continues as the run it was taken
    // from; without (or with one that does not fit, reported through the
    // integrator's messages) it starts afresh at the restored point.
    if (s->history && CVodeSetHistory(d->cvode_mem, s->history, s->historyLength) == CV_SUCCESS) {
      removeRunCounters(comp, &restored);
      d->stats = restored;
      return 0;
    }
    d->stats = restored;
  } else if (!comp->cosim.iData) {
    if (integration_setup(comp, integrationTolerance(comp))) return util_error(comp);
  }
  if (integration_reinit(comp, 0)) return util_error(comp);
  return 0;
}

void integration_free_state(Component* state) {
  if (state->nStates != 0) free_data(state);
}

void integration_extrapolate_inputs(Component* comp, double t) {
  IntegrationData* d = comp->cosim.iData;
  if (!d || !d->extrapolateInputs || !d->inputDerivatives || !d->inputsT0) return;
  for (unsigned i = 0; i < comp->nInputs; ++i)
    comp->inputs[i] = d->inputDerivatives[i] * (t - d->t0) + d->inputsT0[i];
}

void integration_sync_extrapolation_input(Component* comp, unsigned index) {
  IntegrationData* d = comp->cosim.iData;
  if (d && d->inputsT0 && index < comp->nInputs) d->inputsT0[index] = comp->inputs[index];
}

// ---- callbacks -----------------------------------------------------------------

int jac_f(double t, N_Vector y, N_Vector ydot, void* comp) {
  Component* c = static_cast<Component*>(comp);
  if (c->cosim.iData->callbackFailure) return -1;
  SavedPoint saved;
  enterPoint(c, t, y, &saved);
  int result = 0;
  if (c->demandDone < demandDerivatives) {
    c->cosim.iData->rhsEvals += 1;
    result = evaluateInCallback(c, demandDerivatives, derivativesLabel);
  }
  if (result == 0) memcpy(N_VGetArrayPointer(ydot), c->derivatives, c->nStates * sizeof(double));
  leavePoint(c, &saved);
  return result;
}

int g(double t, N_Vector y, double* gout, void* comp) {
  Component* c = static_cast<Component*>(comp);
  if (c->cosim.iData->callbackFailure) return -1;
  SavedPoint saved;
  enterPoint(c, t, y, &saved);
  // After the model's terminate() the indicators keep their last values. An
  // event evaluation's indicators are not those of the continuous model:
  // only a continuous evaluation at this very point is used again.
  int result = 0;
  if (!c->terminatedByModel && c->demandDone != demandAll) {
    c->cosim.iData->gEvals += 1;
    result = evaluateInCallback(c, demandAll, indicatorsLabel);
  }
  if (result == 0) memcpy(gout, c->eventIndicators, c->nEventIndicators * sizeof(double));
  leavePoint(c, &saved);
  return result == 0 ? 0 : -1;
}

int check_step_event(void* comp) {
  const Component* c = static_cast<const Component*>(comp);
  return c->basicStruct->word[BS_stepEvent] != 0 ? 1 : 0;
}

int cvEwtSetVV(N_Vector y, N_Vector ewt, void* comp) {
  const IntegrationData* d = static_cast<Component*>(comp)->cosim.iData;
  if (!d || !d->absTol || !d->relTol) return -1;
  const long n = nvLength(y);
  if (nvLength(ewt) != n || nvLength(d->relTol) != n || nvLength(d->absTol) != n) return -1;
  N_VAbs(y, ewt);
  N_VProd(ewt, d->relTol, ewt);
  N_VLinearSum(1.0, ewt, 1.0, d->absTol, ewt);
  if (N_VMin(ewt) <= 0.0) return -1;
  N_VInv(ewt, ewt);
  return 0;
}

void err_msg_handler(int error_code, const char* module, const char* function, char* msg, void* comp) {
  Component* c = static_cast<Component*>(comp);
  char* name = CVodeGetReturnFlagName(error_code);
  util_logger(c, c->instanceName, fmi2Warning, "", "%s: %s failed with %s:\n %s", module ? module : "",
              function ? function : "", name ? name : "", msg ? msg : "");
  free(name);
}
