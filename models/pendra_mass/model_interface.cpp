// What the FMI layer and the runtime know of the mass-spring-damper model.

#include <stddef.h>
#include <string.h>

#include "models/pendra_mass/model_data.h"

namespace pendra {

namespace {

// Only its base is published, as the model's template data.
ModelData tempData;

// No Jacobian colouring: zero column groups.
const int jacobianColumnGroups[] = {0};
// Each array holds a single zero, which gives zero column groups.
const int jacobianGroupPatterns[] = {0};

// Does nothing for this model.
void ClearNextSample(Did*) {}

void clearWorkAreas(Did*) {}

}  // namespace

// modelData casts a Did pointer to ModelData, so base must remain the first member. The offsets,
// didSize, delayCount of 1 and savedCount must match the ModelData layout, or the runtime will
// address the wrong words.
const ModelInterface model = {
    .modelIdentifier = "Pendra_Mass",
    .guid = "{f2549f2e-95d6-4e63-a0f5-1468cccf2692}",
    .dimensions = {.nx = nx, .nu = nu, .ny = ny, .nw = nw, .np = np},
    .templateData = &tempData.base,
    .didSize = sizeof(ModelData),
    .layout = {.delayBuffers = offsetof(ModelData, delayBuffers),
               .delayCount = 1,
               .savedValues = offsetof(ModelData, savedValues),
               .savedValuesFirst = offsetof(ModelData, savedValuesFirst),
               .savedCount = savedValueCount},
    .equations = equations_,
    .initializeDataNew = initializeDataNew,
    .updateInitVars = UpdateInitVars,
    .declare = declare__0,
    .clearNextSample = ClearNextSample,
    .clearWorkAreas = clearWorkAreas,
    .jacobianColumnGroups = jacobianColumnGroups,
    .jacobianGroupPatterns = jacobianGroupPatterns,
    .description = &modelDescription,
};

}  // namespace pendra

// The library's model.
__attribute__((constructor)) static void bindModel() { tvxModel = &pendra::model; }
