#ifndef TVX_TESTS_SUPPORT_WASH_CYCLE_H
#define TVX_TESTS_SUPPORT_WASH_CYCLE_H

// The cleaning machine's wash cycle as the end-to-end tests drive it: the
// built TOVEN_QIV library loaded with dlopen, the documented schedule of
// examples/wash_cycle.csv, and Co-Simulation steps that record every state,
// derivative and the output at each communication point. A program using it
// defines TVX_SOURCE_DIR and runs with TVX_BUILD_DIR set.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/fmi2_importer.h"
#include "tools/input_schedule.h"
#include "tools/me_driver.h"

namespace wash_cycle {

constexpr char kGuid[] = "{7802a60c-b182-4a1b-9597-658011791b5f}";
constexpr size_t kStates = 14;

inline const Fmi2Api& library() {
  static Fmi2Api api;
  static bool loaded = [] {
    const char* dir = getenv("TVX_BUILD_DIR");
    std::string error;
    if (fmi2Load(&api, std::string(dir ? dir : ".") + "/lib/TOVEN_QIV.so", &error)) return true;
    fprintf(stderr, "wash cycle: %s\n", error.c_str());
    exit(1);
  }();
  (void)loaded;
  return api;
}

// The schedule with its inputs resolved to U[i] as the model description
// names them.
inline const InputSchedule& schedule() {
  static InputSchedule s;
  static bool read = [] {
    std::string error;
    if (!scheduleRead(std::string(TVX_SOURCE_DIR) + "/examples/wash_cycle.csv", false, &s, &error)) {
      fprintf(stderr, "wash cycle: %s\n", error.c_str());
      exit(1);
    }
    const char* const inputs[] = {"u_heating_register", "u_power180", "u_power250", "u_tankHeater",
                                  "u_fan",              "u_valve",    "u_pump"};
    for (size_t i = 0; i < s.names.size(); ++i) {
      size_t k = 0;
      while (k < 7 && s.names[i] != inputs[k]) ++k;
      if (k == 7) {
        fprintf(stderr, "wash cycle: unknown input %s\n", s.names[i].c_str());
        exit(1);
      }
      s.references[i] = fmi2MakeReference(0, 5, static_cast<unsigned>(k));
    }
    return true;
  }();
  (void)read;
  return s;
}

// What a run records at each point: the states, their derivatives and the
// tank temperature in degrees Celsius.
inline const std::vector<fmi2ValueReference>& recorded() {
  static const std::vector<fmi2ValueReference> refs = [] {
    std::vector<fmi2ValueReference> r;
    for (unsigned i = 0; i < kStates; ++i) r.push_back(fmi2MakeReference(0, 2, i));
    for (unsigned i = 0; i < kStates; ++i) r.push_back(fmi2MakeReference(2, 3, i));
    r.push_back(fmi2MakeReference(1, 4, 0));
    return r;
  }();
  return refs;
}

using Trace = std::vector<double>;

inline bool sameBits(const Trace& a, const Trace& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Through initialisation at time 0 with the schedule's first inputs.
inline fmi2Status start(fmi2Component c) {
  const Fmi2Api& api = library();
  fmi2Status s = api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
  if (s <= fmi2Warning) s = scheduleApply(api, c, &schedule(), 0.0);
  if (s <= fmi2Warning) s = api.fmi2EnterInitializationMode(c);
  if (s <= fmi2Warning) s = api.fmi2ExitInitializationMode(c);
  return s;
}

// Communication steps of h from `from` to `to` (integer multiples), the
// schedule's inputs set before each and the recorded values appended after
// it. Returns the first failing call's name, or null.
inline const char* step(fmi2Component c, double from, double to, double h, Trace* trace) {
  const Fmi2Api& api = library();
  const std::vector<fmi2ValueReference>& refs = recorded();
  std::vector<double> values(refs.size());
  const long n = std::lround((to - from) / h);
  for (long k = 0; k < n; ++k) {
    const double t = from + static_cast<double>(k) * h;
    if (scheduleApply(api, c, &schedule(), t) > fmi2Warning) return "fmi2SetReal";
    if (api.fmi2DoStep(c, t, h, fmi2True) > fmi2Warning) return "fmi2DoStep";
    if (api.fmi2GetReal(c, refs.data(), refs.size(), values.data()) > fmi2Warning) return "fmi2GetReal";
    trace->insert(trace->end(), values.begin(), values.end());
  }
  return nullptr;
}

}  // namespace wash_cycle

#endif
