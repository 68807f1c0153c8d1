// What the FMI layer and the runtime know of the mass-spring-damper model.

#include <stddef.h>
#include <string.h>

#include "second_model/model_data.h"

namespace pendra {

namespace {

ModelData tempData;

// No Jacobian colouring: zero column groups.
const int jacobianColumnGroups[] = {0};
const int jacobianGroupPatterns[] = {0};

void ClearNextSample(Did*) {}

void clearWorkAreas(Did*) {}

}  // namespace

const ModelInterface model = {
    "Pendra_Mass",
    "{f2549f2e-95d6-4e63-a0f5-1468cccf2692}",
    {nx, 0, nu, ny, nw, np, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    &tempData.base,
    sizeof(ModelData),
    {offsetof(ModelData, delayBuffers), 1, 0, 0, 0, offsetof(ModelData, savedValues),
     offsetof(ModelData, savedValuesFirst), savedValueCount, 0, 0, 0, 0, 0, 0, 0},
    equations_,
    initializeDataNew,
    UpdateInitVars,
    declare__0,
    ClearNextSample,
    clearWorkAreas,
    jacobianColumnGroups,
    jacobianGroupPatterns,
    0,
    NULL,
    NULL,
    NULL,
    &modelDescription,
};

}  // namespace pendra

// The library's model.
__attribute__((constructor)) static void bindModel() { tvxModel = &pendra::model; }
