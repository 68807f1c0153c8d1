#ifndef TVX_TOOLS_CS_DRIVER_H
#define TVX_TOOLS_CS_DRIVER_H

// A small Co-Simulation master: one fmi2DoStep per communication step from
// the start to the stop time (the last step shortened to end on the stop
// time), the chosen variables read at every communication point. An input
// schedule's row times split the steps: its values are set at every
// communication point and, when linear, the slopes of the piece ahead as
// first-order input derivatives, which the library extrapolates.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tools/fmi2_importer.h"
#include "tools/me_driver.h"

struct CsRunSettings {
  std::string instanceName = "instance";
  std::string guid;
  std::string resourceLocation;  // empty: none given
  bool loggingOn = false;
  double tolerance = 0.0;  // 0: none given (the library's default)
  double startTime = 0.0;
  double stopTime = 1.0;
  double communicationStep = 0.01;
  std::vector<std::pair<fmi2ValueReference, double>> realInputs;  // set before initialisation
  std::vector<fmi2ValueReference> outputs;                         // read at every communication point
  const InputSchedule* schedule = nullptr;                         // null: none
  ProgressLine* progress = nullptr;                                // null: none
};

namespace cs_driver_detail {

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

inline bool record(Run* run, double t, const std::vector<fmi2ValueReference>& outputs) {
  std::vector<double> values(outputs.size());
  if (!outputs.empty() &&
      !check(run, run->api->fmi2GetReal(run->c, outputs.data(), outputs.size(), values.data()), "fmi2GetReal"))
    return false;
  run->result->times.push_back(t);
  run->result->rows.push_back(std::move(values));
  return true;
}

inline bool simulate(Run* run, const CsRunSettings& s) {
  if (!(s.communicationStep > 0.0) || !(s.stopTime >= s.startTime) || !std::isfinite(s.stopTime)) {
    run->result->error = "invalid communication step or time range";
    return false;
  }
  const Fmi2Api& api = *run->api;
  fmi2Component c = run->c;
  if (!check(run,
             api.fmi2SetupExperiment(c, s.tolerance > 0.0 ? fmi2True : fmi2False, s.tolerance, s.startTime, fmi2True,
                                     s.stopTime),
             "fmi2SetupExperiment"))
    return false;
  for (const auto& in : s.realInputs)
    if (!check(run, api.fmi2SetReal(c, &in.first, 1, &in.second), "fmi2SetReal")) return false;
  if (!check(run, scheduleApply(api, c, s.schedule, s.startTime), "fmi2SetReal")) return false;
  if (!check(run, api.fmi2EnterInitializationMode(c), "fmi2EnterInitializationMode")) return false;
  if (!check(run, api.fmi2ExitInitializationMode(c), "fmi2ExitInitializationMode")) return false;
  if (!record(run, s.startTime, s.outputs)) return false;

  double t = s.startTime;
  long long k = 1;  // the next output point is start + k * step
  std::vector<double> slopes;
  std::vector<fmi2Integer> orders;
  while (t < s.stopTime) {
    double tOut = s.startTime + static_cast<double>(k) * s.communicationStep;
    // A last step shorter than a thousandth of a step is merged into this one.
    if (tOut > s.stopTime || s.stopTime - tOut < 1e-3 * s.communicationStep) tOut = s.stopTime;
    double tNext = tOut;
    if (s.schedule) {
      const double b = scheduleNextBreak(*s.schedule, t);
      if (b < tNext && !input_schedule_detail::sameTime(b, tNext)) tNext = b;
      if (s.schedule->linear) {
        scheduleSlopes(*s.schedule, t, &slopes);
        orders.assign(slopes.size(), 1);
        if (!check(run,
                   api.fmi2SetRealInputDerivatives(c, s.schedule->references.data(), slopes.size(), orders.data(),
                                                   slopes.data()),
                   "fmi2SetRealInputDerivatives"))
          return false;
      }
    }
    const fmi2Status status = api.fmi2DoStep(c, t, tNext - t, fmi2True);
    if (status == fmi2Discard) {
      fmi2Boolean terminated = fmi2False;
      if (api.fmi2GetBooleanStatus(c, fmi2Terminated, &terminated) == fmi2OK && terminated) {
        run->result->terminatedByModel = true;
        double reached = t;
        api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &reached);
        return record(run, reached, s.outputs);
      }
    }
    if (!check(run, status, "fmi2DoStep")) return false;
    t = tNext;
    // The inputs of the point are set before its outputs are read. A
    // constant schedule is set at every point (an unchanged value is no
    // change for the library, a changed one an event at the start of the
    // next step); a linear one at its row times only, since in between the
    // library's extrapolation carries the inputs along exactly.
    if (s.schedule && (!s.schedule->linear || scheduleBreakAt(*s.schedule, t)) &&
        !check(run, scheduleApply(api, c, s.schedule, t), "fmi2SetReal"))
      return false;
    if (t == tOut) {
      if (!record(run, t, s.outputs)) return false;
      progressShow(s.progress, t);
      ++k;
    }
  }
  return true;
}

}  // namespace cs_driver_detail

// Instantiates a Co-Simulation instance, steps it from the start to the stop
// time, terminates and frees it. Returns false with result->error set on
// failure.
inline bool runCoSimulation(const Fmi2Api& api, const CsRunSettings& s, const fmi2CallbackFunctions* callbacks,
                            MeRunResult* result) {
  fmi2Component c = instantiateForRun(api, fmi2CoSimulation, s, callbacks, result);
  if (!c) return false;
  cs_driver_detail::Run run{&api, c, result};
  bool ok = cs_driver_detail::simulate(&run, s) && cs_driver_detail::check(&run, api.fmi2Terminate(c), "fmi2Terminate");
  api.fmi2FreeInstance(c);
  return ok;
}

#endif
