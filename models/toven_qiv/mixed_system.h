// The mixed system at the start of the derivatives: simulation.nonlinear[1]
// (the loop of pump, tank level and chamber water pressure, with the run-time
// state selection) and the level flag aboveLevel[3] of tank port 3, solved in
// turn by fixed-point passes. The stretch itself is declared with the others
// in final_piece.h; these are its parts.
#ifndef TVX_MODELS_TOVEN_QIV_MIXED_SYSTEM_H
#define TVX_MODELS_TOVEN_QIV_MIXED_SYSTEM_H

#include "models/toven_qiv/final_piece.h"

namespace toven {

// simulation.nonlinear[1], system 8.
extern const NlBlockDescriptor simulationSystem1;

// At most this many fixed-point passes per evaluation.
constexpr int mixedSystemPassLimit = 13;

// The variables of the mixed system's snapshot, in code order: the selection
// matrix first (mixedSnapshotSelectionCount entries), then the loop's
// variables.
extern const int mixedSnapshotSlots[mixedSnapshotCount];
constexpr int mixedSnapshotSelectionCount = 8;

// aboveLevel[3] = level >= 0.026 or (pre(aboveLevel[3]) and level >= -0.026),
// relations 11 and 12; 0.0 or 1.0.
double tankPort3LevelFlag(const ModelArguments* a);

// The discrete part of a pass: the level flag at the loop's solution (sets
// *iterateAgain when it changes), and with shorten set (event evaluations
// after the first pass) the step back to just past the first crossing of
// relation 11 or 12 since the last pass; then the snapshot takes the point.
void mixedSystemDiscretePart(const ModelArguments* a, int shorten, int* iterateAgain);

// After the last permitted pass: whether the evaluation fails. It goes on
// with the last pass's values only while another event iteration is asked
// for, and, when that pass's solve failed, only if that iteration is certain
// to solve the system again.
int mixedSystemFailsAtPassLimit(const Did* did, int lastPassSolveFailed);

}  // namespace toven

#endif
