#include "runtime/elapsed_time.h"

#include <time.h>

double elapsedClockMs() {
  static clock_t lastValue = 0;
  static double wrapOffset = 0.0;
  clock_t c = clock();
  if (c == (clock_t)-1) return 0.0;
  if (c < lastValue) wrapOffset += 4294967296.0;
  lastValue = c;
  return ((double)c + wrapOffset) * (1000.0 / CLOCKS_PER_SEC);
}

double elapsedTime(double* slot, int mode) {
  double now = elapsedClockMs();
  if (mode == 0) {
    if (slot) *slot = now;
    return now;
  }
  return (now - (slot ? *slot : 0.0)) * 0.001;
}

double elapsedTimeSinceFirstCall() {
  static double firstReading = 0;
  static int started = 0;
  double result = elapsedTime(&firstReading, started ? 1 : 0);
  started = 1;
  return result;
}
