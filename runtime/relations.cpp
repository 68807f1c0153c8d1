/*
 * Decides a relation's result from its crossing value and keeps it steady near zero with a
 * per-relation offset that moves the threshold against the current result. EvaluateRelation serves
 * equation sections and raises the event flags on any change after the initial call.
 * EvaluateRelationIndicator keeps packed state bits and counts a change only in hysteresis or once
 * the value leaves a 0.1 band. It also writes indicators that stay positive while the result
 * holds. newOffset and settleOffset size the offset, and logBecame logs changes.
 */
#include "runtime/relations.h"

#include <math.h>

#include "runtime/c_locale.h"
#include "runtime/did.h"
#include "runtime/event_log.h"
#include "runtime/messages.h"

namespace {

enum { messageSize = 1000 };

// Beyond this magnitude an indicator relation is out of its hysteresis band.
const double hysteresisThreshold = 0.1;

bool eventLogging(int messageFlags) { return (messageFlags & MF_eventMessages) != 0; }

// Logs one change both as a message and as an event-log entry; null texts print as empty.
void logBecame(const char* conditionText, const char* expressionText, int result, double value) {
  char text[messageSize];
  clocale_snprintf(text, sizeof text, "Expression %.400s became %s ( %.400s = %g )",
                   conditionText ? conditionText : "", result ? "true" : "false",
                   expressionText ? expressionText : "", value);
  TarvexMessage(text);
  eventLogWrite(-1, 0.0, 4, conditionText, result, 0.0);
}

// The offset after a changed result (or at the initial call).
void newOffset(const char* conditionText, double* offset, double signedEps, double eps,
               double value, int active, int opposite, double growthLimit, int allowGrowth,
               int messageFlags) {
  double magnitude = fabs(value);
  // Growth widens an active offset tenfold within eps and growthLimit: with eps 1e-10, offset
  // 1e-10 and growthLimit 1e-3, m becomes 1e-9 and the warning is printed.
  if (active && growthLimit > magnitude && allowGrowth) {
    double m = fmax(eps, fmin(growthLimit, 10 * fabs(*offset)));
    if (m > eps && eventLogging(messageFlags)) {
      char text[messageSize];
      clocale_snprintf(text, sizeof text, "Warning: Event epsilon of %.400s increased to %g.\n",
                       conditionText ? conditionText : "", m);
      TarvexMessage(text);
    }
    *offset = opposite ? -m : m;
  } else if (active) {
    // Without growth an active offset keeps its size, at least eps, turned to the new result's
    // side; an inactive one gets signedEps within 100 eps of zero, else a millionth of it.
    double m = fmax(fabs(*offset), eps);
    *offset = opposite ? -m : m;
  } else {
    *offset = 100 * eps > magnitude ? signedEps : signedEps * 1e-6;
  }
}

// The offset of a relation first met in this pass that kept its result.
void settleOffset(double* offset, double signedEps, double eps, double value, double growthLimit) {
  double magnitude = fabs(value);
  // Inside eps of zero the offset returns to signedEps; beyond both growthLimit and 100 eps it
  // shrinks to a millionth of it; in between it is left as it was.
  if (eps > magnitude)
    *offset = signedEps;
  else if (magnitude > growthLimit && magnitude > 100 * eps)
    *offset = signedEps * 1e-6;
}

// In the initial call a change is logged only with the initial-message flag, and never for an
// active relation that kept its result.
bool logTheChange(int initialCall, int messageFlags, int active, int result, int previous) {
  if (!eventLogging(messageFlags)) return false;
  if (!initialCall) return true;
  if (!(messageFlags & MF_initialEventMessages)) return false;
  return !(active && result == previous);
}

}  // namespace

void EvaluateRelation(const char* conditionText, const char* expressionText, int* state,
                      double* offset, double* signedEps, double eps, double value, int initialCall,
                      int messageFlags, int* eventFlag, int* secondFlag, int less, int negate,
                      int active, double growthLimit, int allowGrowth, int k) {
  if (eventLogging(messageFlags)) eventLogSetExpression(k, conditionText, expressionText);
  double f = active ? value - *offset : value;
  int raw = less ? f < 0 : f > 0;
  // opposite means the result lies on the upper side, so signedEps points down: a true '>' stays
  // true until value drops below minus the offset's size.
  int opposite = raw != less;
  *signedEps = opposite ? -eps : eps;
  int r = negate ? !raw : raw;

  if (r == *state && !initialCall) {
    if (!active) settleOffset(offset, *signedEps, eps, value, growthLimit);
    *state = r;
    return;
  }
  // The initial call only sets the offset and state, never the event flags.
  if (r != *state && !initialCall) {
    *eventFlag = 1;
    if (secondFlag) *secondFlag = 1;
  }
  newOffset(conditionText, offset, *signedEps, eps, value, active, opposite, growthLimit,
            allowGrowth, messageFlags);
  if (logTheChange(initialCall, messageFlags, active, r, *state))
    logBecame(conditionText, expressionText, r, value);
  *state = r;
}

int EvaluateRelationIndicator(const char* conditionText, const char* expressionText, int* state,
                              double* offset, double* signedEps, double eps, double value,
                              double* indicators, int initialCall, int eventEvaluation,
                              int indicatorDemand, int messageFlags, int* changed, int less,
                              int negate, int* active, double growthLimit, int allowGrowth,
                              double /*time*/, int firstRestart, int k) {
  double magnitude = fabs(value);
  bool outsideBand = magnitude > hysteresisThreshold;
  // The offset shifts only an active relation already in hysteresis, and only in event evaluation
  // or the initial call.
  double f = (*active && (eventEvaluation || initialCall) && (*state & RS_hysteresis))
                 ? value - *offset
                 : value;
  int raw = less ? f < 0 : f > 0;
  int opposite = raw != less;
  if (eventLogging(messageFlags)) eventLogSetExpression(k, conditionText, expressionText);

  // The result before the first restart pass, to tell a change that the
  // passes in between undid.
  int saved = 0;
  // On the first restart pass an inactive relation copies its result and hysteresis bits up (1 to
  // 16, 2 to 32) and marks the copy valid.
  if (firstRestart && eventEvaluation && !initialCall) {
    if (!*active)
      *state = (*state & 0xF) | ((*state & (RS_result | RS_hysteresis)) << 4) | RS_savedValid;
    saved = *state & (RS_savedResult | RS_savedHysteresis | RS_savedValid);
  }
  if (eventEvaluation || initialCall) *signedEps = opposite ? -eps : eps;
  int r = negate ? !raw : raw;

  // Under indicator demand, a different result before hysteresis only marks RS_seenDifferent; the
  // same result outside the band enters hysteresis with an offset of eps against it.
  if (indicatorDemand && !(*state & (RS_hysteresis | RS_seenDifferent))) {
    if (r != (*state & RS_result)) {
      *state |= RS_seenDifferent;
    } else if (outsideBand) {
      *state = r | RS_hysteresis;
      *offset = *signedEps = opposite ? -eps : eps;
    }
  }

  // Without hysteresis, a flip inside the band is not a change.
  bool change = eventEvaluation && ((*state & RS_hysteresis) || outsideBand) &&
                r != (*state & RS_result);
  if (change && !initialCall) *changed = 1;
  if (change || initialCall) {
    newOffset(conditionText, offset, *signedEps, eps, value, *active, opposite, growthLimit,
              allowGrowth, messageFlags);
    if (logTheChange(initialCall, messageFlags, *active, r, *state & RS_result))
      logBecame(conditionText, expressionText, r, value);
    *state = *active ? ((*state & RS_hysteresis) | r) : r;
    if (outsideBand) *state |= RS_hysteresis;
  } else {
    // A result that differs from the saved one is still reported once, after which the saved bits
    // are dropped.
    if ((saved & RS_savedValid) && ((saved & RS_savedHysteresis) || outsideBand) &&
        r != ((saved & RS_savedResult) ? 1 : 0)) {
      if (eventLogging(messageFlags)) logBecame(conditionText, expressionText, r, value);
      *changed = 1;
      saved = 0;
    }
    if (!*active && eventEvaluation) {
      // Only a value known to lie inside the band clears the bits (not a NaN).
      if (magnitude <= hysteresisThreshold) *state &= RS_result;
      settleOffset(offset, *signedEps, eps, value, growthLimit);
    }
    if (!(*state & RS_hysteresis))
      *state = eventEvaluation ? r : (r | (*state & RS_seenDifferent));
    *state |= saved;
  }

  *active = 1;
  // Without hysteresis both indicators stay at 0.1; with it z is positive while the held result
  // lasts: a true '>' with offset -1e-10 and value 0.05 gives 0.05 + 1e-10, reaching zero at value
  // -1e-10.
  double z = hysteresisThreshold;
  if (*state & RS_hysteresis) {
    bool keepsPositive = (*state & RS_result) == (less == negate ? 1 : 0);
    z = keepsPositive ? fabs(*offset) + value : fabs(*offset) - value;
  }
  indicators[0] = z;
  indicators[1] = z;
  return *state & RS_result;
}
