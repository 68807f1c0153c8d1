// A small model whose equations a test scripts: it drives the paths of the
// evaluation entry that the mass-spring-damper model never takes (event
// iteration, relations, terminate(), errors, the global homotopy).
#ifndef TVX_TESTS_SUPPORT_SCRIPTED_MODEL_H
#define TVX_TESTS_SUPPORT_SCRIPTED_MODEL_H

#include "runtime/did.h"
#include "runtime/model_interface.h"

namespace scripted {

const int relationCount = 2;
const int discreteCount = 3;
const int externalObjectCount = 2;
const int timerCount = 1;

struct ModelData {
  Did base;
  DelayBuffer delayBuffers[1];
  RelationSlot relations[relationCount];
  double discretePre[2][discreteCount];
  double savedValues[2][1];
  double savedValuesFirst[1];
  ExternalObject externalObjects[externalObjectCount];
  BlockTimer timers[timerCount];
  double temporaries[4];
};

// One run of the equations as the body sees it.
struct Pass {
  int* idemand;
  int* demandDone;
  double* time;
  double* X;
  double* F;
  double* Y;
  double* W;
  double* Z;
  double* DUSER;
  int* IUSER;
  Did* did;
  int* QiErr;
};

typedef void Body(const Pass* pass);

// The script: the body run by every pass (null: nothing but the count), the
// lambda seen by each pass, and the UpdateInitVars calls.
struct Script {
  Body* body;
  int passes;
  double lambdas[256];
  int updateInitVarsCalls;
  int restoreCalls;  // calls with restoreInitVars set
  int clearNextSampleCalls;
};

extern Script script;
extern const ModelInterface model;

void resetScript(Body* body);

}  // namespace scripted

#endif
