// Reports of the nonlinear solver after a solve, and its vector printer.
#ifndef TVX_SOLVERS_NONLINEAR_REPORTS_H
#define TVX_SOLVERS_NONLINEAR_REPORTS_H

#include "solvers/nonlinear_counters.h"

// A solve ended without convergence. R is the packed triangular factor
// (n(n+1)/2 elements, by rows) or null when there is none to trust.
void nlReportFailure(const double* time, const int* systemNumber, const int* info, const int* n,
                     const int* mode, const double* tolerance, const double* x,
                     const double* residual, const NlCounter* QNLfunc, const NlCounter* QNLjac,
                     const int* QNLmax, const char* const* names, const double* R,
                     const char* tag, int simulating, int flags, int* firstFailureReported);

// A solve converged (result log).
void nlReportSolution(const int* systemNumber, const int* n, const double* x,
                      const double* residual, const NlCounter* QNLfunc, const NlCounter* QNLjac,
                      const int* QNLmax, const char* const* names);

// With names: one line per element, "name = value", indented by indent
// blanks (negative or above 100: 100). Without names: one vector line.
void nlPrintVector(int n, const double* values, const char* const* names, int indent);

#endif
