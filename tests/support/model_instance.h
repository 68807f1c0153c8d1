// An instance of the bound model for tests that call the evaluation entry
// directly: a Component filled by hand (importer callbacks, a logger that
// records every message, the model's arrays), its own data block copied from
// the model's template and its run records.
#ifndef TVX_TESTS_SUPPORT_MODEL_INSTANCE_H
#define TVX_TESTS_SUPPORT_MODEL_INSTANCE_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fmi/component.h"
#include "runtime/did.h"
#include "fmi/logging.h"
#include "evaluation/model_evaluation.h"
#include "fmi/model_evaluation.h"
#include "runtime/model_interface.h"

struct InstanceMessage {
  fmi2Status status;
  std::string text;  // as the importer's printf-style logger shows it
};

class ModelInstance {
 public:
  explicit ModelInstance(const char* name = "inst") {
    const ModelInterface* m = tvxModel;
    functions_.logger = record;
    functions_.allocateMemory = calloc;
    functions_.freeMemory = free;
    functions_.componentEnvironment = this;
    c = static_cast<Component*>(calloc(1, sizeof(Component)));
    c->functions = &functions_;
    c->instanceName = strdup(name);
    c->loggingOn = 1;
    util_clear_log_prefix(c);
    const ModelDimensions& d = m->dimensions;
    c->nStates = d.nx;
    c->nInputs = d.nu;
    c->nOutputs = d.ny;
    c->nAuxiliary = d.nw;
    c->nParameters = d.np;
    c->nEventIndicators = 2 * d.nrel;
    c->x = array(d.nx);
    c->derivatives = array(d.nx);
    c->nominals = array(d.nx);
    c->inputs = array(d.nu);
    c->outputs = array(d.ny);
    c->auxiliary = array(d.nw);
    c->parameters = array(d.np);
    c->eventIndicators = array(2 * d.nrel);
    did = static_cast<Did*>(calloc(1, getDidSize()));
    ZULInitializeDid(did);
    c->did = did;
    did->tarvexStruct = &tarvexStruct;
    did->basicStruct = &basicStruct;
    c->tarvexStruct = c->tarvexStructArg = &tarvexStruct;
    c->basicStruct = c->basicStructArg = &basicStruct;
    int code = 0;
    declareNew2_(c->x, c->parameters, c->inputs, c->nominals, nullptr, &code, 0, nullptr);
  }
  ~ModelInstance() {
    delayBuffersCloseNew(did, 1);
    free(did);
    for (double* a : arrays_) free(a);
    free(c->instanceName);
    free(c);
  }
  ModelInstance(const ModelInstance&) = delete;
  ModelInstance& operator=(const ModelInstance&) = delete;

  // dsblock_did at the demand level with this instance as the message target;
  // returns QiErr.
  int evaluate(int demand) {
    c->QiErr = 0;
    Component* previous = util_set_message_target(c);
    int level = demand;
    dsblock_did(&level, &c->demandDone, &c->time, c->x, nullptr, c->inputs, c->parameters,
                nullptr, nullptr, c->derivatives, c->outputs, c->auxiliary, c->eventIndicators,
                tarvexStruct.value, basicStruct.word, c->strings, did, &c->QiErr);
    util_set_message_target(previous);
    return c->QiErr;
  }

  // The two initial evaluations of the FMI layer: entering initialisation
  // (one pass of a new event iteration) and leaving it (the iteration carried
  // on until consistent). Returns the first non-zero QiErr.
  int initialize() {
    c->demandDone = -1;
    did->oneIteration = 2;
    int q = evaluate(0);
    if (q == 0) {
      did->oneIteration = 4;
      q = evaluate(0);
    }
    did->oneIteration = 0;
    return q;
  }

  bool logged(const std::string& text) const {
    for (const InstanceMessage& m : log)
      if (m.text == text) return true;
    return false;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const InstanceMessage& m : log) out.push_back(m.text);
    return out;
  }

  Component* c;
  Did* did;
  TarvexStruct tarvexStruct{};
  BasicStruct basicStruct{};
  std::vector<InstanceMessage> log;

 private:
  double* array(int n) {
    double* a = static_cast<double*>(calloc(n + 1, sizeof(double)));
    arrays_.push_back(a);
    return a;
  }

  static void record(fmi2ComponentEnvironment environment, fmi2String, fmi2Status status,
                     fmi2String, fmi2String message, ...) {
    char text[8192];
    va_list args;
    va_start(args, message);
    vsnprintf(text, sizeof text, message, args);
    va_end(args);
    static_cast<ModelInstance*>(environment)->log.push_back({status, text});
  }

  fmi2CallbackFunctions functions_{};
  std::vector<double*> arrays_;
};

// Binds a model for the scope of a test and puts the previous one back.
class BoundModel {
 public:
  explicit BoundModel(const ModelInterface* m) : previous_(tvxModel) { tvxModel = m; }
  ~BoundModel() { tvxModel = previous_; }
  BoundModel(const BoundModel&) = delete;
  BoundModel& operator=(const BoundModel&) = delete;

 private:
  const ModelInterface* previous_;
};

#endif
