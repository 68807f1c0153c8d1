// The integrator of a Co-Simulation instance: its record IntegrationData, the
// driver between the FMI layer and the BDF integrator (set-up, stepping with
// event handling, re-initialisation, statistics, teardown), the copies that
// FMU states carry, the linear extrapolation of real inputs inside a
// communication step, and the callbacks the integrator calls with the
// Component as its user data.
//
// Results: 0 success, 1 failure (already logged) unless stated.
#ifndef TVX_FMI_INTEGRATION_H
#define TVX_FMI_INTEGRATION_H

#include "fmi/component.h"
#include "integrator/sundials_adapter.h"

// Counters of completed integrator runs (the integrator's own counters hold
// the work since its last (re)initialisation until they are moved here).
struct IntegrationStatistics {
  long nExternalSteps;  // successful calls of integration_step
  long nInternalSteps;
  int nRhsEvals;
  int nNonlinIters;
  int nNonlinConvFails;
  int nGEvals;
  int nJacEvals;
  float cpuTime;  // process clock ticks at set-up; CPU seconds after teardown
  // Work discarded by restoring FMU states.
  int nRejectedExternalSteps;
  int nRejectedInternalSteps;
  int nRejectedRhsEvals;
  int nRejectedJacEvals;
};

// Allocated zeroed through the importer's allocateMemory. In an FMU-state
// copy cvode_mem is null and y is a vector of its own.
struct IntegrationData {
  N_Vector y;  // wraps the instance's x without copying
  void* cvode_mem;
  N_Vector absTol;
  N_Vector relTol;
  N_Vector errWeights;  // error weights for the difference-quotient Jacobian
  N_Vector work1;       // perturbed right-hand side of a column group
  N_Vector work2;       // saved state components of a column group
  double t0;                // base time of the input extrapolation
  double* inputDerivatives; // nInputs + 1
  double* inputsT0;         // nInputs + 1
  int extrapolateInputs;
  double* outputsPrev;      // nOutputs + 1
  double outputsPrevTime;
  IntegrationStatistics stats;
  // The instance's point (time and states) when the integrator was last
  // called, while the instance's values still belong to it: a callback at
  // exactly this point uses them instead of evaluating the model again.
  double* callX;  // nStates; instances only, not FMU-state copies
  double callTime;
  int callPointValid;
  // Model evaluations done for the integrator since set-up: right-hand sides
  // (the difference-quotient Jacobian's columns included) and root
  // functions. A request at a point whose values the instance holds is none,
  // so these differ from the integrator's counters in stats.
  long rhsEvals;
  long gEvals;
  // FMU-state copies only: the integrator's history (CVodeGetHistory).
  double* history;
  long historyLength;
  // Set while a model evaluation inside an integrator callback failed with a
  // code other than 1: the callbacks refuse further work, and the instance is
  // failed once the integrator has returned.
  int callbackFailure;
};

// Creates the IntegrationData and the integrator of an instance whose iData
// is null. A tolerance of 0 or less means defaultTolerance.
int integration_setup(Component* comp, double tolerance);

// Integrates from comp->time to tout (> comp->time), handling state and step
// events on the way. 0 tout reached, 1 failure, 2 the model terminated the
// simulation during an event. comp->time is left to the caller.
int integration_step(Component* comp, double tout);

// Re-initialises the integrator at comp->time and the current states;
// accumulate non-zero first moves the integrator's counters into stats.
int integration_reinit(Component* comp, int accumulate);

// Logs the statistics and frees the integrator data; nothing without it.
void integration_teardown(Component* comp);

// Adds the integrator's current counters into block.
void updateIntegrationStatistics(Component* comp, IntegrationStatistics* block);

// The model evaluations done for the integrator since set-up, for its
// right-hand sides and for its root functions; 0 without integrator data.
void integration_model_evaluations(const Component* comp, long* rhs, long* roots);

// FMU states. get: a copy of comp's integrator data, its history included,
// into state, leaving the running integrator as it is; without integrator
// data, state drops any copy it held (returns 0, or the status of
// util_error). set: restores it into comp, so that the integrator
// continues as the run the state was taken from; a copy without a history
// that fits re-initialises the integrator at comp->time (0, or the status of
// util_error). free: releases the state's copy.
int integration_get_state(Component* comp, Component* state);
int integration_set_state(Component* state, Component* comp);
void integration_free_state(Component* state);

// Deep copy of source's integrator data into target, without the history:
// the record is created when missing, and vectors it lacks (a copy read from
// an image has none) are made like the source's. Target's memory comes from
// memoryOf(target).
int clone_data(Component* target, Component* source);

// Doubles of the integrator history of an instance shaped like c.
long integration_history_length(const Component* c);

// Is the state's history one of a run of an instance shaped like it?
bool integration_history_fits(const Component* state);

// Gives an FMU state (one read from an image) empty integrator data with its
// arrays and a history of its shape, replacing any it had. 0, or 1 when
// memory ran out (the state is unchanged then).
int integration_new_state_data(Component* state);

// Frees obj's integrator data through the callbacks its memory came from
// (memoryOf); iData becomes null. Nothing without.
void free_data(Component* obj);

// While input derivatives are in force: every real input at time t.
void integration_extrapolate_inputs(Component* comp, double t);

// After real input index was set: its value becomes the extrapolation base.
void integration_sync_extrapolation_input(Component* comp, unsigned index);

// Integrator callbacks (user data: the Component).
int jac_f(double t, N_Vector y, N_Vector ydot, void* comp);
int g(double t, N_Vector y, double* gout, void* comp);
int check_step_event(void* comp);
int cvEwtSetVV(N_Vector y, N_Vector ewt, void* comp);
void err_msg_handler(int error_code, const char* module, const char* function, char* msg, void* comp);

// The tolerance used when none (or one of 0 or less) is given.
const double defaultTolerance = 1e-5;

// 2^-50: deviations of times within this many units relative to the time
// (plus one) are rounding.
const double twoPowerMinus50 = 8.881784197001252e-16;

#endif
