/*
 * Shifts each active event indicator through a four-deep history (z0 newest) once per new step
 * time and extrapolates a zero crossing within the next two steps. When a crossing falls before
 * the step's end, it scales the next step by c1 and the one after by 2 - c1. The windows T1end and
 * T2end in the process-wide state p pick the factor on later calls. When e->stepSize is zero, the
 * nominal step h is learned from the gap after an event evaluation.
 */
#include "runtime/step_prediction.h"

#include <math.h>

#include "runtime/did.h"
#include "runtime/event_storage.h"

namespace {

// The prediction's process-wide state.
struct PredictionStatics {
  double oldTime;
  double oldTime2;
  double oldDummyTime;
  double oldDummyTime2;
  double T1end;
  double T2end;
  double stepSizeRatio;
  double oldstepSizeRatio;
  double c1;
  double c2;
  double c1start;
};

PredictionStatics p = {0, 0, -1e30, -1e30, -1e30, -1e30, 1, 1, 1, 1, 1};

const double notSet = 1e30;
const double notSetBelow = -1e30;

// The linear estimate is placed a little beyond the crossing, the quadratic
// one a little before the step's end.
const double linearLead = 0.19999999999999996;
const double quadraticLead = 0.040000000000000036;

double signOf(double t) { return t > 0 ? 1 : -1; }

// The fraction of the next step at which indicator i is predicted to cross
// zero, or 0 when it is not.
double crossingEstimate(double d, double e, double z2, double z3, double f) {
  // g is the change per nominal step, and the linear estimate applies only if extrapolating 2.4
  // steps flips the sign of d: d 1, e 2, f 1 give x = 1.2.
  double g = (d - e) / f;
  if (!((d + 2.4 * g) * d < 0)) return 0;
  double x = -d / g + linearLead;
  // With two older steps known and the indicator shrinking toward zero, a quadratic fit through
  // the three points, with q scaled by w, replaces it when its root lies in (-0.5, 2.5).
  if (p.oldDummyTime2 > notSetBelow && (e > 0 ? e < z2 : z2 < e)) {
    double l = p.oldstepSizeRatio;
    double o = f + l;
    double t = (o * o * (e - d) - f * f * (z2 - d)) / (f * o * l);
    double q = 4 * d * (-o * (e - d) + (z2 - d) * f) / (f * o * l);
    double w = (e > 0 ? z2 < z3 : z3 < z2) ? 0.4 : 0.7;
    double u = t * t - (q > 0 ? (1 + w) * q : (1 - w) * q);
    if (u >= 0) {
      double y = quadraticLead - 2 * d / (-t - signOf(t) * sqrt(u));
      if (-0.5 < y && y < 2.5) x = y;
    }
  }
  return x;
}

}  // namespace

void CheckForEvents(Did* did, double time, int initialCall, int eventEvaluation, const double* Z,
                    int nrel, double* F, int count, double* S, int* /*flags*/) {
  Did* block = didOrTemplate(did);
  EventPrediction* e = didEventPrediction(block);
  double* history = didIndicatorHistory(block);
  if (!e || !history || !S) {
    if (S) S[TS_stepSizeFactor] = 1.0;
    return;
  }
  int length = indicatorHistoryLength();
  int n = 2 * nrel < length ? 2 * nrel : length;
  if (n < 0) n = 0;
  double* z0 = history;
  double* z1 = history + length;
  double* z2 = history + 2 * length;
  double* z3 = history + 3 * length;
  RelationSlot* relations = didRelations(block);

  if (initialCall) {
    e->stepSize = 0;
    e->lastEventTime = notSet;
    p.T1end = p.T2end = p.oldDummyTime = notSetBelow;
    p.oldTime = p.oldTime2 = p.oldDummyTime2 = time;
    p.oldstepSizeRatio = p.c1 = p.c2 = p.c1start = p.stepSizeRatio = 1;
  }
  double h = e->stepSize;
  // lastEventTime is notSet after the initial call, so h is only learned on the first call after
  // an event evaluation.
  if (h == 0 && time > e->lastEventTime) h = e->stepSize = time - e->lastEventTime;
  if (eventEvaluation) e->lastEventTime = time;

  if (time > p.oldDummyTime) {  // a new step
    p.oldTime2 = p.oldTime;
    p.oldDummyTime2 = p.oldDummyTime;
    p.oldstepSizeRatio = p.stepSizeRatio;
    if (h != 0) {
      double end = (p.T1end <= time && time < p.T2end) ? p.T1end : time;
      p.stepSizeRatio = (end - p.oldTime) / h;
    }
    for (int i = 0; i < n; ++i) {
      z3[i] = z2[i];
      z2[i] = z1[i];
      z1[i] = z0[i];
    }
  }
  for (int i = 0; i < n; ++i) z0[i] = relations && relations[i / 2].active ? Z[i] : 0;

  if (h != 0 && time >= p.T2end) {
    p.c1start = 0;
    p.c1 = 0;
    double c = (S[TS_nextTimeEvent] - time) / h;
    // The largest fraction in (0, 2) wins, whether from the next time event or from any active
    // pair whose two indicators share a sign.
    if (0 < c && c < 2 && c > p.c1) p.c1 = c;
    for (int i = 0; relations && i < n; ++i) {
      int pair = 2 * (i / 2);
      if (!relations[i / 2].active || !(Z[pair] * Z[pair + 1] > 0)) continue;
      double x = crossingEstimate(Z[i], z1[i], z2[i], z3[i], p.stepSizeRatio);
      if (0 < x && x < 2 && x > p.c1) p.c1 = x;
    }
    if (p.c1 != notSet && p.c1 != p.c1start && p.c1 < 1) {
      if (p.c1 < 0) p.c1 = 0;
      p.c2 = 2 - p.c1;
      // The windows end just short of one and two nominal steps, so the next grid time lands in
      // the make-up window and the one after leaves it; c1 0.4 gives c2 1.6, and the two steps
      // still cover 2h.
      p.T1end = time + 0.9999999999 * h;
      p.T2end = time + 1.9999999999 * h;
    } else {
      p.c2 = 1;
      p.T1end = p.T2end = time;
    }
  }

  p.oldDummyTime = time;
  p.oldTime = time;
  e->effectiveStep = h;
  S[TS_stepSizeFactor] = 1.0;
  if (time < p.T1end) {
    S[TS_stepSizeFactor] = p.c1;
    e->effectiveStep = h * p.c1;
    for (int i = 0; F && i < count; ++i) F[i] *= p.c1;
  } else if (time < p.T2end) {
    S[TS_stepSizeFactor] = p.c2;
    e->effectiveStep = h * p.c2;
    for (int i = 0; F && i < count; ++i) F[i] *= p.c2;
    p.oldTime = p.T1end;
  }
}
