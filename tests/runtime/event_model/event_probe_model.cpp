// A small model that exercises the event paths of the runtime through the
// FMI layer: x' = slope, with
//   relation 1 "x > 0.5" (a state event; the string variable and Y[0] follow it),
//   the time event time >= 2 (Y[1]),
//   sample(10, 10) (registered only),
//   relation 2 "x > 3" whose change calls terminate(),
//   while the input chatter is above 0.5, a request for another event
//   iteration on every pass,
//   and, while the input stuck is above 0.5, a time event registered at the
//   current time in every event evaluation (one that never advances).

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "evaluation/model_api.h"

namespace probe {

enum { X_x = 0, U_slope = 0, U_chatter = 1, U_stuck = 2, Y_above = 0, Y_timeReached = 1, Y_x = 2 };
enum { nx = 1, nu = 3, ny = 3, nw = 1, nsp = 1, relationCount = 2, sampleSlots = 2 };

const int stringSlotSize = 501;
const double timeEventAt = 2.0;
const double sampleStart = 10.0;
const double sampleInterval = 10.0;

struct ModelData {
  Did base;
  RelationSlot relations[relationCount];
  double sampleCounters[sampleSlots];
  int sampleActive[sampleSlots];
  int timeEventState;
};

ModelData* data(Did* did) { return reinterpret_cast<ModelData*>(did); }

// A plain relation of the equation sections: crossing value, hysteresis in
// event evaluations, event indicators.
int relation(Did* did, double* Z, int k, const char* condition, const char* crossing, double lhs,
             double rhs, int less, int negate) {
  RelationSlot* r = &data(did)->relations[k - 1];
  r->scale = lhs > 1.0 ? lhs : (-lhs > 1.0 ? -lhs : 1.0);
  r->value = lhs - rhs;
  if (did->eventEvaluation)
    EvaluateRelation(condition, crossing, &r->state, &r->offset, &r->signedEpsilon,
                     did->eventEpsilonFactor * r->scale, r->value, did->initialCall,
                     did->basicStruct ? did->basicStruct->word[BS_messageFlags] : 0,
                     &did->eventIterationNeeded, &did->eventChanged, less, negate, r->active,
                     1e-4 * r->scale, did->restartIteration > 5 ? 1 : 0, k);
  Z[2 * k - 2] = Z[2 * k - 1] = r->value - r->offset;
  r->active = 1;
  return r->state != 0;
}

void equations_(int* idemand, int* demandDone, double* time, double* X, double*, double* U,
                double*, int*, int*, double* F, double* Y, double* W, double* Z, double* DUSER,
                int*, char** strings, Did* did, int* QiErr) {
  ModelData* m = data(did);
  double x = X[X_x];

  int above = relation(did, Z, 1, "x > 0.5", "(x)-(0.5)", x, 0.5, 0, 0);
  int beyond = relation(did, Z, 2, "x > 3", "(x)-(3)", x, 3, 0, 0);

  if (did->eventEvaluation) {
    timeEvent(timeEventAt, 0, DUSER, *time, 0, &did->eventIterationNeeded, &did->eventChanged, 0,
              1, &m->timeEventState);
    sampleEvent(did, *time, sampleStart, sampleInterval, 0, did->initialCall, 1);
    const char* text = above ? "above" : "below";
    if (strcmp(strings[0], text) != 0) {
      snprintf(strings[0], stringSlotSize, "%s", text);
      did->eventChanged = 1;
    }
    if (beyond && !did->initialCall) terminateSimulation("x passed 3");
    if (U[U_chatter] > 0.5) did->eventIterationNeeded = 1;
    if (U[U_stuck] > 0.5) DUSER[TS_nextTimeEvent] = *time;
  }

  Y[Y_above] = above;
  Y[Y_timeReached] = m->timeEventState;
  Y[Y_x] = x;
  W[0] = x;
  F[X_x] = U[U_slope];
  *demandDone = *idemand;
  (void)QiErr;
}

void initializeDataNew(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                       double*, double*, double*, int*, char**, Did*, int, int) {}

void updateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, Did*, int) {}

void declare(double* X, double*, double* U, double* nominals, char** strings, int*, int, void*) {
  if (X) X[X_x] = 0;
  if (nominals) nominals[X_x] = 0;
  if (U) {
    U[U_slope] = 1;
    U[U_chatter] = 0;
    U[U_stuck] = 0;
  }
  if (strings) strings[0] = const_cast<char*>("below");
}

// The sample instant passed in the last event iteration is the accepted one.
void clearNextSample(Did* did) {
  ModelData* m = data(did);
  for (int i = 0; i + 1 < sampleSlots; i += 2)
    if (m->sampleCounters[i + 1] > m->sampleCounters[i]) m->sampleCounters[i] = m->sampleCounters[i + 1];
}

void clearWorkAreas(Did* did) {
  ModelData* m = data(did);
  memset(m->relations, 0, sizeof m->relations);
  memset(m->sampleCounters, 0, sizeof m->sampleCounters);
  memset(m->sampleActive, 0, sizeof m->sampleActive);
  m->timeEventState = 0;
}

ModelData tempData;
const int noGroups[] = {0};

const ModelInterface model = {
    .modelIdentifier = "EventProbe",
    .guid = "{4d1c7a52-0f3e-4b8e-9a61-5b2f0e7c9d13}",
    .dimensions = {.nx = nx, .nu = nu, .ny = ny, .nw = nw, .nsp = nsp, .nrel2 = relationCount,
                   .nrel = relationCount},
    .templateData = &tempData.base,
    .didSize = sizeof(ModelData),
    .layout = {.relations = offsetof(ModelData, relations),
               .sampleCounters = offsetof(ModelData, sampleCounters),
               .sampleActive = offsetof(ModelData, sampleActive),
               .sampleSlotCount = sampleSlots},
    .equations = equations_,
    .initializeDataNew = initializeDataNew,
    .updateInitVars = updateInitVars,
    .declare = declare,
    .clearNextSample = clearNextSample,
    .clearWorkAreas = clearWorkAreas,
    .jacobianColumnGroups = noGroups,
    .jacobianGroupPatterns = noGroups,
};

}  // namespace probe

__attribute__((constructor)) static void bindModel() { tvxModel = &probe::model; }
