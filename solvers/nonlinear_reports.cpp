#include "solvers/nonlinear_reports.h"

#include <cmath>
#include <cstring>

#include "diagnostics/solver_log.h"
#include "runtime/bounded_format.h"

namespace {

const int kNameCut = 140;
const double kLargest = 1.7976931348623157e308;
// Message type of the solver log stream.
const int kLog = 1;
const int kMaxIndent = 100;

}  // namespace

// Written so far: the heading, the time, the tag, the condition estimates
// of the factor and the last values; the common causes and the stop reason
// follow.
void nlReportFailure(const double* time, const int*, const int*, const int* n, const int*,
                     const double*, const double* x, const double* residual, const NlCounter*,
                     const NlCounter*, const int*, const char* const* names, const double* R,
                     const char* tag, int simulating, int, int*) {
  const int order = *n;
  char line[460];
  solverLogText(kLog, "\nERROR: Failed to solve nonlinear system using Newton solver.");
  tvxFormat(line, sizeof line, simulating == 0 ? "  During initialization at time: %.16G" : "  Time: %.16G",
                  *time);
  solverLogText(kLog, line);
  if (tag) {
    tvxFormat(line, sizeof line, "  %.400s", tag);
    solverLogText(kLog, line);
  }
  solverLogText(kLog, "");
  double sum = 0.0;
  for (int i = 0; i < order; ++i) sum += std::fabs(residual[i]);
  if (R) {
    double vmin = 1.0, vmax = 1.0;
    for (int j = 0, l = 0; j < order; l += order - j, ++j) {
      const double v = std::fabs(R[l]);
      if (j == 0 || v < vmin) vmin = v;
      if (j == 0 || v > vmax) vmax = v;
    }
    if (vmin == 0.0) {
      solverLogText(kLog, "  The Jacobian is estimated to be singular.");
    } else {
      tvxFormat(line, sizeof line, "  Jacobian inverse norm estimate: %g\n  Condition number estimate: %g",
                      1.0 / vmin, vmax / vmin);
      solverLogText(kLog, line);
    }
  }
  solverLogText(kLog, "");
  solverLogLabel(kLog, "  Last value of the solution:", 34);
  nlPrintVector(order, x, names, 4);
  if (sum < kLargest) {
    solverLogLabel(kLog, "  Last value of the residual:", 34);
    solverLogVectorIndented(0, "", residual, &order, 0, 4);
  }
  solverLogLabel(kLog, " ", 1);
}

// Only the norm of the residual is written so far.
void nlReportSolution(const int*, const int* n, const double*, const double* residual,
                      const NlCounter*, const NlCounter*, const int*, const char* const*) {
  double largest = 0.0;
  for (int i = 0; i < *n; ++i) largest = std::fmax(largest, std::fabs(residual[i]));
  solverPrintReal("  Solution: Infinity-norm of residue = ", &largest, 39);
}

void nlPrintVector(int n, const double* values, const char* const* names, int indent) {
  if (!names) {
    solverPrintVector("", values, &n, 0);
    return;
  }
  if (n <= 0) return;
  if (indent < 0 || indent > kMaxIndent) indent = kMaxIndent;
  char label[kMaxIndent + kNameCut + 8];
  for (int i = 0; i < n; ++i) {
    const char* name = names[i] ? names[i] : "";
    const int nameLength = static_cast<int>(std::strlen(name));
    int used = 0;
    for (int k = 0; k < indent; ++k) label[used++] = ' ';
    int keep = nameLength;
    bool cut = false;
    if (indent + nameLength > kNameCut) {
      keep = kNameCut - indent;
      cut = true;
    }
    std::memcpy(label + used, name, keep);
    used += keep;
    if (cut) {
      std::memcpy(label + used, "...", 3);
      used += 3;
    }
    std::memcpy(label + used, " = ", 3);
    used += 3;
    label[used] = '\0';
    solverPrintReal(label, &values[i], used);
  }
}
