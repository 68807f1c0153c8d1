// Names of the model's nonlinear systems and the nonlinear-solver summary.
#ifndef TVX_DIAGNOSTICS_NONLINEAR_SUMMARY_H
#define TVX_DIAGNOSTICS_NONLINEAR_SUMMARY_H

// While the run's message flags have 0x20000: remembers the tag of system
// systemNumber (from 1, at most count systems) the first time one is given,
// without a leading "Tag: ". The table of count names is made at the first
// use; a later count that differs, a number out of range and a null tag are
// ignored.
void nonlinearSummarySetTag(int count, int systemNumber, const char* tag);

// The remembered name of system systemNumber (from 1), or null.
const char* nonlinearSummaryTag(int systemNumber);

// Number of systems the table was made for (0: none yet) and names stored.
int nonlinearSummaryCapacity();
int nonlinearSummaryCount();

// Writes the table of the model's nonlinear systems (calls, residues,
// iterations, Jacobians) for every system with a name, through logMessage(0,
// ...). Nothing without names, or when the model's counters are missing or
// are not for as many systems as the names.
void printNonlinearSummary();

// Forgets every name and releases the table.
void nonlinearSummaryClear();

#endif
