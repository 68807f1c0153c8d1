/*
 * Formats the nonlinear solver's failure and solution reports. Failure-report lines go through
 * logText to the solver log stream and also to an optional observer callback, which
 * nlReportFailure leaves unset. The solution report and named vectors go through printReal and the
 * solverPrint helpers to the message sink instead. A failure report prints a header, the common
 * causes (only once when the caller tracks that), the stop reason when the flags ask for it,
 * estimates from the diagonal of R, the residual's 1-norm with a judgement, and the last solution
 * and residual. Labels are cut with copyTrimmedLabel, and numbers are formatted with
 * clocale_snprintf.
 */
#include "solvers/nonlinear_reports.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "diagnostics/solver_log.h"
#include "runtime/c_locale.h"

namespace {

// Longest name, in characters, that a value label keeps before "..." is appended.
const int kNameCut = 140;
const double kLargest = 1.7976931348623157e308;
// Message types: the model message sink and the solver log stream.
const int kSink = 0;
const int kLog = 1;
// Larger or negative indents passed to nlPrintVector are replaced by this value.
const int kMaxIndent = 100;
// Sizes the solver output lines give a label followed by an integer or a
// real, and a label alone.
const int kIntegerLabelSize = 185;
// Cutting labels to 185 or 180 characters leaves room in a kLabelSize buffer for the appended
// integer or real.
const int kRealLabelSize = 180;
const int kLabelSize = 200;

// Flags that ask for the stop reason: result, iteration and debug logs and
// the nonlinear summary.
const int kStopReasonFlags = 0x40 | 0x80 | 0x100 | 0x20000;

// Evaluation limits per unknown (plus one), as the driver sets them.
const int kEvaluationsPerUnknown = 100;
// Used when mode is 2; the stop reason multiplies it by n + 1.
const int kEvaluationsPerUnknownNumeric = 200;

// Judgement of a failure: a 1-norm of the residual above kLargeResidual
// means bad start values, below kSmallResidual a near-solution; pivots
// spreading wider than kSingularSpread (or, for one equation, below
// kSingularPivot) mean a nearly singular Jacobian.
const double kLargeResidual = 1e6;
const double kSmallResidual = 0.001;
const double kSingularSpread = 1e6;
const double kSingularPivot = 0.01;

// Bundles the optional observer with its context, so every failure-report line reaches both
// destinations.
struct LogLines {
  NlLogObserver observer;
  void* context;
};

// The observer, when set, receives exactly the text written to the log stream.
void logText(const LogLines* out, const char* text) {
  solverLogText(kLog, text);
  if (out->observer) out->observer(out->context, text);
}

void logLabel(const LogLines* out, const char* label, int length) {
  char line[kLabelSize];
  copyTrimmedLabel(label, length, line, kLabelSize);
  logText(out, line);
}

// The count returned by copyTrimmedLabel is where the number is appended, after one blank.
void logInteger(const LogLines* out, const char* label, int value, int length) {
  char line[kLabelSize];
  const int k = copyTrimmedLabel(label, length, line, kIntegerLabelSize);
  clocale_snprintf(line + k, sizeof line - k, " %d", value);
  logText(out, line);
}

void logFormat(const LogLines* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Lines longer than the 480-character buffer are truncated by the formatting call.
void logFormat(const LogLines* out, const char* format, ...) {
  char line[480];
  va_list args;
  va_start(args, format);
  clocale_vsnprintf(line, sizeof line, format, args);
  va_end(args);
  logText(out, line);
}

// "label value" to the message sink, the label cut to length and its
// trailing blanks removed.
void printReal(const char* label, int length, double value) {
  // Unlike the log* helpers, this writes to the message sink and never reaches the observer.
  char line[kLabelSize];
  const int k = copyTrimmedLabel(label, length, line, kRealLabelSize);
  clocale_snprintf(line + k, sizeof line - k, " %G", value);
  solverLogText(kSink, line);
}

// name (cut to room characters, then "...") and " = " after prefix blanks.
int nameLabel(char* label, int blanks, const char* name, int room) {
  // The buffer must hold blanks + room + 7 characters. For example, blanks 4 and name "abc" give "
  // abc = " with 10 used; a 150-character name with room 140 keeps 140 characters, then "..." and
  // " = ".
  int used = 0;
  for (int k = 0; k < blanks; ++k) label[used++] = ' ';
  const int nameLength = static_cast<int>(std::strlen(name));
  const bool cut = nameLength > room;
  const int keep = cut ? room : nameLength;
  std::memcpy(label + used, name, keep);
  used += keep;
  if (cut) {
    std::memcpy(label + used, "...", 3);
    used += 3;
  }
  std::memcpy(label + used, " = ", 3);
  used += 3;
  label[used] = '\0';
  return used;
}

// The initialization variant adds hints about initial conditions, homotopy and storing variables
// after a failed initialization.
void commonCauses(const LogLines* out, bool initialization) {
  logText(out, "  Common causes:");
  if (initialization) {
    logText(out,
            "   * The system of equations has no solution - the residual will be above zero.\n"
            "     - This may be caused by initial conditions not being fully specified, check "
            "the translation log.\n"
            "     - In some cases the event-logic can cause this.");
    logText(out,
            "   * Starting values are too far from the solution, see homotopy in the manual.\n"
            "     - In rare cases this could occur at events.");
  } else {
    logText(out,
            "   * The system of equations has no solution - the residual will be above zero.\n"
            "     - In some cases the event-logic can cause this.");
    logText(out,
            "   * Starting values are too far from the solution.\n"
            "     - In rare cases this could occur at events.");
  }
  logText(out,
          "   * The equations are too discontinuous for the nonlinear solver - the residual will "
          "have knees.\n"
          "     - Likely caused by over-using noEvent.");
  if (initialization)
    logText(out,
            "  Especially consider the first two items above when the nonlinear solver fails "
            "during initialization.");
  logText(out, "");
  // The lengths given to logLabel cut each label to that many characters.
  logLabel(out, "  To get more information consider the options:", 100);
  logLabel(out,
           "   * Simulation/Setup/Translation/Generate listing of translated Modelica code in "
           "dsmodel.mof",
           150);
  logLabel(out, "   * Simulation/Setup/Translation/List non-linear iteration variables", 150);
  if (initialization)
    logText(out,
            "   * Simulation/Setup/Debug/Store variables after failed initialization\n"
            "     - If a failure to solve a nonlinear equation caused failed initialization.");
  logText(out,
          "   * The options under the group Simulation/Setup/Debug/Nonlinear solver diagnostics");
}

// info selects the wording: 0 is improper input, 2 the evaluation limit, 3 a tolerance that is too
// small, 4 poor progress, and any other value is reported as wrong.
void stopReason(const LogLines* out, int info, int n, int mode, double tolerance, int systemNumber,
                const NlCounter* QNLfunc, const NlCounter* QNLjac, int QNLmax) {
  if (info == 0) {
    logText(out, "  The nonlinear solver stopped due to:");
    logText(out, "   * Improper input parameters (wrong initialization)");
  } else if (info >= 2 && info <= 4) {
    logText(out, "  The nonlinear solver stopped since:");
    if (info == 2) {
      const long long perUnknown =
          mode == 2 ? kEvaluationsPerUnknownNumeric : kEvaluationsPerUnknown;
      // For example n = 3 with mode 2 gives 200 * 4 = 800. The product is formed in long long and
      // capped at INT_MAX so that a huge n cannot overflow.
      long long limit = perUnknown * (static_cast<long long>(n) + 1);
      if (limit > INT_MAX) limit = INT_MAX;
      logText(out, "   * Number of calls to nonlinear solver KvrNL has reached or exceeded");
      const char* label = "     the maximum allowed number of function calls=";
      logInteger(out, label, static_cast<int>(limit), static_cast<int>(std::strlen(label)));
    } else if (info == 3) {
      logFormat(out, "   * The tolerance of %G is too small. No further improvement", tolerance);
      logText(out, "     in the approximate solution is possible.");
    } else {
      logText(out, "   * Iteration is not making good progress.");
    }
  } else {
    logFormat(out, "  Argument INFO = %d of solver KvrNL is wrong.", info);
  }
  // The counters are read only when the system number lies within QNLmax.
  if (QNLmax >= systemNumber) {
    const int func = nlCounterValue(QNLfunc, QNLmax, systemNumber);
    const int jac = nlCounterValue(QNLjac, QNLmax, systemNumber);
    if (func > 0)
      logInteger(out, "  Accumulated number of residual calculations:", func, jac > 0 ? 50 : 46);
    if (jac > 0) {
      const char* label = "  Accumulated number of symbolic Jacobian calculations:";
      logInteger(out, label, jac, static_cast<int>(std::strlen(label)));
    }
  }
  logText(out, "");
}

}  // namespace

void nlReportFailureObserved(NlLogObserver observer, void* context, const double* time,
                             const int* systemNumber, const int* info, const int* n,
                             const int* mode, const double* tolerance, const double* x,
                             const double* residual, const NlCounter* QNLfunc,
                             const NlCounter* QNLjac, const int* QNLmax, const char* const* names,
                             const double* R, const char* tag, int simulating, int flags,
                             int* firstFailureReported) {
  const LogLines out = {observer, context};
  // A negative n is treated as zero, so no vector elements are read.
  const int order = *n > 0 ? *n : 0;
  // simulating zero selects the initialization wording and causes.
  const bool initialization = simulating == 0;

  logText(&out, "\nERROR: Failed to solve nonlinear system using Newton solver.");
  logFormat(&out, initialization ? "  During initialization at time: %.16G" : "  Time: %.16G",
            *time);
  if (tag) logFormat(&out, "  %.400s", tag);
  logText(&out, "");

  // With a null pointer the causes are printed every time; otherwise only on the first failure,
  // after which the flag is set.
  if (firstFailureReported && *firstFailureReported) {
    logText(&out, "  For debugging help refer to the first error message of this type.");
  } else {
    commonCauses(&out, initialization);
    if (firstFailureReported) *firstFailureReported = 1;
  }
  logText(&out, "");

  if (flags & kStopReasonFlags)
    stopReason(&out, *info, order, *mode, *tolerance, *systemNumber, QNLfunc, QNLjac, *QNLmax);

  double sum = 0.0;
  for (int i = 0; i < order; ++i) sum += std::fabs(residual[i]);
  // Written so that a NaN counts as a residual that could not be evaluated.
  const bool evaluated = sum < kLargest;

  // Starting at 1 means that without R the singularity test sees a spread of 1 and no small pivot.
  double vmin = 1.0, vmax = 1.0;
  if (R) {
    // R is read as a packed upper triangle stored row by row, so the diagonal offsets advance by
    // order - j. For order 3 they are 0, 3 and 5.
    for (int j = 0, l = 0; j < order; l += order - j, ++j) {
      const double v = std::fabs(R[l]);
      if (j == 0 || v < vmin) vmin = v;
      if (j == 0 || v > vmax) vmax = v;
    }
    // A zero diagonal element means singular; otherwise 1/vmin estimates the inverse norm and
    // vmax/vmin the condition number.
    if (vmin == 0.0)
      logText(&out, "  The Jacobian is estimated to be singular.");
    else
      logFormat(&out, "  Jacobian inverse norm estimate: %g\n  Condition number estimate: %g",
                1.0 / vmin, vmax / vmin);
  }
  if (evaluated)
    logFormat(&out, "  1-norm of the residual = %G", sum);
  else
    logLabel(&out, "  Failed to evaluate any residual. Try to give better start-values.", 70);

  // The large-residual branch comes first, so a sum of 2e6 gets only that advice even when the
  // Jacobian looks singular; an infinite sum from unevaluated residuals also lands here.
  if (sum > kLargeResidual) {
    logText(&out, "  The residual is large, using better start values can be a solution.");
  } else if ((order == 1 && vmin < kSingularPivot) || vmax > kSingularSpread * vmin) {
    logText(&out,
            "  The estimates indicate that the Jacobian is close to singular, suggesting that "
            "there is no solution.");
    if (sum < kSmallResidual)
      logText(&out, "   - Especially since the norm of the last residual vector is small.");
    if (!initialization)
      logText(&out, "   - Check if any variable has reached its physical limit.");
  } else if (sum < kSmallResidual) {
    logText(&out,
            "  The residual is small, but it is not clear that it is close to a singular point.\n"
            "   - It could be that there are discontinuities (knees).");
  }

  logText(&out, "");
  logLabel(&out, "  Last value of the solution:", 34);
  nlPrintVector(order, x, names, 4);
  // The residual vector is printed only when its sum was finite.
  if (evaluated) {
    logLabel(&out, "  Last value of the residual:", 34);
    solverLogVectorIndented(kSink, "", residual, &order, 0, 4);
  }
  logLabel(&out, " ", 1);
}

// Same report without an observer.
void nlReportFailure(const double* time, const int* systemNumber, const int* info, const int* n,
                     const int* mode, const double* tolerance, const double* x,
                     const double* residual, const NlCounter* QNLfunc, const NlCounter* QNLjac,
                     const int* QNLmax, const char* const* names, const double* R, const char* tag,
                     int simulating, int flags, int* firstFailureReported) {
  nlReportFailureObserved(nullptr, nullptr, time, systemNumber, info, n, mode, tolerance, x,
                          residual, QNLfunc, QNLjac, QNLmax, names, R, tag, simulating, flags,
                          firstFailureReported);
}

void nlReportSolution(const int* systemNumber, const int* n, const double* x,
                      const double* residual, const NlCounter* QNLfunc, const NlCounter* QNLjac,
                      const int* QNLmax, const char* const* names) {
  const int order = *n > 0 ? *n : 0;
  double largest = 0.0;
  // The solution report uses the infinity-norm, not the 1-norm of the failure report.
  for (int i = 0; i < order; ++i) largest = std::fmax(largest, std::fabs(residual[i]));
  printReal("  Solution: Infinity-norm of residue = ", 39, largest);

  if (*QNLmax >= *systemNumber) {
    const int func = nlCounterValue(QNLfunc, *QNLmax, *systemNumber);
    const int jac = nlCounterValue(QNLjac, *QNLmax, *systemNumber);
    if (func > 0) {
      // The label changes with the number of counters printed below it.
      if (jac > 0)
        solverPrintInteger("            Acc. number of residue     calc.:", &func, 51);
      else
        solverPrintInteger("            Acc. number of residue calculations:", &func, 48);
    }
    if (jac > 0)
      solverPrintInteger("            Acc. number of symbolic Jacobian calc.:", &jac, 51);
  }

  // Without names the values print as a plain vector; with names, each line is "name = value" with
  // the name cut to kNameCut characters.
  if (!names) {
    solverPrintVector("", x, &order, 0);
  } else {
    char label[kNameCut + 8];
    for (int i = 0; i < order; ++i) {
      const int used = nameLabel(label, 0, names[i] ? names[i] : "", kNameCut);
      printReal(label, used, x[i]);
    }
  }
  solverPrintLabel("Residual:", 9);
  nlPrintVector(order, residual, nullptr, 0);
}

void nlPrintVector(int n, const double* values, const char* const* names, int indent) {
  // Without names the indent is ignored and the count is passed on unchecked.
  if (!names) {
    solverPrintVector("", values, &n, 0);
    return;
  }
  if (n <= 0) return;
  // An out-of-range indent becomes 100, which leaves 40 characters for the name.
  if (indent < 0 || indent > kMaxIndent) indent = kMaxIndent;
  char label[kMaxIndent + kNameCut + 8];
  for (int i = 0; i < n; ++i) {
    // Blanks and name together are cut to kNameCut characters.
    const int used = nameLabel(label, indent, names[i] ? names[i] : "", kNameCut - indent);
    printReal(label, used, values[i]);
  }
}
