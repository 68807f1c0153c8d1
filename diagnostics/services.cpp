/*
 * Holds the state-selection pivot weight and leaves the event-log and block-error writers without
 * effect. It also turns the process clock into milliseconds that keep rising across wraps of a
 * 32-bit count.
 */
#include "diagnostics/services.h"

#include <time.h>

double stateSelectPivotWeight = 0.9;

void eventLogSetExpression(int, const char*, const char*) {}

void eventLogWrite(int, double, int, const char*, int, double) {}

void dserru_(int*, int*, double*, int*, const char*, int) {}

double elapsedClockMs() {
  static clock_t lastValue = 0;
  static double wrapOffset = 0.0;
  clock_t c = clock();
  if (c == (clock_t)-1) return 0.0;
  // A reading below the previous one counts as one wrap and adds 2^32 ticks; the static state is
  // shared by every call.
  if (c < lastValue) wrapOffset += 4294967296.0;
  lastValue = c;
  return ((double)c + wrapOffset) * (1000.0 / CLOCKS_PER_SEC);
}
