// Error-norm statistics of a standalone run: per solution component how often
// it limited the step size, dominated the error norm or exceeded 10% of the
// error (RuntimeRecord.normStatistics, three counts per component, filled by
// the integrator of a standalone simulator), printed as a table and written to
// "diagnostics_summary.txt". Every operation does nothing unless the run's
// message flags have 0x8000 and the table exists.
#ifndef TVX_DIAGNOSTICS_NORM_STATISTICS_H
#define TVX_DIAGNOSTICS_NORM_STATISTICS_H

extern const char diagnosticsSummaryFile[];  // "diagnostics_summary.txt"

// Sets every count to 0.
void resetNormStatistics();

// The rows of the components with a count (the heading through logMessage(0,
// ...), the rows through TarvexMessage), then writeDiagnosticsSummary(1, time).
void printNormStatistics(double time);

// Writes the file: the header, a row per component with a count (the name
// quoted, quotes in it doubled) and a last row with the time and the
// terminated flag. With terminated non-zero a file that cannot be written is
// reported through logMessage(0, ...). Returns 1 when written, else 0.
int writeDiagnosticsSummary(int terminated, double time);

// The name of component index (from 0): a model variable's name below
// iterationVariableBase (or when it is negative), else the iteration
// variable's name, "Iteration variable" when that is missing. "" for an index
// the tables do not hold.
const char* iterationVariableName(int index);
// The name of model variable index through the index map and variable table.
const char* variableName(int index);

#endif
