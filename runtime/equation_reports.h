#ifndef TVX_RUNTIME_EQUATION_REPORTS_H
#define TVX_RUNTIME_EQUATION_REPORTS_H

// Reports of equation handling in model code: singular scalar equations and
// run-time state selection.

// "Error: %s for %.400s = (%.200s)/(%.200s) = %g/%g"; flags bit 0 chooses the
// "always singular" wording, bit 1 raises it as an error instead of logging it.
void SolveScalarError(const char* name, const char* numeratorText, const char* denominatorText,
                      double numerator, double denominator, int flags);
// "Singular scalar system. Using minimum norm solution for %.400s = %g\n"
void SolveScalarWarning(const char* name, double value);
// Logs the candidates that selection (column-major, nCandidates rows,
// nCandidates - nConstraints columns) selects, when flags has a bit of 0x6000.
void reportStateSelect(const char* const* names, const double* selection, double time,
                       int nConstraints, int nCandidates, int flags);

#endif
