// What the FMI layer and the runtime know of the cleaning-machine model.

#include <stddef.h>
#include <string.h>

#include "models/toven_qiv/model_data.h"

namespace toven {

namespace {

ModelData tempData;

// Generated once for this model; the model description repeats it.
const char* const modelGuidText = "{7802a60c-b182-4a1b-9597-658011791b5f}";

// The nonlinear systems' counters (residuals, Jacobians, block starts):
// process-wide and shared by all instances.
NlCounter QNLfunc[nonlinearSystemCount];
NlCounter QNLjac[nonlinearSystemCount];
NlCounter QNLcalls[nonlinearSystemCount];

// Structurally independent columns of the state Jacobian (1-based): the
// group count, then per group its size and columns.
// clang-format off
const int QJacobianCG_[] = {
    10,
    3, 1, 2, 3,
    2, 4, 12,
    2, 5, 8,
    1, 6,
    1, 7,
    1, 9,
    1, 10,
    1, 11,
    1, 13,
    1, 14,
};

// Per group, kind 1: the entry count, then per column {column, row count,
// rows} (1-based). The columns of X[0] and X[1] drive no derivative.
const int QJacobianGC2_[] = {
    1, 1, 3, 10, 3, 4, 5, 7, 9, 10, 11, 12, 13, 14,
    1, 2, 4, 5, 3, 4, 7, 8, 9, 12, 1, 12,
    1, 2, 5, 3, 2, 3, 5, 8, 4, 4, 7, 8, 9,
    1, 1, 6, 4, 2, 6, 7, 9,
    1, 1, 7, 10, 3, 4, 6, 7, 8, 9, 10, 11, 13, 14,
    1, 1, 9, 9, 3, 4, 7, 8, 9, 10, 11, 13, 14,
    1, 1, 10, 5, 3, 7, 9, 10, 11,
    1, 1, 11, 5, 3, 7, 9, 10, 11,
    1, 1, 13, 9, 3, 4, 7, 8, 9, 10, 11, 13, 14,
    1, 1, 14, 9, 3, 4, 7, 8, 9, 10, 11, 13, 14,
};
// clang-format on

void clearWorkAreas(Did* did) {
  ModelData* m = modelData(did);
  memset(&m->work, 0, sizeof(ModelWork));
  memset(&m->blocks, 0, sizeof(FinalPieceBlocks));
  memset(&m->stateSelection, 0, sizeof(StateSelectionWork));
  memset(&m->finalPiece, 0, sizeof(FinalPieceWork));
  memset(&m->mixedSystem, 0, sizeof(MixedSystemWork));
}

double* savedValuesOf(Did* did) { return &modelData(did)->savedValues[0][0]; }

}  // namespace

// The model has no samples.
void ClearNextSample(Did*) {}

// Never reached in this model: its call sites are constantly false.
void BeginNonlinearSystem(int, int, int, int, double*, double*) {}

void EndNonlinearSystem(double, int) {}

const NlBlockModel nonlinearSystems = {nonlinearSystemCount, QNLfunc, QNLjac, QNLcalls,
                                       savedValuesOf, savedValueCount};

const ModelInterface model = {
    .modelIdentifier = "TOVEN_QIV",
    .guid = modelGuidText,
    .dimensions = {.nx = nx,
                   .nx2 = nx2,
                   .nu = nu,
                   .ny = ny,
                   .nw = nw,
                   .np = np,
                   .nsp = 0,
                   .nrel2 = nrel2,
                   .nrel = nrel,
                   .ncons = 0,
                   .dae = 0,
                   .nd = 0,
                   .nd2 = 0},
    .templateData = &tempData.base,
    .didSize = sizeof(ModelData),
    .layout = {.delayBuffers = offsetof(ModelData, delayBuffers),
               .delayCount = 1,
               .relations = offsetof(ModelData, relations),
               .discretePre = offsetof(ModelData, discretePre),
               .discreteCount = discreteCount,
               .savedValues = offsetof(ModelData, savedValues),
               .savedValuesFirst = offsetof(ModelData, savedValuesFirst),
               .savedCount = savedValueCount,
               .stringSlots = offsetof(ModelData, strings),
               .stringCount = stringSlotCount},
    .equations = equations_,
    .initializeDataNew = initializeDataNew,
    .updateInitVars = UpdateInitVars,
    .declare = declare__0,
    .clearNextSample = ClearNextSample,
    .clearWorkAreas = clearWorkAreas,
    .jacobianColumnGroups = QJacobianCG_,
    .jacobianGroupPatterns = QJacobianGC2_,
    .nonlinearSystemCount = nonlinearSystemCount,
    .nonlinearResidualCounts = QNLfunc,
    .nonlinearJacobianCounts = QNLjac,
    .nonlinearCallCounts = QNLcalls,
    .description = &modelDescription,
};

}  // namespace toven

// The library's model.
__attribute__((constructor)) static void bindModel() { tvxModel = &toven::model; }
