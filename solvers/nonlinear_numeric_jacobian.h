// Difference-quotient Jacobian of the nonlinear solver in reverse
// communication: each call does one column's (or, banded, one group's) work
// and leaves x at the next point to evaluate.
#ifndef TVX_SOLVERS_NONLINEAR_NUMERIC_JACOBIAN_H
#define TVX_SOLVERS_NONLINEAR_NUMERIC_JACOBIAN_H

// Codes of *status.
enum {
  NL_NUMJAC_START = 0,    // in: begin at x with f the residual there; out: done
  NL_NUMJAC_PENDING = 1,  // out: evaluate the residual at x into f and call again
                          // in: that evaluation succeeded
  NL_NUMJAC_FAILED = 2    // in: that evaluation failed; out: no Jacobian (f restored)
};

// Fills the m-by-n matrix J (leading dimension ldJ) column by column. The
// residual at the base point is kept in fSaved (m elements) and put back into
// f at the end. wa (n elements) holds the base coordinates of a banded group.
// The position is kept in stateD (3 doubles: saved coordinate, increment,
// relative step) and stateI (2 ints: column or group, pass).
//
// Dense when ml + mu + 1 >= n: forward differences with the increment
// rel * max(nominal_j, |x_j|) (rel = sqrt(eps)); with central non-zero,
// rel = 1e-6 and the mean of the forward and backward differences. A failed
// forward evaluation is retried on the backward side once. Banded otherwise:
// the columns of one group share an evaluation.
//
// With debug non-zero, elements that disagree by more than 0.001 times the
// column's magnitude sum are reported: against the caller's values of J
// (compareAnalytic non-zero, forward differences only), and between the
// forward and backward differences.
void nlNumericJacobian(int* status, int n, int m, double* x, double* f, double* J, int ldJ,
                       int ml, int mu, const double* nominal, double* fSaved, double* wa,
                       double* stateD, int* stateI, int central, int debug,
                       const char* const* names, int compareAnalytic);

#endif
