// Piece 5's entries below its sections: the homotopy-simplified blocks, the
// initial nonlinear systems 1 to 4, and the equations that the full systems
// and their simplified forms share.
#ifndef TVX_MODELS_TOVEN_QIV_PIECE5_H
#define TVX_MODELS_TOVEN_QIV_PIECE5_H

#include "models/toven_qiv/statement_patterns.h"

namespace toven {

// --- Homotopy-simplified blocks (simplified_blocks.cpp) -----------------------
// The lambda = 0 forms of the initial systems, solved in closed form with the
// model function's arguments. They return 0; every failure is a runtime error.
int SolveSimplifiedBlock1(int* idemand, int* demandDone, double* time, double* X, double* XD,
                          double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                          double* Z, double* DUSER, int* IUSER, char** strings, Did* did,
                          int* QiErr);
int SolveSimplifiedBlock2(int* idemand, int* demandDone, double* time, double* X, double* XD,
                          double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                          double* Z, double* DUSER, int* IUSER, char** strings, Did* did,
                          int* QiErr);
int SolveSimplifiedBlock3(int* idemand, int* demandDone, double* time, double* X, double* XD,
                          double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                          double* Z, double* DUSER, int* IUSER, char** strings, Did* did,
                          int* QiErr);
int SolveSimplifiedBlock4(int* idemand, int* demandDone, double* time, double* X, double* XD,
                          double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                          double* Z, double* DUSER, int* IUSER, char** strings, Did* did,
                          int* QiErr);
int SolveSimplifiedBlock5(int* idemand, int* demandDone, double* time, double* X, double* XD,
                          double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                          double* Z, double* DUSER, int* IUSER, char** strings, Did* did,
                          int* QiErr);

// --- The air network's junctions (air_network.cpp) -------------------------------
// The stream mixings shared by system 2 and its simplified form; they keep
// their weights in the data block.
// pipe.port_b.h_outflow ("stream_alpha1"): the heat exchanger's and the
// heating register's outflows.
double pipePortBMixing(const ModelArguments* a);
// heatingRegister.massFlowRate_Out.port_a.h_outflow ("stream_alpha3"): the
// air entering the pipe and the heat exchanger's outflow.
double massFlowRateOutMixing(const ModelArguments* a);
// The source texts of the sums of their weights.
extern const char* const stream_alpha1SumText;
extern const char* const stream_alpha3SumText;

// --- Initial nonlinear systems (initial_systems.cpp) ----------------------------
// The flow law of the chamber's water pipes (pipe and pipe1), with dp_small 1.
extern const PipeFlowLaw waterPipe;

extern const NlBlockDescriptor initializationSystem1;  // cleaningChamber.pipe1.flowModel.dps_fg[1]
extern const NlBlockDescriptor initializationSystem2;  // the air network's pressures
extern const NlBlockDescriptor initializationSystem3;  // cleaningChamber.pipe.flowModel.dps_fg[1]
extern const NlBlockDescriptor initializationSystem4;  // heatingRegister.pipe.port_a.p

// The medium checks of the pump volume: its pressure is not negative and its
// temperature lies in the range of SimpleLiquidWater.
void checkPumpVolumeMedium(const ModelArguments* a);

}  // namespace toven

#endif
