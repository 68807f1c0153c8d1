#ifndef TVX_FMI_MODEL_EVALUATION_H
#define TVX_FMI_MODEL_EVALUATION_H

// The single road from an instance into the generated model: the instance's
// mode decides how the evaluation treats events, the discrete states go into
// the data block and back, and the instance receives the runtime's messages
// while the evaluation engine (evaluation/model_evaluation.h) runs.

#include "fmi/component.h"
#include "runtime/protocol.h"

// Evaluates the instance at idemand and returns its QiErr. label null logs
// nothing on failure; converged (may be null) receives 1 when the event
// iteration converged.
int util_refresh_cache(Component* c, int idemand, const char* label, int* converged);

// One run of the evaluation engine on the instance at level, nothing more:
// the discrete states go into the block and back, and the instance is the
// message target meanwhile. Returns (and leaves in c->QiErr) the QiErr.
int util_evaluate(Component* c, int level);

// The codes -995 to -990: informational, counted as success.
inline bool util_is_informational(int code) {
  return code >= qiRestartRequestedB && code <= qiInformationalLast;
}

#endif
