/*
 * Routes runtime errors and warnings of model code through the block attached to the calling
 * thread, or through the template block when none is attached. TarvexErrorLev is the single path.
 * It prints the header, the text and the function stack unless the quiet flag is set. For errors
 * it also sets the error word and jumps to the thread's armed error target. The assertion and
 * termination helpers format their text and call it, except terminateSimulation, which writes
 * qiTerminatedByModel into the error word.
 */
#include "runtime/errors.h"

#include <setjmp.h>

#include "runtime/did.h"
#include "runtime/bounded_format.h"
#include "runtime/messages.h"
#include "runtime/thread_data.h"

namespace {

const char* const errorHeader = "Error: The following error was detected at time:";
const char* const warningHeader = "Warning: The following was detected at time:";

Did* currentDid() {
  ThreadData* td = ZULFindThreadData();
  return didOrTemplate(td ? td->did : nullptr);
}

bool quiet() {
  BasicStruct* flags = getBasicITarvexStruct();
  return flags && (flags->word[BS_messageFlags] & MF_quiet);
}

}  // namespace

double TarvexGetTime2() { return currentDid()->time; }

int* GlobalErrorPointer() { return &currentDid()->errorFlag; }

double TarvexErrorLev(const char* text, int level) {
  ThreadData* td = ZUL_GetThreadData();
  if (!quiet()) {
    TarvexMessageDoubleSev(level, level == 1 ? warningHeader : errorHeader, TarvexGetTime2());
    TarvexMessageTarvexSev(level, text);
    if (td && td->functionStack) {
      TarvexMessageTarvexSev(level, "The stack of functions is:");
      // Printing pops every node, so the function stack is empty after the report even when no
      // jump follows.
      while (td->functionStack) {
        FunctionStackNode* top = td->functionStack;
        td->functionStack = top->next;
        TarvexMessageTarvexSev(level, top->name);
      }
    }
  }
  if (level == 1) return 0.0;
  *GlobalErrorPointer() = 1;
  // The jump works once per arming: it is disarmed before longjmp, so a later error raised without
  // re-arming returns 0.0 to its caller.
  if (td && td->errorJump.armed) {
    // The frames between here and the target are gone, and so are their names.
    td->functionStack = td->errorJump.stackAtArm;
    td->errorJump.armed = 0;
    longjmp(td->errorJump.target, 1);
  }
  return 0.0;
}

double TarvexError(const char* text) { return TarvexErrorLev(text, 2); }

void TarvexAssert(int cond, const char* conditionText, const char* message) {
  if (cond) return;
  char buffer[1000];
  tvxFormat(buffer, sizeof buffer, "  %.400s\n  Failed condition: %.400s\n", message ? message : "",
            conditionText ? conditionText : "");
  TarvexError(buffer);
}

void TarvexAssertLevel(int cond, const char* conditionText, const char* message, int level,
                       int* once) {
  if (cond) return;
  // When the once flag is already 1, a repeated level-1 failure is silent; failures at any other
  // level are never suppressed.
  if (level == 1 && once && *once == 1) return;
  char buffer[1000];
  tvxFormat(buffer, sizeof buffer, "  %.400s\n  Failed condition: %.400s\n", message ? message : "",
            conditionText ? conditionText : "");
  if (level == 1) {
    if (once) *once = 1;
    TarvexErrorLev(buffer, 1);
  } else {
    TarvexError(buffer);
  }
}

void terminateSimulation(const char* text) {
  int* word = GlobalErrorPointer();
  // A second terminate while the word already holds qiTerminatedByModel prints nothing.
  if (*word == qiTerminatedByModel) return;
  TarvexMessage("Simulation successfully terminated");
  TarvexMessage(text);
  *word = qiTerminatedByModel;
}

int* setErrorWordMinus998() {
  int* word = GlobalErrorPointer();
  *word = qiErrorWordMinus998;
  return word;
}
