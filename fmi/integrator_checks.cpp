// The check of integrator results: a failed call is reported through the
// instance's logger.

#include <stdlib.h>

#include "fmi/logging.h"
#include "fmi/model_exchange.h"
#include "integrator/cvode.h"

// Checks an integrator result and logs any failure as an error under the instance's name. Mode 0
// fails on a null pointer, and mode 1 fails on a negative int flag, which it reports by the
// integrator's flag name. It returns 1 on failure and 0 otherwise, including a null value in mode
// 1.
int util_check_flag(void* value, const char* name, int mode, Component* c) {
  if (mode == 0 && !value) {
    util_logger(c, c->instanceName, fmi2Error, "", "SUNDIALS_ERROR: %s() failed - returned NULL pointer", name);
    return 1;
  }
  if (mode == 1 && value) {
    int flag = *static_cast<int*>(value);
    if (flag < 0) {
      char* flagName = CVodeGetReturnFlagName(flag);
      util_logger(c, c->instanceName, fmi2Error, "", "SUNDIALS_ERROR: %s() failed with flag = %s", name,
                  flagName ? flagName : "");
      free(flagName);
      return 1;
    }
  }
  return 0;
}
