#ifndef TVX_TOOLS_ME_DRIVER_H
#define TVX_TOOLS_ME_DRIVER_H

// A small Model Exchange importer loop: the classical fourth-order Runge-Kutta
// method with a fixed step, time events met exactly, step events and state
// events (a sign change of an event indicator over a step) handled at the end
// of the step through the event iteration of fmi2NewDiscreteStates. An input
// schedule's row times are met like time events, its values set there in
// event mode (and, when linear, at every stage in between).

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tools/fmi2_importer.h"
#include "tools/input_schedule.h"
#include "tools/progress_line.h"

struct MeRunSettings {
  std::string instanceName = "instance";
  std::string guid;
  std::string resourceLocation;  // empty: none given
  bool loggingOn = false;
  size_t nStates = 0;
  size_t nEventIndicators = 0;
  double startTime = 0.0;
  double stopTime = 1.0;
  double step = 1e-3;
  double outputInterval = 0.01;
  std::vector<std::pair<fmi2ValueReference, double>> realInputs;  // set before initialisation
  std::vector<fmi2ValueReference> outputs;                         // read at every output point
  const InputSchedule* schedule = nullptr;                         // null: none
  // States put in after the first event iteration, by index, for a start
  // the model's own start values do not give (the discrete states follow in
  // a further event iteration).
  std::vector<std::pair<size_t, double>> statesAfterInitialisation;
  double tolerance = 0.0;  // relative tolerance of a variable-step integrator; 0: its default
  ProgressLine* progress = nullptr;  // null: none
};

struct MeRunResult {
  std::vector<double> times;
  std::vector<std::vector<double>> rows;  // one value per output, per time
  // CVODE's runs only: the outputs after each state event's iteration.
  std::vector<double> stateEventTimes;
  std::vector<std::vector<double>> stateEventRows;
  bool terminatedByModel = false;
  std::string error;  // empty on success
};

namespace me_driver_detail {

struct Run {
  const Fmi2Api* api;
  fmi2Component c;
  MeRunResult* result;
};

inline bool check(Run* run, fmi2Status status, const char* what) {
  if (status == fmi2OK || status == fmi2Warning) return true;
  run->result->error = std::string(what) + " returned status " + std::to_string(static_cast<int>(status));
  return false;
}

}  // namespace me_driver_detail

// Sets the schedule's inputs to their values at t (nothing without one), on
// the piece that holds `from` (scheduleValuesFrom).
inline fmi2Status scheduleApply(const Fmi2Api& api, fmi2Component c, const InputSchedule* s, double from, double t) {
  if (!s || s->references.empty()) return fmi2OK;
  std::vector<double> values;
  scheduleValuesFrom(*s, from, t, &values);
  return api.fmi2SetReal(c, s->references.data(), values.size(), values.data());
}

inline fmi2Status scheduleApply(const Fmi2Api& api, fmi2Component c, const InputSchedule* s, double t) {
  return scheduleApply(api, c, s, t, t);
}

namespace me_driver_detail {

// The derivatives at t within the step that starts at from.
inline bool derivatives(Run* run, const MeRunSettings& s, double from, double t, const std::vector<double>& x,
                        std::vector<double>* dx) {
  if (!check(run, run->api->fmi2SetTime(run->c, t), "fmi2SetTime")) return false;
  if (s.schedule && s.schedule->linear &&
      !check(run, scheduleApply(*run->api, run->c, s.schedule, from, t), "fmi2SetReal"))
    return false;
  if (!x.empty() && !check(run, run->api->fmi2SetContinuousStates(run->c, x.data(), x.size()),
                           "fmi2SetContinuousStates"))
    return false;
  return x.empty() || check(run, run->api->fmi2GetDerivatives(run->c, dx->data(), dx->size()), "fmi2GetDerivatives");
}

// Event iteration until the discrete states are consistent.
inline bool eventIteration(Run* run, fmi2EventInfo* info) {
  info->newDiscreteStatesNeeded = fmi2True;
  info->terminateSimulation = fmi2False;
  int guard = 0;
  while (info->newDiscreteStatesNeeded && !info->terminateSimulation) {
    if (!check(run, run->api->fmi2NewDiscreteStates(run->c, info), "fmi2NewDiscreteStates")) return false;
    if (++guard > 1000) {
      run->result->error = "event iteration does not converge";
      return false;
    }
  }
  return true;
}

inline bool record(Run* run, double t, const std::vector<fmi2ValueReference>& outputs) {
  std::vector<double> values(outputs.size());
  if (!outputs.empty() &&
      !check(run, run->api->fmi2GetReal(run->c, outputs.data(), outputs.size(), values.data()), "fmi2GetReal"))
    return false;
  run->result->times.push_back(t);
  run->result->rows.push_back(std::move(values));
  return true;
}

// Sets up the experiment and the inputs at the start, initialises and
// iterates the first event. *ended is set when the model terminated there
// (its row recorded). Returns false on failure.
inline bool initialise(Run* run, const MeRunSettings& s, fmi2EventInfo* info, bool* ended) {
  const Fmi2Api& api = *run->api;
  fmi2Component c = run->c;
  *ended = false;
  if (!check(run, api.fmi2SetupExperiment(c, fmi2False, 0.0, s.startTime, fmi2True, s.stopTime),
             "fmi2SetupExperiment"))
    return false;
  for (const auto& in : s.realInputs)
    if (!check(run, api.fmi2SetReal(c, &in.first, 1, &in.second), "fmi2SetReal")) return false;
  if (!check(run, scheduleApply(api, c, s.schedule, s.startTime), "fmi2SetReal")) return false;
  if (!check(run, api.fmi2EnterInitializationMode(c), "fmi2EnterInitializationMode")) return false;
  if (!check(run, api.fmi2ExitInitializationMode(c), "fmi2ExitInitializationMode")) return false;
  *info = fmi2EventInfo{};
  if (!eventIteration(run, info)) return false;
  if (info->terminateSimulation) {
    run->result->terminatedByModel = true;
    *ended = true;
    return record(run, s.startTime, s.outputs);
  }
  if (!s.statesAfterInitialisation.empty()) {
    std::vector<double> x(s.nStates);
    if (!check(run, api.fmi2GetContinuousStates(c, x.data(), x.size()), "fmi2GetContinuousStates")) return false;
    for (const auto& state : s.statesAfterInitialisation) {
      if (state.first >= x.size()) {
        run->result->error = "state index out of range";
        return false;
      }
      x[state.first] = state.second;
    }
    if (!check(run, api.fmi2EnterContinuousTimeMode(c), "fmi2EnterContinuousTimeMode") ||
        !check(run, api.fmi2SetContinuousStates(c, x.data(), x.size()), "fmi2SetContinuousStates") ||
        !check(run, api.fmi2EnterEventMode(c), "fmi2EnterEventMode") || !eventIteration(run, info))
      return false;
  }
  return check(run, api.fmi2EnterContinuousTimeMode(c), "fmi2EnterContinuousTimeMode");
}

inline bool simulate(Run* run, const MeRunSettings& s) {
  if (!(s.step > 0.0) || !(s.outputInterval > 0.0) || !(s.stopTime >= s.startTime)) {
    run->result->error = "invalid step, output interval or time range";
    return false;
  }
  const Fmi2Api& api = *run->api;
  fmi2Component c = run->c;
  fmi2EventInfo info{};
  bool ended = false;
  if (!initialise(run, s, &info, &ended)) return false;
  if (ended) return true;

  const size_t n = s.nStates;
  std::vector<double> x(n), k1(n), k2(n), k3(n), k4(n), xs(n);
  std::vector<double> z(s.nEventIndicators), zNew(s.nEventIndicators);
  if (n && !check(run, api.fmi2GetContinuousStates(c, x.data(), n), "fmi2GetContinuousStates")) return false;
  if (!z.empty() && !check(run, api.fmi2GetEventIndicators(c, z.data(), z.size()), "fmi2GetEventIndicators"))
    return false;
  if (!record(run, s.startTime, s.outputs)) return false;

  const long long stepsPerOutput = std::max(1LL, std::llround(s.outputInterval / s.step));
  long long k = 0;  // grid steps completed
  double t = s.startTime;
  while (true) {
    double tGrid = s.startTime + static_cast<double>(k + 1) * s.step;
    if (tGrid > s.stopTime) tGrid = s.stopTime;
    if (t >= s.stopTime) break;
    double tNext = tGrid;
    bool timeEvent = false;
    if (info.nextEventTimeDefined && info.nextEventTime > t && info.nextEventTime <= tGrid) {
      tNext = info.nextEventTime;
      timeEvent = true;
    }
    if (s.schedule) {
      const double b = scheduleNextBreak(*s.schedule, t);
      if (b < tNext && !input_schedule_detail::sameTime(b, tGrid)) {
        tNext = b;
        timeEvent = false;
      }
    }
    const double h = tNext - t;
    if (n) {
      if (!derivatives(run, s, t, t, x, &k1)) return false;
      for (size_t i = 0; i < n; ++i) xs[i] = x[i] + 0.5 * h * k1[i];
      if (!derivatives(run, s, t, t + 0.5 * h, xs, &k2)) return false;
      for (size_t i = 0; i < n; ++i) xs[i] = x[i] + 0.5 * h * k2[i];
      if (!derivatives(run, s, t, t + 0.5 * h, xs, &k3)) return false;
      for (size_t i = 0; i < n; ++i) xs[i] = x[i] + h * k3[i];
      if (!derivatives(run, s, t, tNext, xs, &k4)) return false;
      for (size_t i = 0; i < n; ++i) x[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    }
    if (!check(run, api.fmi2SetTime(c, tNext), "fmi2SetTime")) return false;
    if (n && !check(run, api.fmi2SetContinuousStates(c, x.data(), n), "fmi2SetContinuousStates")) return false;
    fmi2Boolean stepEvent = fmi2False, terminate = fmi2False;
    if (!check(run, api.fmi2CompletedIntegratorStep(c, fmi2True, &stepEvent, &terminate),
               "fmi2CompletedIntegratorStep"))
      return false;
    bool stateEvent = false;
    if (!zNew.empty()) {
      if (!check(run, api.fmi2GetEventIndicators(c, zNew.data(), zNew.size()), "fmi2GetEventIndicators"))
        return false;
      for (size_t i = 0; i < z.size(); ++i)
        if ((z[i] > 0.0) != (zNew[i] > 0.0)) stateEvent = true;
      z = zNew;
    }
    if (terminate) {
      run->result->terminatedByModel = true;
      t = tNext;
      return record(run, t, s.outputs);
    }
    t = tNext;
    const bool inputEvent = s.schedule && scheduleBreakAt(*s.schedule, t);
    if (timeEvent || stepEvent || stateEvent || inputEvent) {
      if (!check(run, api.fmi2EnterEventMode(c), "fmi2EnterEventMode")) return false;
      if (inputEvent && !check(run, scheduleApply(api, c, s.schedule, t), "fmi2SetReal")) return false;
      if (!eventIteration(run, &info)) return false;
      if (info.terminateSimulation) {
        run->result->terminatedByModel = true;
        return record(run, t, s.outputs);
      }
      if (!check(run, api.fmi2EnterContinuousTimeMode(c), "fmi2EnterContinuousTimeMode")) return false;
      if (n && info.valuesOfContinuousStatesChanged &&
          !check(run, api.fmi2GetContinuousStates(c, x.data(), n), "fmi2GetContinuousStates"))
        return false;
      if (!z.empty() && !check(run, api.fmi2GetEventIndicators(c, z.data(), z.size()), "fmi2GetEventIndicators"))
        return false;
    }
    if (t == tGrid) {
      ++k;
      if (k % stepsPerOutput == 0 || t >= s.stopTime) {
        if (!record(run, t, s.outputs)) return false;
        progressShow(s.progress, t);
      }
    }
  }
  return true;
}

}  // namespace me_driver_detail

// Simulates an instance in mode 0 (instantiated or reset) from the start to
// the stop time and terminates it. Returns false with result->error set on
// failure.
inline bool simulateInstance(const Fmi2Api& api, fmi2Component c, const MeRunSettings& s, MeRunResult* result) {
  *result = MeRunResult();
  me_driver_detail::Run run{&api, c, result};
  return me_driver_detail::simulate(&run, s) && me_driver_detail::check(&run, api.fmi2Terminate(c), "fmi2Terminate");
}

// An instance for a run, from the settings' name, GUID, resources and
// logging flag; null with result->error set when the library gives none.
template <typename Settings>
fmi2Component instantiateForRun(const Fmi2Api& api, fmi2Type type, const Settings& s,
                                const fmi2CallbackFunctions* callbacks, MeRunResult* result) {
  *result = MeRunResult();
  fmi2Component c = api.fmi2Instantiate(s.instanceName.c_str(), type, s.guid.c_str(),
                                        s.resourceLocation.empty() ? nullptr : s.resourceLocation.c_str(), callbacks,
                                        fmi2False, s.loggingOn ? fmi2True : fmi2False);
  if (!c) result->error = "fmi2Instantiate failed";
  return c;
}

// Instantiates a Model Exchange instance, simulates it from the start to the
// stop time and frees it. Returns false with result->error set on failure.
inline bool runModelExchange(const Fmi2Api& api, const MeRunSettings& s, const fmi2CallbackFunctions* callbacks,
                             MeRunResult* result) {
  fmi2Component c = instantiateForRun(api, fmi2ModelExchange, s, callbacks, result);
  if (!c) return false;
  bool ok = simulateInstance(api, c, s, result);
  api.fmi2FreeInstance(c);
  return ok;
}

#endif
