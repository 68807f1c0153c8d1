// Modelica.Fluid.Utilities.checkBoundary

#include <math.h>

#include "modelica/fluid_utilities.h"
#include "modelica/function_frame.h"
#include "runtime/array_operations.h"
#include "runtime/array_values.h"
#include "runtime/errors.h"
#include "runtime/modelica_utilities.h"
#include "runtime/string_conversion.h"
#include "runtime/temporary_pools.h"

namespace {

// Checks a fluid boundary's parameters: a single-state medium must have define_p set, every mass
// fraction must be non-negative, and a non-empty fraction vector must sum to 1 within 1e-10. The
// first two failures go through TarvexAssert; the last goes through ModelicaError with a listing
// of each fraction and its substance name. Messages are joined from pieces by concatenate. The
// frame keeps the string mark so the listing can be kept past it while it grows.
const char* const checkBoundaryName = "Modelica.Fluid.Utilities.checkBoundary";

// a + b + ... of a message, in the simple-string pool.
const char* concatenate(const char* const* parts, int n) {
  // n must be at least 1; with n == 1, parts[0] is returned as it is.
  const char* text = parts[0];
  for (int k = 1; k < n; ++k) text = StringConcatenate(text, parts[k]);
  return text;
}

const char* realText(double x) { return RealToStringDefault(x, 1, 0); }
const char* integerText(int i) { return IntegerToString(i, 1, 0); }

}  // namespace

void Modelica_Fluid_Utilities_checkBoundary(const char* mediumName, StringArray substanceNames,
                                            int singleState, int define_p, RealArray X_boundary,
                                            const char* modelName) {
  FunctionFrame frame;
  functionFrameEnter(&frame, checkBoundaryName, frameKeepsStringMark);
  functionFramePushMark(&frame);

  const int nX = RealSize(X_boundary, 1);

  if (singleState && !define_p) {
    const char* const parts[] = {
        "\nWrong value of parameter define_p (= false) in model \"", modelName,
        "\":\nThe selected medium \"", mediumName,
        "\" has Medium.singleState=true.\nTherefore, an boundary density cannot be defined "
        "and\ndefine_p = true is required.\n"};
    TarvexAssert(0, " not singleState or singleState and define_p",
                 concatenate(parts, sizeof parts / sizeof parts[0]));
  }

  for (int i = 1; i <= nX; ++i) {
    const double x = RealElement(X_boundary, i);
    // The negated test also catches NaN, which fails x >= 0.0 and so is reported as negative.
    if (!(x >= 0.0)) {
      const char* const parts[] = {"\nWrong boundary mass fractions in medium \"",
                                   mediumName,
                                   "\" in model \"",
                                   modelName,
                                   "\":\nThe boundary value X_boundary(",
                                   integerText(i),
                                   ") = ",
                                   realText(x),
                                   "\nis negative. It must be positive.\n"};
      TarvexAssert(0, "X_boundary[i] >= 0.0", concatenate(parts, sizeof parts / sizeof parts[0]));
    }
  }

  // An empty fraction vector skips the sum test, because its sum of 0 would otherwise always fail.
  if (nX > 0) {
    const double sum = RealSum(X_boundary);
    if (fabs(sum - 1.0) > 1e-10) {
      // The listing starts from an empty string kept past frame.stringMark. After each step it is
      // kept the same way, as function_frame.h prescribes for strings built in a loop, so the
      // pieces of earlier steps need not stay in the pool.
      char* X_str = PopStringMarkKeep(const_cast<char*>(""), frame.stringMark);
      PopMark();
      for (int i = 1; i <= nX; ++i) {
        const char* const parts[] = {X_str,
                                     "   X_boundary[",
                                     integerText(i),
                                     "] = ",
                                     realText(RealElement(X_boundary, i)),
                                     " \"",
                                     StringElement(substanceNames, i),
                                     "\"\n"};
        // With two fractions the listing grows to "   X_boundary[1] = <value> \"<name 1>\"\n"
        // followed by the same line for index 2; indices are 1-based, as in the loop.
        X_str =
            PopStringMarkKeep(const_cast<char*>(concatenate(parts, sizeof parts / sizeof parts[0])),
                              frame.stringMark);
      }
      const char* const parts[] = {"The boundary mass fractions in medium \"",
                                   mediumName,
                                   "\" in model \"",
                                   modelName,
                                   "\"\n",
                                   "do not sum up to 1. Instead, sum(X_boundary) = ",
                                   realText(RealSum(X_boundary)),
                                   ":\n",
                                   X_str};
      ModelicaError(concatenate(parts, sizeof parts / sizeof parts[0]));
    }
  }

  // Restores the pool and string marks saved at entry, then pops this function's name from the
  // thread's stack.
  functionFrameLeave(&frame);
}
