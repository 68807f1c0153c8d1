// FMU-state images of the cleaning-machine model, the tank heater switched
// on: patches aim at the whole of the state's own image, whose model data
// block holds the nonlinear blocks' stores and the run-time state selection.

#include "tests/fuzz/fmu_state_fuzz.h"

const FuzzModel kFuzzModel = {"{7802a60c-b182-4a1b-9597-658011791b5f}", 0x05000003, 1.0, 0x14000000, 14, 0};
