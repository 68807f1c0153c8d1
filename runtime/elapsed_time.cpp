/*
 * Turns a 32-bit millisecond counter into a continuous reading. Each reading from the source is
 * reduced modulo 2^32 and compared with the last stored reading, and one wrap is added whenever it
 * falls below. The wrap count and the last reading share one atomic word: elapsedClockMs advances
 * it by compare-and-swap, while elapsedClockPeekMs computes the same value without storing it. The
 * stopwatch helpers build on elapsedClockMs, storing a mark in mode 0 and otherwise returning the
 * seconds since that mark.
 */
#include "runtime/elapsed_time.h"

#include <time.h>

#include <atomic>

namespace {

const uint64_t counterRange = uint64_t(1) << 32;

// Reads the process CPU time as whole milliseconds, reduced to the counter range, or -1 when
// clock_gettime fails; for example 5 s and 250000000 ns give 5250.
int64_t processorClock() {
  timespec now;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) return -1;
  const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
  return int64_t(ms % counterRange);
}

std::atomic<ElapsedClockSource*> clockSource{processorClock};

// The wraps seen (high 32 bits) and the last reading (low 32 bits) in one
// word, so that threads and a signal handler see them consistently.
std::atomic<uint64_t> clockState{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the clock state is read in signal handlers");

int64_t readSource() {
  const int64_t c = clockSource.load(std::memory_order_relaxed)();
  return c < 0 ? -1 : int64_t(uint64_t(c) % counterRange);
}

// The reading c continued across wraps from state; false when unavailable.
bool continued(int64_t c, uint64_t state, uint64_t* next, double* ms) {
  // The wraps sit above bit 32 and the last reading below it. For example, state 2^32 + 100 with c
  // = 40 gives 2 wraps and next 2 * 2^32 + 40. A -1 reading is below any stored reading, so it
  // returns false with the state untouched.
  const int64_t last = int64_t(state % counterRange);
  uint64_t wraps = state / counterRange;
  if (c < last) {
    if (c == -1) return false;
    ++wraps;
  }
  *next = wraps * counterRange + uint64_t(c);
  *ms = double(c) + double(wraps) * double(counterRange);
  return true;
}

}  // namespace

void elapsedClockSetSource(ElapsedClockSource* source) {
  clockSource.store(source ? source : processorClock);
  // Clearing the state makes the first reading of the new source count with no wraps.
  clockState.store(0);
}

double elapsedClockMs() {
  const int64_t c = readSource();
  uint64_t state = clockState.load();
  for (;;) {
    uint64_t next = 0;
    double ms = 0;
    if (!continued(c, state, &next, &ms)) return 0.0;
    // On failure compare_exchange_weak reloads state, so the loop recomputes against whatever
    // another thread stored; a spurious failure only repeats the step.
    if (clockState.compare_exchange_weak(state, next)) return ms;
  }
}

double elapsedClockPeekMs() {
  uint64_t next = 0;
  double ms = 0;
  return continued(readSource(), clockState.load(), &next, &ms) ? ms : 0.0;
}

double cpuStopwatch(int mode, double* mark) {
  if (!mark) return 0.0;
  const double now = elapsedClockMs();
  if (mode == 0) {
    *mark = now;
    return 0.0;
  }
  return (now - *mark) / 1000.0;
}

double elapsedTime(double* slot, int mode) {
  double now = elapsedClockMs();
  if (mode == 0) {
    if (slot) *slot = now;
    return now;
  }
  // A null slot measures from 0, giving the continued reading itself in seconds.
  return (now - (slot ? *slot : 0.0)) * 0.001;
}

double elapsedTimeSinceFirstCall() {
  static double firstReading = 0;
  static int started = 0;
  // The first call stores its reading in firstReading and returns it in milliseconds; later calls
  // return the seconds since then.
  double result = elapsedTime(&firstReading, started ? 1 : 0);
  started = 1;
  return result;
}
