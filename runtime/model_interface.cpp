#include "runtime/model_interface.h"

// Constant-initialised, so a model's load-time binding always sees it.
const ModelInterface* tvxModel = nullptr;
