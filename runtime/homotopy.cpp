/*
 * Implements homotopy() as a blend weighted by the block's lambda. Also checks continuity by
 * comparing each value of a differentiated if-then-else with the value kept in memory.
 */
#include "runtime/homotopy.h"

#include <math.h>

#include "runtime/did.h"
#include "runtime/c_locale.h"
#include "runtime/errors.h"

double homotopyOperator(double actual, double simplified, Did* did) {
  Did* block = didOrTemplate(did);
  block->homotopyUsed = 1;
  double lambda = block->lambda;
  // Outside the continuation the simplified value must not matter (not even an infinite one).
  if (lambda == 1.0) return actual;
  return lambda * actual + (1 - lambda) * simplified;
}

double checkDerIfThenElse(int enabled, const char* text, double* memory, double value,
                          double time, double initialTime) {
  // Example: memory 1 and value 1.01 differ by 0.01, which is above 0.001 * 3.01. At the initial
  // time the value is only stored.
  if (enabled && fabs(*memory - value) > 0.001 * (fabs(value) + 1 + fabs(*memory)) &&
      time != initialTime) {
    char message[1000];
    clocale_snprintf(message, sizeof message,
                     "\nModel error - differentiated if-then-else was not continuous:\n %s\n "
                     "Value jumped from %g to %g.\n",
                     text ? text : "", *memory, value);
    TarvexError(message);
    return value;
  }
  *memory = value;
  return value;
}
