/*
 * Handles the time-based events of generated code. A sample keeps two counters in the block:
 * advanceSample starts or raises the first and walks the second past the current time, then
 * finishSample marks the slot active, registers the next instant and decides the answer. Every
 * event source offers its next time to registerTimeEvent, which keeps the run's next time event in
 * S[2] and the earliest candidate in S[5].
 */
#include "runtime/events.h"

#include <float.h>
#include <math.h>

#include "runtime/did.h"
#include "runtime/c_locale.h"
#include "runtime/errors.h"
#include "runtime/event_storage.h"
#include "runtime/messages.h"
#include "runtime/thread_data.h"

namespace {

// Registered times closer than this (relative to their size and the sample
// time scale) are one event.
const double registrationTolerance = 1.3322676295501878e-15;
const double sampleTolerance = 5e-14;
const double timeEventTolerance = 4e-14;
// S[2] from here up means that no time event is registered.
const double noTimeEventFrom = 1e30;
// A sample counter further behind than this many instants is moved forward at
// once instead of instant by instant.
const double sampleCatchUpLimit = 16;

const char* const badIntervalText = "Sample did not have positive sample interval";

Did* attachedDid() {
  ThreadData* td = ZULFindThreadData();
  return td ? td->did : nullptr;
}

double* runValues(Did* did) {
  TarvexStruct* s = getDidTarvexStruct(did ? did : attachedDid());
  return s ? s->value : nullptr;
}

int runMessageFlags(Did* did) {
  BasicStruct* b = did && did->basicStruct ? did->basicStruct : getBasicITarvexStruct();
  return b ? b->word[BS_messageFlags] : 0;
}

// The counters of sample index i, or null after raising the error.
double* sampleCounters(Did* did, int i) {
  double* counters = didSampleCounters(did);
  // Sample i also uses counter i + 1, so i + 1 must lie inside the slots: with 4 slots the indices
  // 0 to 2 are allowed.
  if (!counters || i < 0 || i + 1 >= sampleSlotCount()) {
    char text[200];
    clocale_snprintf(text, sizeof text, "Sample index %d is outside the sample slots of the model.",
                     i);
    TarvexError(text);
    return nullptr;
  }
  return counters + i;
}

// Converts a whole number to int, saturating (NaN gives 0).
int wholeToInt(double r) {
  if (!(r == r)) return 0;
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}

// Steps 2 to 4 of a sample: starts or raises the counter, then advances the
// second counter past the current time. Returns whether it advanced; -1 when
// the sample answers 0 at once.
int advanceSample(double* S, double* c, double time, double start, double interval,
                  int initMode, int evaluate, bool initModeTwoReturns) {
  // A counter of 0 has never been started, so an evaluation starts it too; with initMode 2
  // sampleEvent stops here, while the factor variant leaves the counter as it is.
  if (initMode || (evaluate && c[0] == 0)) {
    if (initMode == 2) {
      if (initModeTwoReturns) return -1;
    } else {
      if (S && fabs(start) > S[TS_sampleTimeScale]) S[TS_sampleTimeScale] = fabs(start);
      // Counter n stands for the instant (n - 1) * interval + start: start 0, interval 0.1 and
      // time 0.25 give ceil(2.5) + 1 = 4, the instant 0.3.
      double n = sampleCount(time > start ? time : start, start, interval);
      if (initMode)
        c[0] = n;
      else if (n > c[0])
        c[0] = n;
    }
  }
  if (!evaluate) return -1;
  double scale = S ? S[TS_sampleTimeScale] : 0;
  double tol = (fabs(time) + scale) * sampleTolerance;
  c[1] = c[0];
  double next = (c[1] - 1) * interval + start;
  int fired = 0;
  double behind = (time + tol - next) / interval;
  // When far behind, the counter jumps to just below the current instant. Interval 1, start 0,
  // counter 1 and time 100 jump to counter 100 (instant 99), and the loop then takes two steps to
  // counter 102.
  if (behind > sampleCatchUpLimit) {
    c[1] += floor(behind) - 1;
    next = (c[1] - 1) * interval + start;
    fired = 1;
  }
  while (next <= time + tol) {
    c[1] += 1;
    double following = (c[1] - 1) * interval + start;
    fired = 1;
    // For a huge counter, adding one no longer changes the instant, which would otherwise keep the
    // loop going forever.
    if (!(following > next)) break;  // the counter no longer moves the time
    next = following;
  }
  return fired;
}

// Steps 5 to 7: activity, the next instant, the result and its message.
int finishSample(Did* did, double* S, int* active, double next, int fired, double time,
                 double start, double interval, int initMode) {
  *active = 1;
  registerTimeEvent(next, S);
  // The answer is 1 only while the block's restartIteration is 1, though the next instant is
  // registered on every evaluation.
  int result = fired && did->restartIteration == 1;
  int flags = runMessageFlags(did);
  if (result && (flags & MF_eventMessages) &&
      (initMode == 0 || (flags & MF_initialEventMessages))) {
    char sample[100];
    char text[200];
    clocale_snprintf(sample, sizeof sample, "sample(%g,%g)", start, interval);
    clocale_snprintf(text, sizeof text, "Sample event (%.60s) at time:", sample);
    TarvexMessageDouble(text, time);
  }
  return result;
}

}  // namespace

void registerTimeEvent(double t, double* S) {
  if (!S) return;
  double tol = (fabs(t) + S[TS_sampleTimeScale]) * registrationTolerance;
  // With no event registered (S[2] from 1e30 up), the earliest candidate resets to that value, so
  // the next offer is compared with it and not with an older candidate.
  if (S[TS_nextTimeEvent] >= noTimeEventFrom) S[TS_earliestTimeEvent] = S[TS_nextTimeEvent];
  if (t >= S[TS_nextTimeEvent] + tol) return;
  // Example: with S[2] at 1e100, t = 2 becomes both earliest candidate and next event. A later t =
  // 2 + 1e-15 is within the tolerance and replaces it. Then t = 1.5 becomes the new earliest, and
  // S[2] moves to it because 2 lies more than the tolerance above.
  if (t < S[TS_earliestTimeEvent]) {
    S[TS_earliestTimeEvent] = t;
    if (S[TS_nextTimeEvent] > t + tol) S[TS_nextTimeEvent] = t;
  } else if (t <= S[TS_earliestTimeEvent] + tol && t > S[TS_nextTimeEvent]) {
    // Of candidates within the tolerance the latest one wins.
    S[TS_nextTimeEvent] = t;
  }
}

void registerTimeEventCurrent(double t) {
  TarvexStruct* s = getDidTarvexStruct(didOrTemplate(attachedDid()));
  if (s) registerTimeEvent(t, s->value);
}

double sampleCount(double t, double start, double interval) {
  return ceil((t - start) / interval) + 1;
}

int sampleEvent(Did* did, double time, double start, double interval, int i, int initMode,
                int evaluate) {
  if (!(interval > 0)) {
    TarvexError(badIntervalText);
    return 0;
  }
  Did* block = didOrTemplate(did);
  double* c = sampleCounters(block, i);
  if (!c) return 0;
  double* S = runValues(did);
  int fired = advanceSample(S, c, time, start, interval, initMode, evaluate, true);
  // An init call that only answers 0 neither marks the slot active nor registers a time.
  if (fired < 0) return 0;
  double next = (c[1] - 1) * interval + start;
  return finishSample(block, S, didSampleActive(block) + i, next, fired, time, start, interval,
                      initMode);
}

int sampleEventFactor(Did* did, double time, double start, double interval, int shift, int factor,
                      int i, int initMode, int evaluate) {
  if (!(interval > 0) || factor <= 0) {
    TarvexError(badIntervalText);
    return 0;
  }
  Did* block = didOrTemplate(did);
  double* c = sampleCounters(block, i);
  if (!c) return 0;
  double* S = runValues(did);
  int fired = advanceSample(S, c, time, start, interval, initMode, evaluate, false);
  if (fired < 0) return 0;
  double n = c[1];
  double g = factor - shift - 1;
  // Counter c stands for instant c - 1, so n - 2 is the last instant reached. k is the largest
  // instant up to it that equals g modulo factor; the 0.1 guards the floor against rounding. With
  // factor 3 and shift 0 (g 2), n 4 gives k 2 and fires. n 5 gives k 2 again and does not tick.
  // Both register instant 5.
  double m = floor((0.1 + n - 2 - g) / factor);
  double k = factor * m + g;
  if (!(k == n - 2 && m >= 0)) fired = 0;
  double next = (factor + k) * interval + start;
  return finishSample(block, S, didSampleActive(block) + i, next, fired, time, start, interval,
                      initMode);
}

int timeEvent(double eventTime, int /*unused*/, double* S, double time, double scale,
              int* eventFlag, int* changedFlag, int log, int raise, int* state) {
  if (!eventFlag || !state) return 0;
  // The event counts as reached from the tolerance before it on: eventTime 1 and scale 0 give a
  // tolerance of 4e-14.
  double tol = (fabs(eventTime) + scale) * timeEventTolerance;
  if (time < eventTime - tol) {
    registerTimeEvent(eventTime, S ? S : runValues(nullptr));
    // Time moving back before the event resets the state, and that counts as a change too.
    if (*state == 1) {
      if (changedFlag) *changedFlag = 1;
      *state = 0;
      if (raise) *eventFlag = 1;
    }
  } else if (*state == 0) {
    if (changedFlag) *changedFlag = 1;
    *state = 1;
    if (log) TarvexMessageDouble("Time event at time:", time);
    if (raise) *eventFlag = 1;
  }
  return 0;
}

int timeEventInteger(int divide, double factor, Did* did, double time, int* eventFlag,
                     int* changedFlag, int i, int log) {
  if (!eventFlag) return 0;
  Did* block = didOrTemplate(did);
  double* slot = sampleCounters(block, i);
  if (!slot) return 0;
  double c = divide ? time / factor : time * factor;
  double v = slot[0];
  // Slot values encode r as r + 1 when r >= 0 and as r itself below that, so 0 means never set: 0
  // is stored as 1, -3 as -3.
  double r = v > 0 ? v - 1 : v;
  if (v == 0 || c < r || c >= r + 1) {
    if (changedFlag) *changedFlag = 1;
    if (log) TarvexMessageDouble("Time event at time:", time);
    *eventFlag = 1;
    r = floor(c);
    slot[1] = r >= 0 ? r + 1 : r;
  }
  double d = factor > 0 ? r + 1 : r;
  d = divide ? d * factor : d / factor;
  // If rounding leaves that time still at value r, it is moved up by one step of the double plus a
  // tiny amount, so the registered event really changes the value.
  double back = divide ? floor(d / factor) : floor(d * factor);
  if (back == r) d = nextafter(d, DBL_MAX) + fabs(divide ? 1 / factor : factor) * 1e-20;
  registerTimeEvent(d, runValues(did));
  return wholeToInt(r);
}

double getMemory(const double* memory, int size1, int size2) {
  if (size1 == 1 && size2 == 1) {
    TarvexError("Memory argument to getMemory must be a vector.");
    return 0;
  }
  // A 1 by 1 argument is refused; a null vector reads as 0 here and is not written by putMemory.
  return memory ? memory[0] : 0;
}

double putMemory(int write, double* memory, int size1, int size2, double value) {
  if (size1 == 1 && size2 == 1) {
    TarvexError("Memory argument to putMemory must be a vector.");
    return 0;
  }
  if (write && memory) memory[0] = value;
  return 0;
}
