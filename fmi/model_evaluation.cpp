/*
 * Runs the generated model's block once per call and turns its QiErr into instance state.
 * util_evaluate is the raw run: it moves the discrete states into the data block, makes the
 * instance the message target and restores both afterwards. util_refresh_cache sits on top and
 * picks the one-iteration word and demand from the mode. It then resets that word, records restart
 * requests and maps informational codes to success.
 */
#include "fmi/model_evaluation.h"

#include "evaluation/model_evaluation.h"
#include "fmi/logging.h"
#include "runtime/did.h"

int util_evaluate(Component* c, int level) {
  c->QiErr = qiSuccess;
  // A bare instance without a block of its own evaluates on the template.
  Did* did = didOrTemplate(c->did);
  copyDStatesToDid(did, c->discreteStates, c->discreteStates2);
  double* DUSER = c->tarvexStructArg ? c->tarvexStructArg->value : nullptr;
  int* IUSER = c->basicStructArg ? c->basicStructArg->word : nullptr;
  // The previous target is restored rather than cleared, so an evaluation nested inside another
  // hands messages back to the outer instance.
  Component* previousTarget = util_set_message_target(c);
  dsblock_did(&level, &c->demandDone, &c->time, c->x, nullptr, c->inputs, c->parameters, nullptr,
              nullptr, c->derivatives, c->outputs, c->auxiliary, c->eventIndicators, DUSER, IUSER,
              c->strings, did, &c->QiErr);
  util_set_message_target(previousTarget);
  copyDStatesFromDid(did, c->discreteStates, c->discreteStates2);
  return c->QiErr;
}

int util_refresh_cache(Component* c, int idemand, const char* label, int* converged) {
  Did* did = c->did;
  int level = idemand;
  switch (c->state) {
    case modeInstantiated:
    case modeInitialization:
      // Only a Normal word is replaced, so a word preset by the caller (such as FirstEvent at
      // initialisation) survives.
      if (GetKorvanOneIteration(did) == oneIterationNormal)
        SetKorvanOneIteration(did, oneIterationReevaluate);
      break;
    case modeEvent:
    case modeEventIterating:
    case modeEventConverged:
      if (c->events.firstEventEvaluation) {
        SetKorvanOneIteration(did, oneIterationFirstEvent);
        c->events.firstEventEvaluation = 0;
      } else if (GetKorvanOneIteration(did) == oneIterationNormal) {
        SetKorvanOneIteration(did, oneIterationReevaluate);
      }
      // In any event mode the requested demand is overridden: events are always evaluated at
      // demandEvent.
      level = demandEvent;
      break;
    default:
      break;
  }

  const int demandBefore = c->demandDone;
  util_evaluate(c, level);

  // Convergence is read before the reset below: the model leaves the word at Normal when its event
  // iteration converged.
  if (converged) *converged = GetKorvanOneIteration(did) == oneIterationNormal;
  SetKorvanOneIteration(did, oneIterationNormal);
  c->valuesChanged = 0;
  // Recorded before the informational codes are cleared, since the restart codes are among them.
  c->events.restartRequested =
      level == demandEvent && (c->QiErr == qiRestartRequestedB || c->QiErr == qiRestartRequestedA);
  if (util_is_informational(c->QiErr)) c->QiErr = qiSuccess;
  // A failed evaluation has computed nothing a later read could reuse.
  if (c->QiErr != 0 && c->QiErr != qiTerminatedByModel) c->demandDone = demandBefore;
  if (c->QiErr != 0 && label)
    util_logger(c, c->instanceName, fmi2Error, "", "%s: dsblock_ failed, QiErr = %d", label,
                c->QiErr);
  return c->QiErr;
}
