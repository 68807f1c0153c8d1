// Reports of the nonlinear solver after a solve, and its vector printer.
//
// Lines with values are formatted in the "C" locale. The failure report
// writes most of its lines to the solver log stream (message type 1, never
// opened in these libraries) and its last values to the model message sink;
// the solution report and the vector printer write to the message sink.
#ifndef TVX_SOLVERS_NONLINEAR_REPORTS_H
#define TVX_SOLVERS_NONLINEAR_REPORTS_H

#include "runtime/nonlinear_counters.h"

// A solve ended without convergence. R is the packed triangular factor
// (n(n+1)/2 elements, by rows) or null when there is none to trust.
// firstFailureReported (may be null): once set, the list of common causes
// is replaced by a short hint; the first report sets it.
void nlReportFailure(const double* time, const int* systemNumber, const int* info, const int* n,
                     const int* mode, const double* tolerance, const double* x,
                     const double* residual, const NlCounter* QNLfunc, const NlCounter* QNLjac,
                     const int* QNLmax, const char* const* names, const double* R, const char* tag,
                     int simulating, int flags, int* firstFailureReported);

// Receives every line the failure report writes to the solver log stream,
// in order, as it is written.
typedef void (*NlLogObserver)(void* context, const char* line);

// nlReportFailure with an observer of its log lines (null: none).
void nlReportFailureObserved(NlLogObserver observer, void* context, const double* time,
                             const int* systemNumber, const int* info, const int* n,
                             const int* mode, const double* tolerance, const double* x,
                             const double* residual, const NlCounter* QNLfunc,
                             const NlCounter* QNLjac, const int* QNLmax, const char* const* names,
                             const double* R, const char* tag, int simulating, int flags,
                             int* firstFailureReported);

// A solve converged (result log).
void nlReportSolution(const int* systemNumber, const int* n, const double* x,
                      const double* residual, const NlCounter* QNLfunc, const NlCounter* QNLjac,
                      const int* QNLmax, const char* const* names);

// With names: one line per element, "name = value", indented by indent
// blanks (negative or above 100: 100), blanks and name cut to 140
// characters followed by "...". Without names: one vector line.
void nlPrintVector(int n, const double* values, const char* const* names, int indent);

#endif
