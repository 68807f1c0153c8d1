/*
 * Stands in for a generated model so that tests can script its equations. The runtime reaches
 * everything through the descriptor `model`: the dimensions, the data block size, and the offset
 * of each array inside ModelData. `equations` records each pass and hands its arguments to the
 * script's body. The other callbacks only count their calls or set fixed values. A test calls
 * resetScript before each run, because `script` is global and keeps its counters from one run to
 * the next.
 */
#include "scripted_model.h"

#include <stddef.h>
#include <string.h>

namespace scripted {

// Shared by the callbacks and the tests. Tests read the counters and lambdas after a run.
Script script;

namespace {

// Template data block; its `base` is the model's templateData. As a namespace-scope object it
// starts zeroed. Its `temporaries` member also gives clearWorkAreas the size to clear.
ModelData tempData;
NlCounter residualCounts[2];
NlCounter jacobianCounts[2];
NlCounter callCounts[2];
const int noGroups[] = {0};

void equations(int* idemand, int* demandDone, double* time, double* X, double*, double*, double*,
               int*, int*, double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
               char**, Did* did, int* QiErr) {
  // Only the first 256 passes store their lambda, which keeps the writes inside the array.
  // `passes` goes on counting past that.
  if (script.passes < 256) script.lambdas[script.passes] = did->lambda;
  script.passes += 1;
  Pass pass = {idemand, demandDone, time, X, F, Y, W, Z, DUSER, IUSER, did, QiErr};
  if (script.body) script.body(&pass);
  // A non-zero error flag is reported through QiErr only when the body left QiErr at zero, so a
  // code the body set takes precedence.
  if (did->errorFlag != 0 && *QiErr == 0) *QiErr = did->errorFlag;
}

void initializeData(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, Did*, int, int) {}

void updateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, Did* did, int mode) {
  // Only calls with mode 0 are counted.
  if (mode != 0) return;
  script.updateInitVarsCalls += 1;
  if (did->restoreInitVars) script.restoreCalls += 1;
}

void declare(double* x, double* parameters, double*, double* nominals, char**, int*, int, void*) {
  // Each pointer may be null and is then skipped; otherwise the first state, parameter and nominal
  // get fixed start values.
  if (x) x[0] = 1.0;
  if (parameters) parameters[0] = 0.5;
  if (nominals) nominals[0] = 2.0;
}

void clearNextSample(Did*) { script.clearNextSampleCalls += 1; }

void clearWorkAreas(Did* did) {
  // The cast relies on `base` being ModelData's first member, so the Did pointer is also the start
  // of the whole block.
  memset(reinterpret_cast<ModelData*>(did)->temporaries, 0, sizeof tempData.temporaries);
}

}  // namespace

void resetScript(Body* body) {
  // Zeroes every counter and lambda. A null body leaves each pass doing nothing but the counting.
  memset(&script, 0, sizeof script);
  script.body = body;
}

// Each layout entry is the offsetof of a ModelData array, paired with its length, so the runtime
// finds the arrays inside a block of didSize bytes.
const ModelInterface model = {
    .modelIdentifier = "Scripted",
    .guid = "{00000000-0000-0000-0000-000000000001}",
    .dimensions = {.nx = 1, .ny = 1, .nw = 2, .np = 1, .nrel2 = relationCount, .nrel = relationCount},
    .templateData = &tempData.base,
    .didSize = sizeof(ModelData),
    .layout = {.delayBuffers = offsetof(ModelData, delayBuffers),
               .delayCount = 1,
               .relations = offsetof(ModelData, relations),
               .discretePre = offsetof(ModelData, discretePre),
               .discreteCount = discreteCount,
               .savedValues = offsetof(ModelData, savedValues),
               .savedValuesFirst = offsetof(ModelData, savedValuesFirst),
               .savedCount = 1,
               .externalObjects = offsetof(ModelData, externalObjects),
               .externalObjectCount = externalObjectCount,
               .timers = offsetof(ModelData, timers),
               .timerCount = timerCount},
    .equations = equations,
    .initializeDataNew = initializeData,
    .updateInitVars = updateInitVars,
    .declare = declare,
    .clearNextSample = clearNextSample,
    .clearWorkAreas = clearWorkAreas,
    .jacobianColumnGroups = noGroups,
    .jacobianGroupPatterns = noGroups,
    .nonlinearSystemCount = 2,
    .nonlinearResidualCounts = residualCounts,
    .nonlinearJacobianCounts = jacobianCounts,
    .nonlinearCallCounts = callCounts,
};

}  // namespace scripted
