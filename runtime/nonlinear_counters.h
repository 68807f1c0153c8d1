// Per-system counters of the model's nonlinear systems (residual evaluations,
// symbolic Jacobians, block starts). They are process-wide and shared by all
// instances, which may run on different threads, so every update is an
// atomic read-modify-write; relaxed order is enough for statistics.
#ifndef TVX_RUNTIME_NONLINEAR_COUNTERS_H
#define TVX_RUNTIME_NONLINEAR_COUNTERS_H

#include <atomic>

typedef std::atomic<int> NlCounter;

static_assert(sizeof(NlCounter) == sizeof(int), "counter arrays keep the int layout");
static_assert(ATOMIC_INT_LOCK_FREE == 2, "counters must not take a lock");

// Adds delta to entry number - 1 when counters is non-null and number lies
// in 1..capacity.
inline void nlCounterAdd(NlCounter* counters, int capacity, int number, int delta) {
  if (counters && number >= 1 && number <= capacity)
    counters[number - 1].fetch_add(delta, std::memory_order_relaxed);
}

// The value of entry number - 1, or 0 when there is none.
inline int nlCounterValue(const NlCounter* counters, int capacity, int number) {
  if (!counters || number < 1 || number > capacity) return 0;
  return counters[number - 1].load(std::memory_order_relaxed);
}

inline void nlCountersClear(NlCounter* counters, int capacity) {
  if (!counters) return;
  for (int i = 0; i < capacity; ++i) counters[i].store(0, std::memory_order_relaxed);
}

#endif
