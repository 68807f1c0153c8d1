#ifndef TVX_FMI_DID_H
#define TVX_FMI_DID_H

// The model data block of an instance and its two run records, as far as the
// runtime reads them. The block is one contiguous copy of the model's
// template: the runtime words below come first, the model's own part follows.
// Routines given a null block use the template.

#include <stddef.h>

enum { tarvexStructSize = 6, basicStructSize = 14 };

// Run values (the model's DUSER array: pass value).
struct TarvexStruct {
  double value[tarvexStructSize];
};

enum TarvexStructElement {
  TS_fixedStep = 0,
  TS_stepSizeFactor = 1,
  TS_nextTimeEvent = 2,
  TS_sampleTimeScale = 3,
  TS_resultInterval = 4,
  TS_earliestTimeEvent = 5
};

// Run flags (the model's IUSER array: pass word).
struct BasicStruct {
  int word[basicStructSize];
};

enum BasicStructWord {
  BS_runtimeEventChecking = 0,
  BS_messageFlags = 1,
  BS_jacobianRunning = 3,
  BS_inlineIntegration = 5,
  BS_stepEvent = 6,
  BS_changeCounter = 8,
  BS_eventEvaluation = 9
};

// Bits of the messageFlags word.
enum MessageFlagBits {
  MF_eventMessages = 0x2,
  MF_initialEventMessages = 0x4,
  MF_quiet = 0x400,
  MF_minimumNormNotes = 0x1000,
  MF_stateSelection = 0x6000,
  MF_nonlinearSummary = 0x20000
};

struct Did {
  TarvexStruct* tarvexStruct;  // the instance's run records; null in the template
  BasicStruct* basicStruct;
  int oneIteration;
  int eventMark;
  int eventOptional;
  int evaluating;
  // The delay-buffer table and the model temporaries belong here.
  double time;
  double initialTime;
  int eventEvaluation;
  int reinitPhase;
  int restartIteration;
  int restartLimit;
  double eventEpsilonFactor;
  int firstCallFlag;
  int initialCallCount;
  int restoreInitVars;
  int errorFlag;  // 1 after a runtime error, -999 after terminate()
  int mixedSystemError;
  int skipEquations;
  double lambda;
  double lambdaPrevious;
  double lambdaStep;
  int homotopyUsed;
  int homotopyActive;
  double eventTime;
  double lastEventTime;
  // Block timers and the model part follow.
};

// Address and size of the template block; either output may be null.
void getDidTemplate(void** address, size_t* size);
size_t getDidSize();
// did itself, or the template for null.
Did* didOrTemplate(Did* did);

// Run-record holder: the pair of the instance evaluated on the calling thread
// (the first two words of the attached block), else the most recently
// registered pair, else null.
void setBasicStruct(TarvexStruct* tarvexStruct, BasicStruct* basicStruct);
// Clears the registration when it is this pair (the instance is released).
void unregisterBasicStruct(const TarvexStruct* tarvexStruct, const BasicStruct* basicStruct);
TarvexStruct* getTarvexStruct();
BasicStruct* getBasicITarvexStruct();
TarvexStruct* getDidTarvexStruct(Did* did);

#endif
