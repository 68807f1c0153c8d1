// Iteration core of the nonlinear solver: Powell's hybrid (dog-leg) method
// with Broyden rank-one updates of a QR-factored Jacobian, as a
// reverse-communication state machine. Every place that needs an evaluation
// returns to the caller with a status saying what to evaluate; the next call
// resumes there. All state lives in the caller's work and iwork.
//
// This header is shared by the core and its recovery strategies only.
#ifndef TVX_SOLVERS_NONLINEAR_CORE_H
#define TVX_SOLVERS_NONLINEAR_CORE_H

// Arguments of one core call, prepared by nlSolveSetup.
struct NlCoreArgs {
  int* status;            // reverse-communication status, in and out
  int mode;               // 1 caller's Jacobian, 2 numeric
  int n;
  double* x;
  double* f;              // residual at x, written by the caller
  double* J;              // Jacobian; between calls it holds Q
  int ldJ;
  double* structResidual;  // structured variant: not supported
  double* structJacobian;
  int structRows;
  double acceptTolerance;       // B: a stop with both scaled norms within it is success
  double convergenceTolerance;  // A: both scaled norms within it is convergence
  int maxEvaluations;
  int ml, mu;             // band widths of the numeric Jacobian
  const double* nominal;  // n values > 0, or null for 1.0
  double* diag;           // column scaling
  double* rowScale;
  double factor;          // initial step bound
  int* info;
  double* R;              // packed upper triangle, by rows
  int lr;
  double* qtf;
  double* w1;             // the step
  double* w2;             // column norms; the trial point
  double* w3;             // saved x; scaled step; predicted residual
  double* w4;             // saved scaled residual; trial residual
  int useSuppliedFirst;   // numeric mode: take the supplied Jacobian once first
  double* work;           // 20 state doubles
  int* iwork;             // 20 state ints
  const char* const* names;
  int* pivots;            // n entries, 0-based
  int flags;
  int forceNewton;
  int* countdownState;    // may be null
};

void nlSolveCore(const NlCoreArgs* a);

// Flags bits read by the core.
enum {
  NL_FLAG_RESULT_LOG = 0x40,
  NL_FLAG_ITERATION_LOG = 0x80,
  NL_FLAG_DEBUG_LOG = 0x100,
  NL_FLAG_QUIET = 0x400,
  NL_FLAG_SUMMARY = 0x20000
};

// State of a solve between calls: doubles in work[0..19], ints in
// iwork[0..19].
struct NlState {
  double actualReduction;     // work 0
  double stepBound;           // work 1
  double residualNorm;        // work 2: norm of the row-scaled residual at x
  double trialNorm;           // work 3: the same at the trial point
  double stepNorm;            // work 4: norm of diag times the step
  double predictedReduction;  // work 5
  double ratio;               // work 6
  double retryFactor;         // work 14
  double retryStep;           // work 15
  double retryBaseNorm;       // work 16
  double xNegative;           // work 17
  double xPositive;           // work 18
  int nfev;                   // iwork 0
  int njev;                   // iwork 1
  int info;                   // iwork 2: outcome held while answers continue
  int iteration;              // iwork 3: 1 until the first accepted step
  int zeroRows;               // iwork 4: all-zero Jacobian rows (n + 1: one with a residual)
  int compareAnalytic;        // iwork 7: J held the caller's Jacobian when differences began
  int failCount;              // iwork 8
  int successCount;           // iwork 9
  int slowCount;              // iwork 10
  int slowJacobianCount;      // iwork 11
  int numericStatus;          // iwork 12
  int useSuppliedPending;     // iwork 13
  int freshJacobian;          // iwork 14
  int singular;               // iwork 15
  int retryIndex;             // iwork 18
  int bracketBits;            // iwork 19

  int status;                 // the status being worked on (not saved)
  int answer;                 // the answer of this call (not saved)
};

// Places of state in the workspaces.
enum {
  NL_W_NUMJAC = 10,  // 3 doubles of the numeric Jacobian
  NL_W_CLEARED = 13,
  NL_I_NUMJAC = 16   // 2 ints of the numeric Jacobian
};

// Where the core goes next.
enum NlPhase {
  NL_PHASE_START,
  NL_PHASE_RESIDUAL,           // residual at x arrived (counts it)
  NL_PHASE_RESIDUAL_COUNTED,   // as NL_PHASE_RESIDUAL, counted (and any sign recorded) already
  NL_PHASE_NUMERIC_COLUMN,     // a numeric-Jacobian column arrived
  NL_PHASE_NUMERIC_FAILED,     // a numeric-Jacobian evaluation failed
  NL_PHASE_JACOBIAN,           // a new Jacobian at x is in J
  NL_PHASE_FACTORED,           // carry on after the factorisation and its checks
  NL_PHASE_STEP,
  NL_PHASE_TRIAL,              // a trial residual arrived
  NL_PHASE_TRIAL_FAILED,
  NL_PHASE_END,                // end; f holds the row-scaled residual
  NL_PHASE_END_UNSCALED,       // end; f already holds the caller's residual
  NL_PHASE_ANSWER,             // return to the caller with state->answer
  NL_PHASE_CONTINUE            // a recovery strategy did not take over
};

// Shared helpers of the core and its recovery strategies.
NlPhase nlAnswer(NlState* s, int answer);
NlPhase nlStartNumericJacobian(const NlCoreArgs* a, NlState* s, int compareAnalytic);
double nlNominal(const NlCoreArgs* a, int j);
bool nlDebugLog(const NlCoreArgs* a);
bool nlDebugIterationLog(const NlCoreArgs* a);

#endif
