#ifndef TVX_RUNTIME_MESSAGES_H
#define TVX_RUNTIME_MESSAGES_H

// Messages of model and runtime code. Each goes to the importer's logger of
// the instance under evaluation on the calling thread (dropped when none) at
// the given severity: 0 information, 1 warning, 2 and above error. Formatted
// texts are built in fixed buffers with bounded "%s" fields.
//
// This header also brings the runtime errors (runtime/errors.h), the reports
// of equation handling (runtime/equation_reports.h) and the Modelica utility
// interface (runtime/modelica_utilities.h).

#include "runtime/equation_reports.h"
#include "runtime/errors.h"
#include "runtime/modelica_utilities.h"

void TarvexMessage(const char* text);
void TarvexMessageTarvexSev(int severity, const char* text);
// Collected in front of the instance's next message instead of being sent.
void TarvexMessageBuffered(const char* text);
// "%.160s %.16G"
void TarvexMessageDoubleSev(int severity, const char* text, double value);
void TarvexMessageDouble(const char* text, double value);
double TarvexPrintValue(const char* text, double value);  // 0.0
// "%.160s %i"
void TarvexMessageInteger(const char* text, int value);
// "  %.160s[%i, %i] = %G"
void TarvexMessageMatrixElement(const char* name, int row, int column, double value);
// "  Variable %.400s = %g at time %g"; returns 1.0
double TarvexPrintVariable(const char* name, double value, double time);
// "name = {v1, v2, ...}" as one message (cut at 1999 characters).
void TarvexMessageVector(const char* name, const double* values, int n);
// The column-major matrix (element (i, j) at values[(i-1) + ld*(j-1)]), row by row.
void TarvexMessageMatrix(const char* name, const double* values, int rows, int columns, int ld);

#endif
