// A linear test model x' = A x + b u[0] (y[0] = x[0]) bound as the library's
// model, and an instance of it in continuous-time mode for the driver tests.
// The model counts its derivative evaluations and can fail on command; its
// Jacobian column groups can be switched on.
#ifndef TVX_TESTS_INTEGRATOR_LINEAR_MODEL_H
#define TVX_TESTS_INTEGRATOR_LINEAR_MODEL_H

#include <string>
#include <vector>

#include "fmi/component.h"
#include "runtime/model_interface.h"

namespace linear {

const int maxStates = 3;

struct Behaviour {
  int nStates;  // 0 to maxStates, fixed at instantiation
  double A[maxStates][maxStates];
  double b[maxStates];
  double nominals[maxStates];
  double start[maxStates];
  // Derivative evaluations (demand 2) so far.
  int derivativeCalls;
  // Derivative evaluations numbered from failFrom to failTo (1-based, counted
  // by derivativeCalls) fail with QiErr failCode.
  int failFrom;
  int failTo;
  int failCode;
  // A step event is asked for once x[0] reaches this value (0: never); the
  // event evaluation clears it.
  double stepEventAt;
  int eventEvaluations;
  double eventTimes[64];  // of the first event evaluations
  // Time events at every multiple of this period (0: none).
  double timeEventPeriod;
  // The states seen by the first derivative evaluations.
  double seen[64][maxStates];
};

extern Behaviour behaviour;

// Resets the behaviour to the 3-state system of the Jacobian tests
// A = [[-1, 2, 0], [0, -3, 0], [0.5, 0, -2]], b = (1, 0, 0), x0 = (1, 1, 1).
void reset(int nStates = 3);

// Column groups {1}, {2, 3} with one kind-1 and one kind-0 pattern; or a
// table whose second pattern has an unknown kind; or none.
enum Grouping { noGroups, goodGroups, badKindGroups };
void useGroups(Grouping grouping);

struct Message {
  fmi2Status status;
  std::string text;
};

// An instance of the linear model through the FMI layer with a recording
// logger: Model Exchange moved to continuous-time mode, or Co-Simulation
// after its initialisation.
struct Instance {
  Component* c = nullptr;
  std::vector<Message> log;
  fmi2CallbackFunctions functions;

  explicit Instance(bool loggingOn = true, fmi2Type type = fmi2ModelExchange);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool logged(const std::string& text) const;
  bool loggedPart(const std::string& part) const;
  std::string dump() const;
};

}  // namespace linear

#endif
