/*
 * Formats diagnostics for singular scalar equations and for run-time state selection, then hands
 * them to TarvexError or TarvexMessage. Each message is built in a 1000-byte buffer with
 * precision-limited %s fields, so every line stays bounded. Null texts print as empty.
 */
#include "runtime/equation_reports.h"

#include "runtime/did.h"
#include "runtime/bounded_format.h"
#include "runtime/messages.h"

namespace {
const char* orEmpty(const char* text) { return text ? text : ""; }
}  // namespace

void SolveScalarError(const char* name, const char* numeratorText, const char* denominatorText,
                      double numerator, double denominator, int flags) {
  // Bit 0 picks the wording and bit 1 picks raising over logging; flags 3 raises the
  // always-singular text as an error.
  const char* kind = (flags & 1) ? "Scalar system is always singular, it may be possible to "
                                   "evaluate parameters to avoid this,"
                                 : "Singular inconsistent scalar system";
  char buffer[1000];
  tvxFormat(buffer, sizeof buffer, "Error: %s for %.400s = (%.200s)/(%.200s) = %g/%g", kind,
            orEmpty(name), orEmpty(numeratorText), orEmpty(denominatorText), numerator, denominator);
  if (flags & 2)
    TarvexError(buffer);
  else
    TarvexMessage(buffer);
}

void SolveScalarWarning(const char* name, double value) {
  char buffer[1000];
  tvxFormat(buffer, sizeof buffer, "Singular scalar system. Using minimum norm solution for %.400s = %g\n",
            orEmpty(name), value);
  TarvexMessage(buffer);
}

void reportStateSelect(const char* const* names, const double* selection, double time,
                       int nConstraints, int nCandidates, int flags) {
  if (!(flags & MF_stateSelection)) return;
  int first = 1;
  // Candidate i is selected when any of the first nCandidates - nConstraints columns has a
  // non-zero entry at j * nCandidates + i. With 3 candidates and 1 constraint, candidate 2 checks
  // entries 2 and 5.
  for (int i = 0; i < nCandidates; ++i) {
    int selected = 0;
    for (int j = 0; j < nCandidates - nConstraints && !selected; ++j)
      selected = selection[j * nCandidates + i] != 0.0;  // NaN counts as selected
    if (!selected) continue;
    char buffer[1000];
    // The first selected name opens the header with the time, and later ones are appended with a
    // comma; each goes out as its own message.
    if (first)
      tvxFormat(buffer, sizeof buffer, "Selected at %g:\n %s.stateSelect=StateSelect.always", time,
                orEmpty(names[i]));
    else
      tvxFormat(buffer, sizeof buffer, ", %s.stateSelect=StateSelect.always", orEmpty(names[i]));
    first = 0;
    TarvexMessage(buffer);
  }
}
