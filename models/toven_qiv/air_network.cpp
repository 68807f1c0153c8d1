// The two junctions of the air network (pipe, heat exchanger and heating
// register) whose mixed enthalpies both system 2 and its simplified form
// compute. Each keeps its regularisation weight in the data block.

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// The stream mixing rule of two connections entering a junction, with the
// weight kept in mix: h = (b1 h1 + b2 h2) * (1 / (b1 + b2)).
double mixTwo(StreamMixing* mix, double m1, double h1, double m2, double h2, const char* sumText) {
  const double a1 = scalarMax(-m1, 0.0);
  const double a2 = scalarMax(-m2, 0.0);
  mixingWeight(mix, a1 + a2);
  const double weights[2] = {streamWeight(mix->alpha, a1), streamWeight(mix->alpha, a2)};
  const double values[2] = {h1, h2};
  return streamMixInverse(2, weights, values, sumText);
}

Piece5Work* piece5(const ModelArguments* a) { return &modelData(a->did)->work.piece5; }

}  // namespace

const char* const stream_alpha1SumText =
    "stream_alpha1*max( -TOVEN_QIV.heatExchanger.port_b.m_flow, 0.0)+1E-10*(1.0-stream_alpha1)+"
    "stream_alpha1*max( -TOVEN_QIV.heatingRegister.port_b.m_flow, 0.0)+1E-10*(1.0-stream_alpha1)";
const char* const stream_alpha3SumText =
    "stream_alpha3*max( -TOVEN_QIV.pipe.port_a.m_flow, 0.0)+1E-10*(1.0-stream_alpha3)+"
    "stream_alpha3*max( -TOVEN_QIV.heatExchanger.port_b.m_flow, 0.0)+1E-10*(1.0-stream_alpha3)";

double pipePortBMixing(const ModelArguments* a) {
  const double* W = a->W;
  return mixTwo(&piece5(a)->stream_alpha1, W[heatExchanger_port_b_m_flow],
                W[heatExchanger_port_b_h_outflow], W[heatingRegister_port_b_m_flow],
                W[heatingRegister_port_b_h_outflow], stream_alpha1SumText);
}

double massFlowRateOutMixing(const ModelArguments* a) {
  const double* W = a->W;
  return mixTwo(&piece5(a)->stream_alpha3, W[pipe_port_a_m_flow], -1005.45,
                W[heatExchanger_port_b_m_flow], W[heatExchanger_port_b_h_outflow],
                stream_alpha3SumText);
}

}  // namespace toven
