// FMU-state images of the mass-spring-damper model. Its delay buffer makes
// the image long: patches aim at the first bytes, which hold everything but
// (most of) the delay contents.

#include "tests/fuzz/fmu_state_fuzz.h"

const FuzzModel kFuzzModel = {"{f2549f2e-95d6-4e63-a0f5-1468cccf2692}", 0x05000001, 2.0, 0x14000000, 4, 2048};
