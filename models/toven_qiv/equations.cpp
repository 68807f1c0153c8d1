// The equation function of the cleaning-machine model: the head, the piece
// runner, the six pieces and the one table of sections they run.

#include "models/toven_qiv/sections.h"

namespace toven {

// clang-format off
const Section sectionTable[] = {
    // piece, section, guard, body
    {0,  1, guardV8,     constantsHead},
    {1,  1, guardC,      constantsPiece1},
    {2,  1, guardC,      constantsPiece2},
    {3,  1, guardC,      constantsPiece3},
    {4,  1, guardC,      constantsPiece4},
    {4,  2, guardBP,     parameterBindings},
    {4,  3, guardBP2,    nominalPressureDrops},
    {4,  4, guardBP,     nullptr},
    {4,  5, guardV8,     startValues},
    {4,  6, guardV8,     nullptr},
    {4,  7, guardV8E,    nullptr},
    {4,  8, guardV9E,    stateStartValues},
    {4,  9, guardV8,     saveIterationVariables},
    {4, 10, guardAlways, checkDiscreteChanges},
    {4, 11, guardV8H,    copyDiscreteStarts},
    {4, 12, guardV8,     nullptr},
    {4, 13, guardV9,     firstInitialEquations},
    {5, 14, guardC,      moistAirBoundaryStart},
    {5, 15, guardV8H,    exhaustAirInflowStart},
    {5, 16, guardV9,     chamberAndWallStart},
    {5, 17, guardV8H,    discreteStartValues},
    {5, 18, guardV9,     initialNonlinearSystems},
    {5, 19, guardV8,     nullptr},
    {5, 20, guardV9,     tankOutputAndHeatExchanger},
    {5, 21, guardV8H,    condenserSourceWeight},
    {5, 22, guardV9,     condenserHumiditySensor},
    {5, 23, guardV8H,    condenserSensorInflow},
    {5, 24, guardV9,     condenserSensorTemperature},
    {6, 25, guardC,      extendedInitialSystem1},
    {6, 26, guardV8H,    mixingWeightSimplified},
    {6, 27, guardV9,     extendedInitialSystem2},
    {6, 28, guardV8H,    condenserMixingWeight},
    {6, 29, guardV9,     extendedInitialSystem3},
    {6, 30, guardV8,     nullptr},
    {6, 31, guardV9,     discreteFromSavedValues},
    {6, 32, guardV8,     nullptr},
    {6, 33, guardV9X,    endOfInitialization},
    {6, 34, guardD1,     outputSection},
    {6, 35, guardD2,     derivativeSection},
    {6, 36, guardD3,     auxiliarySection},
    {6, 37, guardAlways, closingSection},
};
// clang-format on
const int sectionCount = sizeof(sectionTable) / sizeof(sectionTable[0]);

// Decides whether a row's body runs, by its guard kind. guardC returns sectionActive as the
// previous row left it, so such a row only continues a section that an earlier row or the head
// opened; guardAlways opens one whatever came before. The other kinds pass on to their guard
// functions, the demand guards with their level 1, 2 or 3 and the requested demand.
int openSection(SectionGuard guard, const ModelArguments* a) {
  Did* did = a->did;
  switch (guard) {
    case guardC:
      return did->sectionActive;
    case guardAlways:
      return did->sectionActive = 1;
    case guardV8:
      return sectionGuardV8(did, a->demandDone);
    case guardV8E:
      return sectionGuardV8E(did, a->demandDone);
    case guardV8H:
      return sectionGuardV8H(did, a->demandDone);
    case guardV9:
      return sectionGuardV9(did, a->IUSER, a->demandDone);
    case guardV9E:
      return sectionGuardV9E(did, a->IUSER, a->demandDone);
    case guardV9X:
      return sectionGuardV9X(did, a->demandDone);
    case guardBP:
      return sectionGuardBP(did);
    case guardBP2:
      return sectionGuardBP2(did);
    case guardD1:
      return sectionGuardD(did, 1, a->idemand, a->demandDone);
    case guardD2:
      return sectionGuardD(did, 2, a->idemand, a->demandDone);
    case guardD3:
      return sectionGuardD(did, 3, a->idemand, a->demandDone);
  }
  // A guard value not handled above closes the section, so the guardC rows after it do not run
  // either.
  return did->sectionActive = 0;
}

// Scans the whole table for the rows of one piece, so the table's order is the run order within a
// piece. A body returning sectionLeavePiece ends the piece at once and is handed up; otherwise
// sectionContinue comes back, also when no row matches.
SectionResult runSections(const Section* table, int count, int piece, const ModelArguments* a) {
  for (int i = 0; i < count; ++i) {
    const Section& s = table[i];
    if (s.piece != piece) continue;
    // The guard is evaluated before the body test, so rows with a null body still open or close
    // the section for the guardC rows after them.
    if (openSection(s.guard, a) && s.body && s.body(a) == sectionLeavePiece)
      return sectionLeavePiece;
  }
  return sectionContinue;
}

namespace {

// True when the data block asks to skip the equations or QiErr holds anything but success or
// termination by the model; a termination requested by the model therefore still lets pieces run.
bool evaluationStopped(const ModelArguments* a) {
  return a->did->skipEquations != 0 ||
         (*a->QiErr != qiSuccess && *a->QiErr != qiTerminatedByModel);
}

// A zero errorFlag leaves QiErr as it is; any other value replaces it.
void copyErrorFlag(const ModelArguments* a) {
  if (a->did->errorFlag != 0) *a->QiErr = a->did->errorFlag;
}

}  // namespace

// sectionLeavePiece only ends the piece, so its result is dropped; the error flag is copied even
// when the piece was skipped.
void runPiece(const Section* table, int count, int piece, const ModelArguments* a) {
  if (!evaluationStopped(a)) runSections(table, count, piece, a);
  copyErrorFlag(a);
}

// Nonzero only when the event is marked optional, start-value extrapolation is set in IUSER and
// all outputs are demanded.
int optionalEvent(const ModelArguments* a) {
  return a->did->eventOptional != 0 && a->IUSER[BS_extrapolateStartValues] != 0 &&
         *a->idemand == demandAll;
}

// One model evaluation: the head (piece 0, whose only row is constantsHead) and then pieces 1 to 6
// through equations_runPieces.
void equations_(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelArguments a = {idemand, demandDone, time, X, XD, U, DP, IP, LP,
                       F, Y, W, Z, DUSER, IUSER, strings, did, QiErr};
  // The head's section is not closed here: pieces 1 to 4 go on with it.
  did->sectionActive = 1;
  // Piece 0 runs without the evaluationStopped test that the other pieces get.
  runSections(sectionTable, sectionCount, 0, &a);
  equations_runPieces(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                      strings, did, QiErr);
  copyErrorFlag(&a);
}

// Runs pieces 1 to 6 in this fixed order; through runPiece each rechecks evaluationStopped, so an
// error code one piece copies into QiErr keeps the later pieces from running.
void equations_runPieces(int* idemand, int* demandDone, double* time, double* X, double* XD,
                         double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                         double* Z, double* DUSER, int* IUSER, char** strings, Did* did,
                         int* QiErr) {
  const ModelArguments a = {idemand, demandDone, time, X, XD, U, DP, IP, LP,
                       F, Y, W, Z, DUSER, IUSER, strings, did, QiErr};
  // Each piece tests QiErr itself; the runner only tests it once.
  if (!evaluationStopped(&a)) {
    equations_piece1(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                     strings, did, QiErr);
    equations_piece2(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                     strings, did, QiErr);
    equations_piece3(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                     strings, did, QiErr);
    equations_piece4(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                     strings, did, QiErr);
    equations_piece5(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                     strings, did, QiErr);
    equations_piece6(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                     strings, did, QiErr);
  }
  copyErrorFlag(&a);
}

// Piece 1 has a single guardC row, so it runs only while the section the head left open is still
// active.
void equations_piece1(int* idemand, int* demandDone, double* time, double* X, double* XD,
                      double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                      double* Z, double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelArguments a = {idemand, demandDone, time, X, XD, U, DP, IP, LP,
                       F, Y, W, Z, DUSER, IUSER, strings, did, QiErr};
  runPiece(sectionTable, sectionCount, 1, &a);
}

// Like piece 1: its single guardC row continues the section left open before it.
void equations_piece2(int* idemand, int* demandDone, double* time, double* X, double* XD,
                      double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                      double* Z, double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelArguments a = {idemand, demandDone, time, X, XD, U, DP, IP, LP,
                       F, Y, W, Z, DUSER, IUSER, strings, did, QiErr};
  runPiece(sectionTable, sectionCount, 2, &a);
}

void equations_piece3(int* idemand, int* demandDone, double* time, double* X, double* XD,
                      double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                      double* Z, double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelArguments a = {idemand, demandDone, time, X, XD, U, DP, IP, LP,
                       F, Y, W, Z, DUSER, IUSER, strings, did, QiErr};
  runPiece(sectionTable, sectionCount, 3, &a);
}

// Piece 4 carries the parameter bindings, nominal pressure drops, start values and first initial
// equations; its null-body rows only move the section state for the rows after them.
void equations_piece4(int* idemand, int* demandDone, double* time, double* X, double* XD,
                      double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                      double* Z, double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelArguments a = {idemand, demandDone, time, X, XD, U, DP, IP, LP,
                       F, Y, W, Z, DUSER, IUSER, strings, did, QiErr};
  runPiece(sectionTable, sectionCount, 4, &a);
}

// Piece 5 holds start-value sections of the initial problem, guardV9 rows alternating with
// guardV8H rows.
void equations_piece5(int* idemand, int* demandDone, double* time, double* X, double* XD,
                      double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                      double* Z, double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelArguments a = {idemand, demandDone, time, X, XD, U, DP, IP, LP,
                       F, Y, W, Z, DUSER, IUSER, strings, did, QiErr};
  runPiece(sectionTable, sectionCount, 5, &a);
}

// Piece 6 ends initialization and then runs the output, derivative and auxiliary sections by
// demand levels 1 to 3; guardAlways opens closingSection's section, so it runs unless an earlier
// body left the piece.
void equations_piece6(int* idemand, int* demandDone, double* time, double* X, double* XD,
                      double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                      double* Z, double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelArguments a = {idemand, demandDone, time, X, XD, U, DP, IP, LP,
                       F, Y, W, Z, DUSER, IUSER, strings, did, QiErr};
  runPiece(sectionTable, sectionCount, 6, &a);
}

}  // namespace toven
