#include "runtime/elapsed_time.h"

#include "diagnostics/services.h"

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
