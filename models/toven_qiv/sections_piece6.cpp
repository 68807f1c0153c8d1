// Piece 6, the frame of sections S30 to S37: the end of initialisation, the
// dynamic levels (outputs in sections_outputs.cpp; derivatives and
// auxiliaries as stretches, each in the file of its equations) and the
// closing section that runs on every call. S25 to S29 are in
// sections_extended_initialization.cpp.

#include "models/toven_qiv/final_piece.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

// The discrete variables the initial equations do not compute get the
// values the lambda = 0 section kept (aboveLevel[3], ports_m_flow_out[3]
// and hysteresis.y are computed).
SectionResult discreteFromSavedValues(const ModelArguments* a) {
  double* W = a->W;
  const double* start = modelData(a->did)->work.discreteStart;
  W[tank_tank_aboveLevel_1] = start[0];
  W[tank_tank_aboveLevel_2] = start[1];
  W[tank_tank_aboveLevel_4] = start[3];
  W[tank_tank_ports_m_flow_out_1] = start[4];
  W[tank_tank_ports_m_flow_out_2] = start[5];
  W[tank_tank_ports_m_flow_out_4] = start[7];
  return sectionContinue;
}

// The bookkeeping of the end of initialisation runs as if outside the initial
// call; a global homotopy that has not reached lambda 1 asks the evaluation
// entry for its next step.
SectionResult endOfInitialization(const ModelArguments* a) {
  Did* did = a->did;
  did->initialCall = 0;
  initializeDataNew(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                    a->DUSER, a->IUSER, a->strings, did, 2, optionalEvent(a));
  did->initialCall = 1;
  if (did->homotopyActive && did->lambda < 1) {
    if (did->errorFlag == 0) did->errorFlag = qiHomotopyStepAccepted;
    return sectionLeavePiece;
  }
  did->homotopyActive = 0;
  did->lambda = 1.0;
  return sectionContinue;
}

namespace {

SectionBody* const derivativeStretches[] = {
    derivativesMixedSystem,   derivativesMoistAirAndCondenser, derivativesTankController,
    derivativesTankWall,      derivativesWaterCircuit,         derivativesLiquidVolumes,
    derivativesChamberWallAndAir, derivativesPowerAndFan,
};

SectionBody* const auxiliaryStretches[] = {
    auxiliariesTankPortsAndCondenser,
    auxiliariesStreamMixing,
    auxiliariesChamberAndValves,
    auxiliariesLast,
};

// Differentiated if-then-else expressions whose branches must meet where
// the condition changes: a value that jumps at an event restart is a model
// error.
const char* const levelAbovePortText =
    "(if TOVEN_QIV.tank.tank.aboveLevel[3] then TOVEN_QIV.tank.tank.level else 0)";
const char* const port3BalanceText =
    "(if TOVEN_QIV.tank.tank.aboveLevel[3] then "
    "TOVEN_QIV.tank.idealPump.volume.medium.p-9763.363446899999*TOVEN_QIV.tank.tank."
    "levelAbovePort[3]+smooth(2, noEvent((if  -TOVEN_QIV.cleaningChamber.port_a.m_flow < 0 then "
    "0.17816322639246499*TOVEN_QIV.cleaningChamber.port_a.m_flow^2 else 0)))-101325.0 else (if "
    "pre(TOVEN_QIV.tank.tank.ports_m_flow_out[3]) then  -TOVEN_QIV.cleaningChamber.port_a.m_flow "
    "el...";

}  // namespace

SectionResult derivativeSection(const ModelArguments* a) {
  return runStretches(derivativeStretches, sizeof derivativeStretches / sizeof derivativeStretches[0],
                      a);
}

SectionResult auxiliarySection(const ModelArguments* a) {
  return runStretches(auxiliaryStretches, sizeof auxiliaryStretches / sizeof auxiliaryStretches[0],
                      a);
}

SectionResult closingSection(const ModelArguments* a) {
  Did* did = a->did;
  const double* W = a->W;
  FinalPieceWork* t = &modelData(did)->finalPiece;
  const int check = did->eventEvaluation != 0 && did->restartIteration > 0 && did->initialCall == 0;
  const int aboveLevel = W[tank_tank_aboveLevel_3] != 0;
  checkDerIfThenElse(check, levelAbovePortText, &t->derIfMemory[0],
                     aboveLevel ? W[tank_tank_level] : 0.0, *a->time, did->initialTime);
  const double outflowPre = modelData(did)->discretePre[0][0];
  checkDerIfThenElse(check, port3BalanceText, &t->derIfMemory[1], tankPort3Balance(W, outflowPre),
                     *a->time, did->initialTime);
  initializeDataNew(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                    a->DUSER, a->IUSER, a->strings, did, 1, optionalEvent(a));
  PopAllMarks();
  return sectionContinue;
}

}  // namespace toven
