#ifndef TVX_EVALUATION_SECTION_GUARDS_H
#define TVX_EVALUATION_SECTION_GUARDS_H

// Section guards of generated equation functions. Each guard stores its
// result in sectionActive and returns it. V guards open the start-value
// sections of an initial call (and ask for another event iteration there);
// a V section that opens sets *demandDone to 0. D guards open the dynamic
// levels k = 1 outputs, 2 derivatives, 3 auxiliaries and set *demandDone to k.

#include "runtime/did.h"

// V8: (reinitPhase or initialCall) and oneIteration below an event update.
inline int sectionGuardV8(Did* did, int* demandDone) {
  int open;
  if (did->reinitPhase != 0) {
    open = did->oneIteration < oneIterationEventUpdate;
  } else if (did->initialCall == 1) {
    did->eventIterationNeeded = 1;
    open = did->oneIteration < oneIterationEventUpdate;
  } else {
    open = 0;
  }
  did->sectionActive = open;
  if (open) *demandDone = 0;
  return open;
}

// The homotopy has not started stepping (lambda <= 0), or none is running.
inline int homotopyNotStepping(const Did* did) { return did->homotopyActive == 0 || did->lambda <= 0; }

// V8E: V8, and the homotopy has not started stepping. A section that stays
// closed leaves *demandDone alone even when V8 holds.
inline int sectionGuardV8E(Did* did, int* demandDone) {
  int unchanged = *demandDone;
  int open = sectionGuardV8(did, &unchanged) && homotopyNotStepping(did);
  if (open) *demandDone = 0;
  did->sectionActive = open;
  return open;
}

// V8H: V8, and no homotopy step away from lambda 0 is under way.
inline int sectionGuardV8H(Did* did, int* demandDone) {
  int unchanged = *demandDone;
  int open = sectionGuardV8(did, &unchanged) && (did->homotopyActive == 0 || did->lambda == 0.0);
  if (open) *demandDone = 0;
  did->sectionActive = open;
  return open;
}

// V9: the pass that evaluates the initial equations.
inline int sectionGuardV9(Did* did, const int* IUSER, int* demandDone) {
  int open;
  if (did->reinitPhase != 0) {
    open = did->reinitPhase == 2;
  } else if (did->initialCall == 1 && IUSER[BS_skipInitialEquations] == 0) {
    did->eventIterationNeeded = 1;
    open = 1;
  } else {
    open = 0;
  }
  did->sectionActive = open;
  if (open) *demandDone = 0;
  return open;
}

// V9E: V9, the homotopy has not started stepping, and no event update.
inline int sectionGuardV9E(Did* did, const int* IUSER, int* demandDone) {
  int unchanged = *demandDone;
  int open = sectionGuardV9(did, IUSER, &unchanged) && homotopyNotStepping(did) &&
             did->oneIteration < oneIterationEventUpdate;
  if (open) *demandDone = 0;
  did->sectionActive = open;
  return open;
}

// V9X: the end of initialisation.
inline int sectionGuardV9X(Did* did, int* demandDone) {
  int open;
  if (did->reinitPhase != 0) {
    open = did->reinitPhase == 2;
  } else if (did->initialCall == 1) {
    did->eventIterationNeeded = 1;
    open = 1;
  } else {
    open = 0;
  }
  did->sectionActive = open;
  if (open) *demandDone = 0;
  return open;
}

// BP: parameters changed, outside the stepping of a homotopy.
inline int sectionGuardBP(Did* did) {
  int open = did->parametersChanged != 0 && (did->homotopyActive == 0 || did->lambda == 0.0);
  did->sectionActive = open;
  return open;
}

// BP2: parameters changed, also while a homotopy steps.
inline int sectionGuardBP2(Did* did) {
  int open = did->parametersChanged != 0;
  did->sectionActive = open;
  return open;
}

// Dk: the demand asks for level k not yet evaluated, or every level is due.
inline int sectionGuardD(Did* did, int k, const int* idemand, int* demandDone) {
  int open = ((*idemand >= k && *demandDone < k) || did->eventEvaluation != 0 || *idemand == demandAll) &&
             did->oneIteration != oneIterationNoDynamics;
  did->sectionActive = open;
  if (open) *demandDone = k;
  return open;
}

#endif
