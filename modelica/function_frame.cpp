/*
 * Implements the frame of compiled Modelica functions. Entry saves the string mark and stackAux
 * and links the function's name onto the thread's stack. Leave restores the pool mark when
 * functionFramePushMark ran, then the string mark, the name stack and stackAux. The file also
 * holds the input size check, the range tests, and guarded sqrt and log10, which report through
 * TarvexAssert or domainerr.
 */
#include "modelica/function_frame.h"

#include <math.h>

#include "runtime/bounded_format.h"
#include "runtime/errors.h"
#include "runtime/guarded_math.h"
#include "runtime/string_conversion.h"
#include "runtime/temporary_pools.h"

namespace {

const char* const rangeMessage = "Value for variable, with min/max, is: ";
const char* const dimensionMessage = "Dimension check of input to function failed";

void rangeTestFailed(double value, const char* conditionText) {
  // Built only now that the check failed; the text leaves no trace in the pool
  // when no evaluation takes the error.
  char* mark = GetStringMark();
  char message[120];
  tvxFormat(message, sizeof message, "%s%s", rangeMessage, RealToStringWidth(value, 1, 10));
  SetStringMark(mark);
  TarvexAssert(0, conditionText, message);
}

}  // namespace

void functionFrameEnter(FunctionFrame* frame, const char* name, int flags) {
  frame->keepsStringMark = (flags & frameKeepsStringMark) != 0;
  // Starts at 0, so leave restores a pool mark only after functionFramePushMark has run.
  frame->keepsPoolMark = 0;
  frame->stringMark = frame->keepsStringMark ? GetStringMark() : nullptr;
  // With no thread data the name stack is left untouched, and leave skips its restore as well.
  ThreadData* td = ZUL_GetThreadData();
  frame->td = td;
  frame->node.name = name;
  frame->node.next = td ? td->functionStack : nullptr;
  frame->savedStackAux = td ? td->stackAux : 0;
  if (td) td->functionStack = &frame->node;
}

void functionFramePushMark(FunctionFrame* frame) {
  frame->poolMark = PushMark();
  frame->keepsPoolMark = 1;
}

void functionFrameKeepResults(FunctionFrame* frame) {
  // Does nothing unless a pool mark was pushed.
  if (frame->keepsPoolMark) frame->poolMark.place = PushMarkPlaces();
}

void functionFrameLeave(FunctionFrame* frame) {
  if (frame->keepsPoolMark) RestoreMark(frame->poolMark);
  if (frame->keepsStringMark) SetStringMark(frame->stringMark);
  ThreadData* td = frame->td;
  if (td) {
    td->functionStack = frame->node.next;
    td->stackAux = frame->savedStackAux;
  }
}

void functionInputSizeCheck(int sizeMatches, const char* conditionText) {
  if (!sizeMatches) TarvexAssert(0, conditionText, dimensionMessage);
}

void rangeTestMin(double value, double min, const char* conditionText) {
  if (!(value >= min)) rangeTestFailed(value, conditionText);
}

void rangeTestMax(double value, double max, const char* conditionText) {
  if (!(value <= max)) rangeTestFailed(value, conditionText);
}

double guardedSqrt(double x, const char* text) {
  // The negated test rejects NaN together with negative values, while -0.0 passes to sqrt.
  if (!(x >= 0)) return domainerr(text, x, "sqrt");
  return sqrt(x);
}

double guardedLog10(double x, const char* text) {
  // x <= 0 is false for NaN, so a NaN reaches log10 and is computed.
  if (x <= 0) return domainerr(text, x, "Modelica.Math.log10");
  return log10(x);
}
