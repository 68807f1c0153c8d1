/*
 * Drives one periodic sample clock per index, where counters[index + 1] holds the 1-based number
 * of the next instant, start + (next - 1) * interval. The initial call, or the first evaluation of
 * an unregistered index, seeds it. Each evaluation then steps it past the current time and
 * registers the instant it stops at as the next time event. A reached instant is reported only on
 * the first restart pass.
 */
#include "runtime/sample_event.h"

#include <math.h>
#include <stdio.h>

#include "runtime/did.h"
#include "runtime/c_locale.h"
#include "runtime/event_storage.h"
#include "runtime/events.h"
#include "runtime/messages.h"

namespace {

// Instants this close above the time (relative, with the sample time scale)
// count as reached.
const double sampleTolerance = 5e-14;

}  // namespace

int sampleEventDid(Did* did, double time, double start, double interval, int index, int initial, int evaluate) {
  Did* block = didOrTemplate(did);
  double* counters = didSampleCounters(did);
  int* registered = didSampleActive(did);
  // Sample index uses counter index (last registered) and index + 1 (next).
  if (!counters || !registered || index < 0 || index + 1 >= sampleSlotCount()) return 0;
  double& next = counters[index + 1];
  TarvexStruct* run = getTarvexStruct();
  double* S = run ? run->value : nullptr;

  if (initial || (evaluate && !registered[index])) {
    if (S && S[TS_sampleTimeScale] < fabs(start)) S[TS_sampleTimeScale] = fabs(start);
    const double n = sampleCount(time > start ? time : start, start, interval);
    if (initial || n > next) next = n;
  }
  if (!evaluate) return 0;

  const double scale = S ? S[TS_sampleTimeScale] : 0.0;
  bool reached = false;
  double t = (next - 1) * interval + start;
  // The tolerance grows with |time| and the sample time scale; with start 0, interval 0.1, next 1
  // and time 0, t = 0 passes, next becomes 2 and 0.1 is registered.
  while (t <= time + (fabs(time) + scale) * sampleTolerance) {
    next += 1;
    t = (next - 1) * interval + start;
    reached = true;
  }
  counters[index] = next;
  registered[index] = 1;
  registerTimeEvent(t, S);

  const int result = reached && block->restartIteration == 1 ? 1 : 0;
  BasicStruct* flags = getBasicITarvexStruct();
  const int messageFlags = flags ? flags->word[BS_messageFlags] : 0;
  if (result && (messageFlags & MF_eventMessages) && (!initial || (messageFlags & MF_initialEventMessages))) {
    char sample[128], text[200];
    clocale_snprintf(sample, sizeof sample, "sample(%g,%g)", start, interval);
    clocale_snprintf(text, sizeof text, "Sample event (%.60s) at time:", sample);
    TarvexMessageDouble(text, time);
  }
  return result;
}
