// The sections of the equation function and the table that orders them.
// Each section is opened by a guard on the demand level, the data block's
// state words and the homotopy state; the guard's value is kept in
// sectionActive, so a section left open by one piece goes on in the next
// (guard C). Adding a section's equations means filling its function below;
// the table and the runner stay as they are.
#ifndef TVX_MODELS_TOVEN_QIV_SECTIONS_H
#define TVX_MODELS_TOVEN_QIV_SECTIONS_H

#include "models/toven_qiv/model_data.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

enum SectionGuard {
  guardC,       // goes on with the section the previous piece left open
  guardAlways,  // every call; sectionActive := 1
  guardV8,      // initial equations and re-initialisations, outside event updates
  guardV8E,     // V8 before the homotopy steps
  guardV8H,     // V8 except during a homotopy step with lambda != 0
  guardV9,      // the pass that evaluates the initial equations
  guardV9E,     // V9 before the homotopy steps and outside event updates
  guardV9X,     // the end of initialisation
  guardBP,      // after a parameter change, outside a homotopy step with lambda != 0
  guardBP2,     // after every parameter change
  guardD1,      // outputs
  guardD2,      // derivatives
  guardD3       // the remaining auxiliaries
};

// What a section asks of its piece: go on, or leave at once through the
// piece's exit (a block that failed, the end of initialisation under an
// unfinished homotopy).
enum SectionResult { sectionContinue, sectionLeavePiece };

typedef SectionResult SectionBody(const ModelArguments* a);

struct Section {
  int piece;          // 0: the head
  int number;         // S1 to S37
  SectionGuard guard;
  SectionBody* body;  // null: the guard alone (its side effects)
};

extern const Section sectionTable[];
extern const int sectionCount;

// Evaluates the guard with its side effects and stores its value in
// sectionActive; returns it.
int openSection(SectionGuard guard, const ModelArguments* a);

// The sections of one piece, in table order, without the piece's entry
// test. Returns sectionLeavePiece when a section asked to leave.
SectionResult runSections(const Section* table, int count, int piece, const ModelArguments* a);

// A whole piece: returns at once while skipEquations is set or QiErr is
// neither 0 nor -999 (terminate() lets the remaining sections run); at every
// exit a non-zero errorFlag goes into QiErr.
void runPiece(const Section* table, int count, int piece, const ModelArguments* a);

// --- S1: constants, data records and string slots (sections_constants.cpp) ----
SectionResult constantsHead(const ModelArguments* a);
SectionResult constantsPiece1(const ModelArguments* a);
SectionResult constantsPiece2(const ModelArguments* a);
SectionResult constantsPiece3(const ModelArguments* a);
SectionResult constantsPiece4(const ModelArguments* a);

// --- S2 to S13 (sections_piece4.cpp) --------------------------------------------
extern const StartValueRow startValueTable[];
extern const int startValueCount;

SectionResult parameterBindings(const ModelArguments* a);       // S2
SectionResult nominalPressureDrops(const ModelArguments* a);    // S3
SectionResult startValues(const ModelArguments* a);             // S5
SectionResult stateStartValues(const ModelArguments* a);        // S8
SectionResult saveIterationVariables(const ModelArguments* a);  // S9
SectionResult checkDiscreteChanges(const ModelArguments* a);    // S10
SectionResult copyDiscreteStarts(const ModelArguments* a);      // S11
SectionResult firstInitialEquations(const ModelArguments* a);   // S13

// --- S14 to S24 (sections_piece5.cpp) -------------------------------------------
SectionResult moistAirBoundaryStart(const ModelArguments* a);     // S14
SectionResult exhaustAirInflowStart(const ModelArguments* a);     // S15
SectionResult chamberAndWallStart(const ModelArguments* a);       // S16
SectionResult discreteStartValues(const ModelArguments* a);       // S17
SectionResult initialNonlinearSystems(const ModelArguments* a);   // S18
SectionResult tankOutputAndHeatExchanger(const ModelArguments* a);  // S20
SectionResult condenserSourceWeight(const ModelArguments* a);     // S21
SectionResult condenserHumiditySensor(const ModelArguments* a);   // S22
SectionResult condenserSensorInflow(const ModelArguments* a);     // S23
SectionResult condenserSensorTemperature(const ModelArguments* a);  // S24

// --- S25 to S29 (sections_extended_initialization.cpp), S34
// (sections_outputs.cpp), S31 to S37 (sections_piece6.cpp) ------------------------
SectionResult extendedInitialSystem1(const ModelArguments* a);    // S25
SectionResult mixingWeightSimplified(const ModelArguments* a);    // S26
SectionResult extendedInitialSystem2(const ModelArguments* a);    // S27
SectionResult condenserMixingWeight(const ModelArguments* a);     // S28
SectionResult extendedInitialSystem3(const ModelArguments* a);    // S29
SectionResult discreteFromSavedValues(const ModelArguments* a);   // S31
SectionResult endOfInitialization(const ModelArguments* a);       // S33
SectionResult outputSection(const ModelArguments* a);             // S34
SectionResult derivativeSection(const ModelArguments* a);         // S35
SectionResult auxiliarySection(const ModelArguments* a);          // S36
SectionResult closingSection(const ModelArguments* a);            // S37

// The event-optional flag handed to initializeDataNew at the end of
// initialisation and of every pass.
int optionalEvent(const ModelArguments* a);

}  // namespace toven

#endif
