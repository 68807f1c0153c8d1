#ifndef TVX_TOOLS_CVODE_DRIVER_H
#define TVX_TOOLS_CVODE_DRIVER_H

// Model Exchange integrated by SUNDIALS' CVODE, as an importer drives a stiff
// unit: BDF with dense Newton iteration, absolute tolerances scaled per state
// by its nominal, root finding on the event indicators. CVODE takes one step
// at a time and each step is completed through fmi2CompletedIntegratorStep.
// CVODE stops only where it must: at the stop time, a time event and a row
// time of the input schedule (inputs change there); it returns at a root.
// Those points, roots and step events are handled in event mode by the event
// iteration of fmi2NewDiscreteStates, and CVODE restarts from the states the
// event leaves. Output points passed within a step are CVODE's interpolation
// (CVodeGetDky) put into the instance; a point on an event is recorded after
// the event.
//
// CVODE is linked into the importer only, never into a model unit.

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/fmi2_importer.h"
#include "tools/input_schedule.h"
#include "tools/me_driver.h"

// The relative tolerance when none is given: the library's own default.
constexpr double kCvodeDefaultTolerance = 1e-5;

// CVODE's counters over a whole run, summed across its restarts at events.
struct CvodeCounters {
  long steps = 0;
  long rhsEvaluations = 0;       // of the integration
  long jacobianEvaluations = 0;  // dense difference quotients
  long jacobianRhsEvaluations = 0;
  long nonlinearIterations = 0;
  long nonlinearFailures = 0;
  long errorTestFailures = 0;
  long rootEvaluations = 0;
  long restarts = 0;
};

namespace cvode_driver_detail {

struct Run {
  me_driver_detail::Run base;  // api, instance, result
  const MeRunSettings* settings;
  size_t nStates;       // the model's; CVODE integrates one zero when it has none
  double pieceStart;    // where CVODE last (re)started: the schedule's piece holds it
  std::string failure;  // of a callback, for the message
  CvodeCounters* counters = nullptr;  // null: not kept
};

// Adds CVODE's counters since its last (re)start: a restart zeroes them.
inline void addCounters(Run* run, void* cvode) {
  CvodeCounters* n = run->counters;
  if (!n || !cvode) return;
  long v = 0;
  if (CVodeGetNumSteps(cvode, &v) == CV_SUCCESS) n->steps += v;
  if (CVodeGetNumRhsEvals(cvode, &v) == CV_SUCCESS) n->rhsEvaluations += v;
  if (CVodeGetNumJacEvals(cvode, &v) == CV_SUCCESS) n->jacobianEvaluations += v;
  if (CVodeGetNumLinRhsEvals(cvode, &v) == CV_SUCCESS) n->jacobianRhsEvaluations += v;
  if (CVodeGetNumNonlinSolvIters(cvode, &v) == CV_SUCCESS) n->nonlinearIterations += v;
  if (CVodeGetNumNonlinSolvConvFails(cvode, &v) == CV_SUCCESS) n->nonlinearFailures += v;
  if (CVodeGetNumErrTestFails(cvode, &v) == CV_SUCCESS) n->errorTestFailures += v;
  if (CVodeGetNumGEvals(cvode, &v) == CV_SUCCESS) n->rootEvaluations += v;
}

inline bool check(Run* run, fmi2Status status, const char* what) { return me_driver_detail::check(&run->base, status, what); }

inline bool cvodeCheck(Run* run, int flag, const char* what) {
  if (flag >= 0) return true;
  run->base.result->error = std::string(what) + " failed: " + CVodeGetReturnFlagName(flag);
  if (!run->failure.empty()) run->base.result->error += " (" + run->failure + ")";
  return false;
}

// Puts the integrator's time and states into the instance; a linear schedule
// moves the inputs along.
inline fmi2Status enterPoint(Run* run, double t, N_Vector y, const char** what) {
  const Fmi2Api& api = *run->base.api;
  fmi2Component c = run->base.c;
  *what = "fmi2SetTime";
  fmi2Status s = api.fmi2SetTime(c, t);
  const InputSchedule* schedule = run->settings->schedule;
  if (s <= fmi2Warning && schedule && schedule->linear) {
    *what = "fmi2SetReal";
    s = scheduleApply(api, c, schedule, run->pieceStart, t);
  }
  if (s <= fmi2Warning && run->nStates) {
    *what = "fmi2SetContinuousStates";
    s = api.fmi2SetContinuousStates(c, N_VGetArrayPointer(y), run->nStates);
  }
  return s;
}

// A read the model discards lets CVODE retry with a smaller step (1); any
// other failure stops it (-1).
inline int callbackResult(Run* run, fmi2Status status, const char* what) {
  if (status <= fmi2Warning) return 0;
  run->failure = std::string(what) + " returned status " + std::to_string(static_cast<int>(status));
  return status == fmi2Discard ? 1 : -1;
}

inline int rightHandSide(double t, N_Vector y, N_Vector ydot, void* data) {
  Run* run = static_cast<Run*>(data);
  const char* what = nullptr;
  fmi2Status s = enterPoint(run, t, y, &what);
  if (s > fmi2Warning) return callbackResult(run, s, what);
  if (run->nStates == 0) {
    N_VConst(0.0, ydot);
    return 0;
  }
  s = run->base.api->fmi2GetDerivatives(run->base.c, N_VGetArrayPointer(ydot), run->nStates);
  return callbackResult(run, s, "fmi2GetDerivatives");
}

// Root functions cannot ask for a retry: every failure stops CVODE.
inline int eventIndicators(double t, N_Vector y, double* g, void* data) {
  Run* run = static_cast<Run*>(data);
  const char* what = nullptr;
  fmi2Status s = enterPoint(run, t, y, &what);
  if (s <= fmi2Warning) {
    what = "fmi2GetEventIndicators";
    s = run->base.api->fmi2GetEventIndicators(run->base.c, g, run->settings->nEventIndicators);
  }
  return callbackResult(run, s, what) == 0 ? 0 : -1;
}

// CVODE's memory, released on every way out.
struct Solver {
  SUNContext context = nullptr;
  N_Vector y = nullptr;
  N_Vector absoluteTolerance = nullptr;
  SUNMatrix jacobian = nullptr;
  SUNLinearSolver linearSolver = nullptr;
  N_Vector interpolated = nullptr;  // the states at an output point within a step
  void* cvode = nullptr;
  Solver() = default;
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;
  ~Solver() {
    if (cvode) CVodeFree(&cvode);
    if (linearSolver) SUNLinSolFree(linearSolver);
    if (jacobian) SUNMatDestroy(jacobian);
    if (absoluteTolerance) N_VDestroy(absoluteTolerance);
    if (interpolated) N_VDestroy(interpolated);
    if (y) N_VDestroy(y);
    if (context) SUNContext_Free(&context);
  }
};

// Absolute tolerances: the relative one times each state's nominal (1 where
// the model reports none).
inline bool setTolerances(Run* run, Solver* solver, double relative) {
  N_VConst(relative, solver->absoluteTolerance);
  if (run->nStates) {
    std::vector<double> nominals(run->nStates);
    if (!check(run, run->base.api->fmi2GetNominalsOfContinuousStates(run->base.c, nominals.data(), run->nStates),
               "fmi2GetNominalsOfContinuousStates"))
      return false;
    double* atol = N_VGetArrayPointer(solver->absoluteTolerance);
    for (size_t i = 0; i < run->nStates; ++i) {
      const double nominal = std::fabs(nominals[i]);
      atol[i] = relative * (std::isfinite(nominal) && nominal > 0.0 ? nominal : 1.0);
    }
  }
  return cvodeCheck(run, CVodeSVtolerances(solver->cvode, relative, solver->absoluteTolerance),
                    "CVodeSVtolerances");
}

inline bool getStates(Run* run, N_Vector y) {
  if (run->nStates == 0) {
    N_VConst(0.0, y);
    return true;
  }
  return check(run, run->base.api->fmi2GetContinuousStates(run->base.c, N_VGetArrayPointer(y), run->nStates),
               "fmi2GetContinuousStates");
}

inline bool createSolver(Run* run, Solver* solver, double t0, double relative) {
  const size_t length = std::max<size_t>(run->nStates, 1);
  if (SUNContext_Create(nullptr, &solver->context) != 0) {
    run->base.result->error = "SUNContext_Create failed";
    return false;
  }
  solver->y = N_VNew_Serial(static_cast<sunindextype>(length), solver->context);
  solver->absoluteTolerance = N_VNew_Serial(static_cast<sunindextype>(length), solver->context);
  solver->interpolated = N_VNew_Serial(static_cast<sunindextype>(length), solver->context);
  solver->jacobian = SUNDenseMatrix(static_cast<sunindextype>(length), static_cast<sunindextype>(length),
                                    solver->context);
  solver->cvode = CVodeCreate(CV_BDF, solver->context);
  if (!solver->y || !solver->absoluteTolerance || !solver->interpolated || !solver->jacobian || !solver->cvode) {
    run->base.result->error = "cannot allocate CVODE's memory";
    return false;
  }
  solver->linearSolver = SUNLinSol_Dense(solver->y, solver->jacobian, solver->context);
  if (!solver->linearSolver) {
    run->base.result->error = "cannot allocate CVODE's dense linear solver";
    return false;
  }
  if (!getStates(run, solver->y)) return false;
  const int indicators = static_cast<int>(run->settings->nEventIndicators);
  return cvodeCheck(run, CVodeInit(solver->cvode, rightHandSide, t0, solver->y), "CVodeInit") &&
         cvodeCheck(run, CVodeSetUserData(solver->cvode, run), "CVodeSetUserData") &&
         setTolerances(run, solver, relative) &&
         cvodeCheck(run, CVodeSetLinearSolver(solver->cvode, solver->linearSolver, solver->jacobian),
                    "CVodeSetLinearSolver") &&
         // No limit on the steps between two output points: a long output
         // interval is the importer's choice.
         cvodeCheck(run, CVodeSetMaxNumSteps(solver->cvode, -1), "CVodeSetMaxNumSteps") &&
         (indicators == 0 ||
          cvodeCheck(run, CVodeRootInit(solver->cvode, indicators, eventIndicators), "CVodeRootInit"));
}

inline bool simulate(Run* run) {
  const MeRunSettings& s = *run->settings;
  MeRunResult* result = run->base.result;
  if (!(s.outputInterval > 0.0) || !(s.stopTime >= s.startTime) || !std::isfinite(s.stopTime) ||
      !(s.tolerance >= 0.0)) {
    result->error = "invalid output interval, time range or tolerance";
    return false;
  }
  const double relative = s.tolerance > 0.0 ? s.tolerance : kCvodeDefaultTolerance;
  const Fmi2Api& api = *run->base.api;
  fmi2Component c = run->base.c;
  me_driver_detail::Run* base = &run->base;
  fmi2EventInfo info{};
  bool ended = false;
  if (!me_driver_detail::initialise(base, s, &info, &ended)) return false;
  if (ended) return true;

  Solver solver;
  if (!createSolver(run, &solver, s.startTime, relative)) return false;
  if (!me_driver_detail::record(base, s.startTime, s.outputs)) return false;

  using input_schedule_detail::sameTime;
  // Output point k is start + k * interval; a last piece shorter than a
  // thousandth of an interval joins the one before.
  const auto outputTime = [&s](long long k) {
    const double tOut = s.startTime + static_cast<double>(k) * s.outputInterval;
    return tOut > s.stopTime || s.stopTime - tOut < 1e-3 * s.outputInterval ? s.stopTime : tOut;
  };
  double t = s.startTime;  // the last completed step or event
  long long k = 1;         // the next output point
  while (t < s.stopTime) {
    double tStop = s.stopTime;
    bool timeEvent = false;
    if (info.nextEventTimeDefined && info.nextEventTime > t && info.nextEventTime <= tStop) {
      tStop = info.nextEventTime;
      timeEvent = true;
    }
    if (s.schedule) {
      const double b = scheduleNextBreak(*s.schedule, t);
      if (b < tStop && !sameTime(b, tStop)) {
        tStop = b;
        timeEvent = false;
      }
    }
    // Set before every step: a stop time once reached is no longer in force.
    if (!cvodeCheck(run, CVodeSetStopTime(solver.cvode, tStop), "CVodeSetStopTime")) return false;
    double reached = t;
    const int flag = CVode(solver.cvode, tStop, solver.y, &reached, CV_ONE_STEP);
    if (flag < 0) {
      cvodeCheck(run, flag, "CVode");
      char at[64];
      snprintf(at, sizeof at, " at t = %.17g", t);
      result->error += at;
      return false;
    }
    const bool stopped = flag == CV_TSTOP_RETURN;
    const double tEnd = stopped ? tStop : reached;
    // The output points the step passed; one on its end waits for the end's
    // event, if any.
    for (double tOut = outputTime(k); tOut < tEnd && !sameTime(tOut, tEnd); tOut = outputTime(++k)) {
      if (!cvodeCheck(run, CVodeGetDky(solver.cvode, tOut, 0, solver.interpolated), "CVodeGetDky")) return false;
      const char* what = nullptr;
      if (!check(run, enterPoint(run, tOut, solver.interpolated, &what), what) ||
          !me_driver_detail::record(base, tOut, s.outputs))
        return false;
      progressShow(s.progress, tOut);
    }
    t = tEnd;
    const char* what = nullptr;
    if (!check(run, enterPoint(run, t, solver.y, &what), what)) return false;
    fmi2Boolean stepEvent = fmi2False, terminate = fmi2False;
    if (!check(run, api.fmi2CompletedIntegratorStep(c, fmi2True, &stepEvent, &terminate),
               "fmi2CompletedIntegratorStep"))
      return false;
    if (terminate) {
      result->terminatedByModel = true;
      return me_driver_detail::record(base, t, s.outputs);
    }
    const bool inputEvent = stopped && s.schedule && scheduleBreakAt(*s.schedule, t);
    if (flag == CV_ROOT_RETURN || stepEvent || (stopped && timeEvent) || inputEvent) {
      if (!check(run, api.fmi2EnterEventMode(c), "fmi2EnterEventMode")) return false;
      if (inputEvent && !check(run, scheduleApply(api, c, s.schedule, t), "fmi2SetReal")) return false;
      if (!me_driver_detail::eventIteration(base, &info)) return false;
      if (info.terminateSimulation) {
        result->terminatedByModel = true;
        return me_driver_detail::record(base, t, s.outputs);
      }
      if (flag == CV_ROOT_RETURN) {
        std::vector<double> values(s.outputs.size());
        if (!values.empty() && !check(run, api.fmi2GetReal(c, s.outputs.data(), values.size(), values.data()),
                                      "fmi2GetReal"))
          return false;
        result->stateEventTimes.push_back(t);
        result->stateEventRows.push_back(std::move(values));
      }
      if (!check(run, api.fmi2EnterContinuousTimeMode(c), "fmi2EnterContinuousTimeMode")) return false;
      if (!getStates(run, solver.y)) return false;
      addCounters(run, solver.cvode);
      if (run->counters) ++run->counters->restarts;
      if (!cvodeCheck(run, CVodeReInit(solver.cvode, t, solver.y), "CVodeReInit")) return false;
      run->pieceStart = t;
      if (info.nominalsOfContinuousStatesChanged && !setTolerances(run, &solver, relative)) return false;
    }
    const double tOut = outputTime(k);
    if (tOut == t || sameTime(tOut, t)) {
      if (!me_driver_detail::record(base, tOut, s.outputs)) return false;
      progressShow(s.progress, tOut);
      ++k;
    }
  }
  addCounters(run, solver.cvode);
  return true;
}

}  // namespace cvode_driver_detail

// Instantiates a Model Exchange instance, integrates it with CVODE from the
// start to the stop time, terminates and frees it. Returns false with
// result->error set on failure. counters, when given, receive CVODE's
// counters of a run that ends at the stop time.
inline bool runModelExchangeCvode(const Fmi2Api& api, const MeRunSettings& s, const fmi2CallbackFunctions* callbacks,
                                  MeRunResult* result, CvodeCounters* counters = nullptr) {
  fmi2Component c = instantiateForRun(api, fmi2ModelExchange, s, callbacks, result);
  if (!c) return false;
  if (counters) *counters = CvodeCounters();
  cvode_driver_detail::Run run{{&api, c, result}, &s, s.nStates, s.startTime, std::string(), counters};
  bool ok = cvode_driver_detail::simulate(&run) && cvode_driver_detail::check(&run, api.fmi2Terminate(c), "fmi2Terminate");
  api.fmi2FreeInstance(c);
  return ok;
}

#endif
