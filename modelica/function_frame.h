#ifndef TVX_MODELICA_FUNCTION_FRAME_H
#define TVX_MODELICA_FUNCTION_FRAME_H

// The frame every compiled Modelica function builds around its body, and the
// checks its body makes.
//
// Naming. A function is known by its full Modelica name, which it pushes on the
// thread's stack of function names and under which error reports list it. In
// C++ the points of the name become underscores and the ":der" of a derivative
// function becomes the suffix "_der":
//   "Modelica.Fluid.Utilities.regFun3"      Modelica_Fluid_Utilities_regFun3
//   "Modelica.Fluid.Utilities.regFun3:der"  Modelica_Fluid_Utilities_regFun3_der
// A function with several outputs returns one record of them in declaration
// order; its derivative function returns the same record type holding the
// derivatives.
//
// Shape of a function (errors leave by the thread's error jump, so the frame
// holds nothing with a destructor and the exit steps run on normal exits only):
//
//   double Pkg_f(double x, RealArray v) {
//     FunctionFrame frame;
//     functionFrameEnter(&frame, "Pkg.f", frameKeepsStringMark);
//     functionInputSizeCheck(RealSize(v, 1) == 2, "size(v, 1) == 2");
//     functionFramePushMark(&frame);             // only when the body makes arrays
//     double r = divGuarded(1.0, "1.0", x, "x");
//     rangeTestMin(r, 0.0, "r >= 0.0");
//     functionFrameLeave(&frame);
//     return r;
//   }
//
// A result that holds arrays made in the temporary pools is handed to the
// caller with functionFrameKeepResults before functionFrameLeave. A string
// variable accumulated in a loop is kept with
// PopStringMarkKeep(value, frame.stringMark) after each step.
//
// Guards: divisions, reciprocals, natural logarithms and powers use
// runtime/guarded_math.h with the operand texts of the source; square roots
// and decimal logarithms use guardedSqrt and guardedLog10 below. Several
// guarded values in one expression are computed as separate statements, in
// source order, so that the first failing guard is the one reported.

#include "runtime/thread_data.h"

enum {
  frameKeepsStringMark = 1  // the body builds strings (messages or string variables)
};

struct FunctionFrame {
  FunctionStackNode node;  // this call's entry in the stack of function names
  ThreadData* td;
  int savedStackAux;
  int keepsStringMark;
  int keepsPoolMark;
  char* stringMark;
  Mark poolMark;
};

// Entry: saves the string mark (when flags has frameKeepsStringMark) and
// stackAux, and pushes name on the stack of function names.
void functionFrameEnter(FunctionFrame* frame, const char* name, int flags);
// Saves the pool mark; after the input size checks, when the body makes arrays.
void functionFramePushMark(FunctionFrame* frame);
// Leaves the pool space allocated so far to the caller: restoring the mark on
// exit then keeps the arrays of the result.
void functionFrameKeepResults(FunctionFrame* frame);
// Normal exit: restores the pool mark, the string mark, the stack of function
// names and stackAux, in this order.
void functionFrameLeave(FunctionFrame* frame);

// Size check of an array input whose size the declaration fixes.
void functionInputSizeCheck(int sizeMatches, const char* conditionText);

// Range tests after an assignment to a variable with a declared minimum or
// maximum. The check fails unless value >= min (resp. value <= max), so a NaN
// fails; the failure is an assertion with conditionText (such as "rho >= 0.0")
// and the message "Value for variable, with min/max, is: " and the value.
void rangeTestMin(double value, double min, const char* conditionText);
void rangeTestMax(double value, double max, const char* conditionText);

// sqrt(x): refused for x < 0 and NaN ("sqrt"), computed for -0.0.
double guardedSqrt(double x, const char* text);
// log10(x): refused for x <= 0 ("Modelica.Math.log10"); a NaN is computed.
double guardedLog10(double x, const char* text);

#endif
