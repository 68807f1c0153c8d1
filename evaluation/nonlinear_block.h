#ifndef TVX_EVALUATION_NONLINEAR_BLOCK_H
#define TVX_EVALUATION_NONLINEAR_BLOCK_H

// The nonlinear-system block engine. Each algebraic loop of a model is one
// residual function, one Jacobian function and one constant descriptor; the
// engine owns everything around them: the reverse-communication loop of
// SolveNonlinearSystem, the block's own error jump (a runtime error inside a
// residual or Jacobian evaluation becomes a failed evaluation for the solver),
// start values, the local and global homotopy of initial blocks, the event
// homotopy over the blend list of simulation blocks, and the hand-over of a
// failed solve to the fixed-point loop of a mixed system.
//
// A block in a section of a piece:
//
//   static const NlBlockDescriptor system9 = {...};
//   ...
//   switch (nlBlockSolve(&system9, &modelData(did)->system9Store, &args)) {
//     case nlBlockLeave: return pieceExit(did, QiErr);  // errorFlag or *QiErr says why
//     case nlBlockSimplified:                           // the lambda = 0 form ran instead
//     case nlBlockSolved: break;
//   }
//   ... range checks and the equations after the block ...
//
// The engine keeps the iteration variables equal to x: when a residual or
// Jacobian function runs, every iteration variable already holds its x[i].
// The functions write the torn variables into W or the model's part of the
// data block, the residuals into residual, and, for the Jacobian, the
// structurally non-zero entries d residual_i / d x_j at i + j*n (the engine
// has set every entry to 0). They may raise runtime errors. After a solve the
// residual runs once more at the solution, so the torn variables are left
// consistent with it.

#include "evaluation/model_arguments.h"
#include "runtime/nonlinear_counters.h"
#include "solvers/nonlinear_solver.h"

// How a block starts and what it does when a solve fails.
enum NlBlockKind {
  // Initial equations. Start values from the descriptor on the first run in
  // an initialisation and at the first step of a global homotopy (lambda 0,
  // where a block without simplified form solves again from the start); a
  // failed plain solve asks the evaluation entry for the
  // global homotopy (errorFlag -997) when the model uses homotopy(), else the
  // block runs its own homotopy on r(x) - s r(x0), s = 1.0, 0.9, ..., 0.0.
  nlBlockInitialization,
  // Dynamic sections. Start values from the saved values (extrapolated in
  // time); a failed solve in an event evaluation is retried along the event
  // homotopy, which blends the blend-listed inputs from their values before
  // the event to those after it.
  nlBlockSimulation,
  // A dynamic block inside a mixed system: start values from the saved
  // values; a failed solve is handed to the mixed system's fixed-point loop
  // through mixedSystemError and the block ends without error.
  nlBlockMixedSimulation
};

// A model variable by its array and index.
enum NlArray { nlArrayX, nlArrayU, nlArrayF, nlArrayW };

struct NlSlot {
  NlArray array;
  int index;
};

// One evaluation as the residual and Jacobian functions see it.
struct NlEvaluation {
  const ModelArguments* args;
  const double* x;       // the iterate; the iteration variables hold the same values
  double* residual;      // the residual vector of this evaluation: a Jacobian function that
                         // updates a run-time state selection rewrites its selection rows
  int status;            // the solver's request
  double blockLambda;    // the block's homotopy parameter: -2 before the first residual,
                         // -1 plain solve, 1..0 local homotopy, 1 - lambda in the global one
  double eventHomotopy;  // the event-homotopy parameter: -1 none, else 0..1
  int resolveCount;      // solves restarted in this run for a changed state selection
  // Run-time state selection. Residual code sets selectionChanged when the
  // selection should change; in an event evaluation the engine then solves
  // again (at most nlSelectionResolveLimit times) with selectionUpdateDue set,
  // which the residual code clears once it has updated the selection. Outside
  // event evaluations a change asks for a step event instead.
  int selectionChanged;
  int selectionUpdateDue;
};

typedef void NlResidual(NlEvaluation* evaluation, double* residual);
typedef void NlJacobian(NlEvaluation* evaluation, double* jacobian);

// The closed form of a block at lambda = 0, with the eighteen arguments of the
// model function: 1 and 2 ask the caller to leave its piece.
typedef int NlSimplifiedBlock(int* idemand, int* demandDone, double* time, double* X, double* XD,
                              double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                              double* W, double* Z, double* DUSER, int* IUSER, char** strings,
                              Did* did, int* QiErr);

// What the blocks of one model share: the capacity and the process-wide
// counters of its systems, and where its saved values are.
struct NlBlockModel {
  int systemCount;            // QNLmax
  NlCounter* residualCounts;  // QNLfunc, counted by the solver
  NlCounter* jacobianCounts;  // QNLjac, counted by the solver
  NlCounter* callCounts;      // QNLcalls: block starts and restarts, counted while the
                              // run's messageFlags has the nonlinear-summary bit
  // The two sets of saved values of a data block, savedCount each: set 0
  // (the values at eventTime) followed by set 1 (those at lastEventTime).
  // Null when the model keeps none.
  double* (*savedValues)(Did* did);
  int savedCount;
};

struct NlBlockDescriptor {
  int systemNumber;  // from 1; index + 1 of the counters
  const char* tag;   // "Tag: initialization.nonlinear[k]" and its siblings
  NlBlockKind kind;
  int n;                     // iteration variables
  const char* const* names;  // n full names, handed to the solver's reports
  const double* nominals;    // n nominal values (> 0)
  const NlSlot* variables;   // n iteration variables, in the order of x
  // Initialisation blocks: n start values, or null to start from the
  // variables' current values.
  const double* start;
  // Simulation blocks: for each variable its saved-value slot, or -1 to start
  // from its current value; null for none.
  const int* savedSlots;
  // Simulation blocks: the inputs of the equations that an event can change,
  // blended by the event homotopy.
  const NlSlot* blend;
  int blendCount;
  NlResidual* residual;
  NlJacobian* jacobian;
  NlSimplifiedBlock* simplified;  // runs instead of the block when lambda is exactly 0; or null
  const NlBlockModel* model;
};

// The persistent storage of a block of N iteration variables and B
// blend-listed inputs, placed by the model in its part of the data block.
// It holds no pointers, so byte-wise copies of the block (FMU states) carry
// it whole; a zeroed store is a fresh one.
template <int N, int B = 0>
struct NonlinearBlockStore {
  double jacobian[N > 0 ? N* N : 1];  // column-major; the solver keeps its factor here
  double work[nlWorkLength(N)];
  double residual[N > 0 ? N : 1];
  double x[N > 0 ? N : 1];                  // the iterate, kept between calls
  double savedIterate[N > 0 ? N : 1];       // x when a Jacobian run of the integrator began
  double referenceResidual[N > 0 ? N : 1];  // at the start point, or when the Jacobian run began
  double blendEvent[B > 0 ? B : 1];         // the blend-listed inputs after the event
  double blendBefore[B > 0 ? B : 1];        // their values in the last evaluation without event
  int iwork[nlIntWorkLength(N)];
  int backupTaken;           // savedIterate and referenceResidual hold a Jacobian-run backup
  int lastInitialCallCount;  // initialCallCount when the block last started
  int blendBeforeTaken;      // blendBefore holds values of this initialisation
};

// The engine's view of a store.
struct NlBlockStorage {
  int n;
  int blendCount;
  double* jacobian;
  double* work;
  int workLength;
  double* residual;
  double* x;
  double* savedIterate;
  double* referenceResidual;
  double* blendEvent;
  double* blendBefore;
  int* iwork;
  int* backupTaken;
  int* lastInitialCallCount;
  int* blendBeforeTaken;
};

template <int N, int B>
NlBlockStorage nlBlockStorage(NonlinearBlockStore<N, B>* s) {
  return {N,
          B,
          s->jacobian,
          s->work,
          nlWorkLength(N),
          s->residual,
          s->x,
          s->savedIterate,
          s->referenceResidual,
          s->blendEvent,
          s->blendBefore,
          s->iwork,
          &s->backupTaken,
          &s->lastInitialCallCount,
          &s->blendBeforeTaken};
}

enum NlBlockResult {
  nlBlockSolved,      // go on with the statements after the block
  nlBlockSimplified,  // the closed form ran in place of the block
  nlBlockLeave        // leave the piece through its exit: errorFlag or *QiErr holds the reason
};

// Re-solves for a changed run-time state selection in one run of a block. A
// change still asked for after the last of them is not kept: the next run
// checks the selection afresh at its first Jacobian.
constexpr int nlSelectionResolveLimit = 5;

// Runs the block of descriptor on its storage. A store that does not match
// the descriptor's sizes is a runtime error.
NlBlockResult nlBlockSolve(const NlBlockDescriptor* block, const NlBlockStorage* storage,
                           const ModelArguments* args);

template <int N, int B>
NlBlockResult nlBlockSolve(const NlBlockDescriptor* block, NonlinearBlockStore<N, B>* store,
                           const ModelArguments* args) {
  const NlBlockStorage storage = nlBlockStorage(store);
  return nlBlockSolve(block, &storage, args);
}

// The address of a model variable in the arrays of args.
double* nlSlotAddress(const ModelArguments* args, NlSlot slot);

// The hook at the end of a block's homotopy; it does nothing.
void EndNonlinearSystem(double lambda, int flag);

#endif
