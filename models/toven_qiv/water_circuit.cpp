// Piece 6, S35: simulation.nonlinear[3], the six pressures of the circuit
// that joins `pipe`, the heat exchanger's linear valve, the heating register's
// outlet, heatingRegister.pipe1 and cleaningChamber.pipe2 (which ends at
// ambient pressure), with the range checks of everything the loop computes.
// Its medium is dry air: T = h / 1005.45 + 298.15 and d = p / (R T).

#include "models/toven_qiv/final_piece.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// d(p / (R T)) / dh = -(R / cp) p / (R T)^2 for T = h / cp + 298.15.
const double RoverCp = 0.28549485678717634;

// --- The three pipes: dry air at 1.82E-05 Pa s, 0.2 m wide, level -------------

struct AirPipe {
  // The flow expression as text plus one ":der" text per argument. Each ":der" text repeats the
  // call with a 1.0 seed in the position of the argument it differentiates: dps_fg[1], rhos[1] or
  // rhos[2].
  PipeFlowCall call;  // a partial's text is null where no entry needs it
  // Must equal the length written inside the call texts: 0.5 for `pipe` and heatingRegister.pipe1,
  // 0.1 for cleaningChamber.pipe2. lawOf passes this field, not the text.
  double length;
  // Indices into W. pipeFlow and pipeFlowSlope read the pressure difference, both densities and
  // dp_small from these slots at each call.
  int dps, rhoA, rhoB, dpSmall;  // W slots of the arguments
};

// Both densities move with the iteration variables, so all three partials are present: rhos[1]
// through port a's pressure and the mixed temperature, rhos[2] through port b's pressure.
const AirPipe pipe = {
    {"massFlowRate_dp_staticHead_Unique50(TOVEN_QIV.pipe.flowModel.dps_fg[1], "
     "TOVEN_QIV.pipe.flowModel.rhos[1], TOVEN_QIV.pipe.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, "
     "0.2, 0.0, 0.031415926535897934, 2.5E-05, TOVEN_QIV.pipe.flowModel.dp_small, 4000)",
     {"massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.pipe.flowModel.dps_fg[1], "
      "TOVEN_QIV.pipe.flowModel.rhos[1], TOVEN_QIV.pipe.flowModel.rhos[2], 1.82E-05, 1.82E-05, "
      "0.5, 0.2, 0.0, 0.031415926535897934, 2.5E-05, TOVEN_QIV.pipe.flowModel.dp_small, 4000, 1.0, "
      "0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0)",
      "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.pipe.flowModel.dps_fg[1], "
      "TOVEN_QIV.pipe.flowModel.rhos[1], TOVEN_QIV.pipe.flowModel.rhos[2], 1.82E-05, 1.82E-05, "
      "0.5, 0.2, 0.0, 0.031415926535897934, 2.5E-05, TOVEN_QIV.pipe.flowModel.dp_small, 4000, 0.0, "
      "1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0)",
      "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.pipe.flowModel.dps_fg[1], "
      "TOVEN_QIV.pipe.flowModel.rhos[1], TOVEN_QIV.pipe.flowModel.rhos[2], 1.82E-05, 1.82E-05, "
      "0.5, 0.2, 0.0, 0.031415926535897934, 2.5E-05, TOVEN_QIV.pipe.flowModel.dp_small, 4000, 0.0, "
      "0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0)"}},
    0.5,
    pipe_flowModel_dps_fg_1,
    pipe_flowModel_rhos_1,
    pipe_flowModel_rhos_2,
    pipe_flowModel_dp_small,
};

// rhos[2] is at the ambient end: no entry needs its slope.
const AirPipe chamberPipe2 = {
    {"massFlowRate_dp_staticHead_Unique50(TOVEN_QIV.cleaningChamber.pipe2.flowModel.dps_fg[1], "
     "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[1], "
     "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.1, 0.2, 0.0, "
     "0.031415926535897934, 2.5E-05, TOVEN_QIV.cleaningChamber.pipe2.flowModel.dp_small, 4000)",
     {"massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.cleaningChamber.pipe2.flowModel.dps_fg[1], "
      "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[1], "
      "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.1, 0.2, 0.0, "
      "0.031415926535897934, 2.5E-05, TOVEN_QIV.cleaningChamber.pipe2.flowModel.dp_small, 4000, "
      "1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0)",
      "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.cleaningChamber.pipe2.flowModel.dps_fg[1], "
      "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[1], "
      "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.1, 0.2, 0.0, "
      "0.031415926535897934, 2.5E-05, TOVEN_QIV.cleaningChamber.pipe2.flowModel.dp_small, 4000, "
      "0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0)",
      nullptr}},
    0.1,
    cleaningChamber_pipe2_flowModel_dps_fg_1,
    cleaningChamber_pipe2_flowModel_rhos_1,
    cleaningChamber_pipe2_flowModel_rhos_2,
    cleaningChamber_pipe2_flowModel_dp_small,
};

// Every slope is needed. rhos[1] moves with port a's pressure, and rhos[2] at the register's
// outlet moves with both the outlet pressure and the enthalpy of the second mixing point.
const AirPipe registerPipe1 = {
    {"massFlowRate_dp_staticHead_Unique50(TOVEN_QIV.heatingRegister.pipe1.flowModel.dps_fg[1], "
     "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1], "
     "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, "
     "0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe1.flowModel.dp_small, 4000.0)",
     {"massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.heatingRegister.pipe1.flowModel.dps_fg[1], "
      "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1], "
      "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, "
      "0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe1.flowModel.dp_small, 4000.0, "
      "1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)",
      "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.heatingRegister.pipe1.flowModel.dps_fg[1], "
      "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1], "
      "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, "
      "0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe1.flowModel.dp_small, 4000.0, "
      "0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)",
      "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.heatingRegister.pipe1.flowModel.dps_fg[1], "
      "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1], "
      "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, "
      "0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe1.flowModel.dp_small, 4000.0, "
      "0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)"}},
    0.5,
    heatingRegister_pipe1_flowModel_dps_fg_1,
    heatingRegister_pipe1_flowModel_rhos_1,
    heatingRegister_pipe1_flowModel_rhos_2,
    heatingRegister_pipe1_flowModel_dp_small,
};

// The flow law with the dp_small the pipe's parameters give it.
PipeFlowLaw lawOf(const AirPipe& p, const double* W) {
  // Same constants as the call texts, but the length comes from the pipe and dp_small is read from
  // W when the law is built, so a changed W[dpSmall] takes effect on the next call.
  return {1.82e-05, 1.82e-05, p.length, 0.2, 0.0, 0.031415926535897934, 2.5e-05, W[p.dpSmall], 4000.0};
}

// The mass flow for the current contents of W. The caller must first store dps_fg[1] and both
// densities in their slots.
double pipeFlow(const AirPipe& p, const double* W) {
  return toven::pipeFlow(lawOf(p, W), p.call, W[p.dps], W[p.rhoA], W[p.rhoB]);
}

// One slope of the flow, chosen by `along`. pipeFlowSlopes calls this once per argument that has a
// ":der" text.
double pipeFlowSlope(const AirPipe& p, PipeFlowArgument along, const double* W) {
  return pipeFlowPartial(lawOf(p, W), p.call, W[p.dps], W[p.rhoA], W[p.rhoB], along);
}

// --- The two mixing points ----------------------------------------------------------

// The outflows of the heat exchanger and the heating register into `pipe`.
const char* const mixing1SumText =
    "stream_alpha1*max( -TOVEN_QIV.heatExchanger.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha1)+stream_alpha1*max( -TOVEN_QIV.heatingRegister.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha1)";
// The squared sum of the two weights, as text. mixedEnthalpyGradient passes it to invGuarded
// alongside the squared denominator.
const char* const mixing1SumSquaredText =
    "(stream_alpha1*max( -TOVEN_QIV.heatExchanger.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha1)+stream_alpha1*max( -TOVEN_QIV.heatingRegister.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha1))^2";
// The outflows of `pipe` and of the heat exchanger into the register's outlet.
const char* const mixing3SumText =
    "stream_alpha3*max( -TOVEN_QIV.pipe.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha3)+stream_alpha3*max( -TOVEN_QIV.heatExchanger.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha3)";
// The squared weight sum of the second mixing point, used the same way as mixing1SumSquaredText.
const char* const mixing3SumSquaredText =
    "(stream_alpha3*max( -TOVEN_QIV.pipe.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha3)+stream_alpha3*max( -TOVEN_QIV.heatExchanger.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha3))^2";

// The enthalpy mixed from two outflows o1, o2 that carry h1, h2.
double mixedEnthalpy(double o1, double h1, double o2, double h2, const char* sumText) {
  // One alpha for both weights, taken from the total outflow. When both outflows vanish, each
  // weight falls back to the 1E-10 term of the sum text and the division stays defined.
  const double alpha = streamAlpha(o1 + o2);
  // If alpha is 1, each weight is its outflow. For example o1 = 0.2, h1 = 3000 and o2 = 0.1, h2 =
  // 6000 mix to (600 + 600) / 0.3 = 4000 J/kg.
  const double weights[2] = {streamWeight(alpha, o1), streamWeight(alpha, o2)};
  const double values[2] = {h1, h2};
  // The weighted mean of the two enthalpies. sumText names the weight sum that is divided by.
  return streamMixInverse(2, weights, values, sumText);
}

// --- The loop ---------------------------------------------------------------------------

constexpr int circuitSize = 6;

// The iteration variables in the order of x.
enum CircuitPressure {
  // The enumerator's value is its index in x and its column in the Jacobian. circuitNames,
  // circuitVariables, circuitNominals and circuitPattern all follow this order.
  xPipeB,           // pipe.port_b.p
  xRegisterPipe1A,  // heatingRegister.pipe1.port_a.p
  xValveA,          // heatExchanger.valveLinear.port_a.p
  xValveB,          // heatExchanger.valveLinear.port_b.p
  xPipeA,           // pipe.port_a.p
  xRegisterOutA     // heatingRegister.massFlowRate_Out.port_a.p
};

// Parallel to CircuitPressure. The six entries must stay in enum order.
const char* const circuitNames[circuitSize] = {
    "TOVEN_QIV.pipe.port_b.p",
    "TOVEN_QIV.heatingRegister.pipe1.port_a.p",
    "TOVEN_QIV.heatExchanger.valveLinear.port_a.p",
    "TOVEN_QIV.heatExchanger.valveLinear.port_b.p",
    "TOVEN_QIV.pipe.port_a.p",
    "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p",
};
// Every pressure has the same nominal, 100000, close to the 101325 Pa ambient end of
// cleaningChamber.pipe2.
const double circuitNominals[circuitSize] = {100000.0, 100000.0, 100000.0,
                                             100000.0, 100000.0, 100000.0};
// All six unknowns live in W. The residual and the Jacobian read the pressures from there, not
// from a separate x array.
const NlSlot circuitVariables[circuitSize] = {
    {nlArrayW, pipe_port_b_p},
    {nlArrayW, heatingRegister_pipe1_port_a_p},
    {nlArrayW, heatExchanger_valveLinear_port_a_p},
    {nlArrayW, heatExchanger_valveLinear_port_b_p},
    {nlArrayW, pipe_port_a_p},
    {nlArrayW, heatingRegister_massFlowRate_Out_port_a_p},
};
// Sized by circuitSize like the other per-variable tables.
const int circuitSavedSlots[circuitSize] = {7, 8, 9, 10, 11, 12};
// Every slot listed here is read by circuitResidual and never written by it: fixed temperatures
// and enthalpies, two medium pressures from X, one density and both valve openings.
const NlSlot circuitBlend[10] = {
    {nlArrayW, cleaningChamber_pipe2_flowModel_rhos_2},
    {nlArrayX, heatExchanger_pipe_mediums_1_p},
    {nlArrayW, heatExchanger_port_b_h_outflow},
    {nlArrayW, heatingRegister_pipe1_flowModel_states_1_T},
    {nlArrayX, heatingRegister_pipe4_mediums_1_p},
    {nlArrayW, heatingRegister_port_b_h_outflow},
    {nlArrayW, pipe_flowModel_states_2_T},
    {nlArrayW, pipe_port_a_h_outflow},
    {nlArrayU, u_heating_register},
    {nlArrayU, u_valve},
};

// Computes from the six pressures in W every intermediate flow, enthalpy, temperature and density,
// stores them in W, and fills r. The order matters: each mixing point needs the flows computed
// above it, and circuitJacobian later reuses the stored values.
void circuitResidual(NlEvaluation* e, double* r) {
  const ModelArguments* a = e->args;
  const double* U = a->U;
  const double* X = a->X;
  double* W = a->W;
  // The two valves.
  W[heatExchanger_valveLinear_dp] =
      W[heatExchanger_valveLinear_port_a_p] - W[heatExchanger_valveLinear_port_b_p];
  // The flow is negative where port a is above port b and the valve is open. For example, u = 1
  // and dp = 1000 Pa give -5.648e-5 kg/s, which a1 then turns into an outflow of 5.648e-5.
  W[heatExchanger_port_b_m_flow] =
      U[u_valve] * -5.648333333333334e-08 * W[heatExchanger_valveLinear_dp];
  // Outlet pressure minus `pipe`'s port a pressure. Both are iteration variables, so this flow
  // moves with xRegisterOutA and xPipeA.
  W[heatingRegister_valveLinear_dp] =
      W[heatingRegister_massFlowRate_Out_port_a_p] - W[pipe_port_a_p];
  // Same linear law as the exchanger's valve, scaled by the register's opening.
  W[heatingRegister_port_b_m_flow] =
      U[u_heating_register] * -0.00054 * W[heatingRegister_valveLinear_dp];
  // Into `pipe` and on to cleaningChamber.pipe2.
  const double a1 = scalarMax(-W[heatExchanger_port_b_m_flow], 0.0);
  // Only flow leaving through port_b counts toward the mixture; inflow is clipped to 0.
  const double b1 = scalarMax(-W[heatingRegister_port_b_m_flow], 0.0);
  // Stored because the temperature below, both densities that follow, and circuitJacobian all read
  // it.
  W[pipe_port_b_h_outflow] = mixedEnthalpy(a1, W[heatExchanger_port_b_h_outflow], b1,
                                           W[heatingRegister_port_b_h_outflow], mixing1SumText);
  // With T = h / 1005.45 + 298.15, h = 10054.5 J/kg gives 308.15 K.
  W[cleaningChamber_pipe2_flowModel_states_1_T] = simpleAirTemperature(W[pipe_port_b_h_outflow]);
  // Ideal-gas density at `pipe`'s port b pressure with the mixed temperature. At 101325 Pa and
  // 298.15 K this is about 1.184 kg/m3.
  W[cleaningChamber_pipe2_flowModel_rhos_1] =
      invGuarded(simpleAirR * W[cleaningChamber_pipe2_flowModel_states_1_T],
                 "287.0508037566665*TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[1].T") *
      W[pipe_port_b_p];
  // states[2].T is an input here, so this density moves only with pipe.port_b.p. The Jacobian
  // therefore gives densityGradient no enthalpy gradient for it.
  W[pipe_flowModel_rhos_2] = invGuarded(simpleAirR * W[pipe_flowModel_states_2_T],
                                        "287.0508037566665*TOVEN_QIV.pipe.flowModel.states[2].T") *
                             W[pipe_port_b_p];
  // `pipe`'s port a state takes the mixed temperature of port b. Its rhos[1] below thus combines
  // port a's pressure with that temperature.
  W[pipe_flowModel_states_1_T] = W[cleaningChamber_pipe2_flowModel_states_1_T];
  // Depends on both xPipeA and, through the mixed enthalpy, on the valve pressures. This is why
  // dRhoA in the Jacobian gets dPipeBh.
  W[pipe_flowModel_rhos_1] = invGuarded(simpleAirR * W[pipe_flowModel_states_1_T],
                                        "287.0508037566665*TOVEN_QIV.pipe.flowModel.states[1].T") *
                             W[pipe_port_a_p];
  // The two factors here and on the next line multiply to 1.0, so the pair yields dps_fg[1] = p_a
  // - p_b. For example, p_a = 101400 and p_b = 101350 give 50.
  W[265] = (W[pipe_port_b_p] - W[pipe_port_a_p]) * 0.031415926535897934;
  W[pipe_flowModel_dps_fg_1] = W[265] * -31.830988618379067;
  // Likewise, cleaningChamber.pipe2's difference comes out as p_b - 101325. For example, p_b =
  // 101350 gives 25.
  W[779] = (101325.0 - W[pipe_port_b_p]) * 0.031415926535897934;
  W[cleaningChamber_pipe2_flowModel_dps_fg_1] = W[779] * -31.830988618379067;
  // Must come before the second mixing point, which uses this flow's outflow a3.
  W[pipe_port_a_m_flow] = pipeFlow(pipe, W);
  // Into the heating register's outlet and through heatingRegister.pipe1.
  const double a3 = scalarMax(-W[pipe_port_a_m_flow], 0.0);
  // Mixes `pipe`'s outflow at port a with the exchanger's outflow a1 from the first mixing point.
  W[heatingRegister_massFlowRate_Out_port_a_h_outflow] = mixedEnthalpy(
      a3, W[pipe_port_a_h_outflow], a1, W[heatExchanger_port_b_h_outflow], mixing3SumText);
  // Temperature of the register's outlet state, taken from the enthalpy just mixed.
  W[heatingRegister_pipe1_flowModel_states_2_T] =
      simpleAirTemperature(W[heatingRegister_massFlowRate_Out_port_a_h_outflow]);
  // Depends on the outlet pressure and, through the mixed enthalpy, on every pressure that feeds
  // a3 and a1.
  W[heatingRegister_pipe1_flowModel_rhos_2] =
      invGuarded(simpleAirR * W[heatingRegister_pipe1_flowModel_states_2_T],
                 "287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[2].T") *
      W[heatingRegister_massFlowRate_Out_port_a_p];
  // states[1].T is an input, so this density moves with the pipe's port a pressure only.
  W[heatingRegister_pipe1_flowModel_rhos_1] =
      invGuarded(simpleAirR * W[heatingRegister_pipe1_flowModel_states_1_T],
                 "287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[1].T") *
      W[heatingRegister_pipe1_port_a_p];
  // The frictional pressure differences of the pipes on both sides of the valves.
  W[1757] = (W[heatingRegister_pipe1_port_a_p] - X[heatingRegister_pipe4_mediums_1_p]) *
            0.07068583470577035;
  // The factors again multiply to 1.0, leaving X[heatingRegister_pipe4_mediums_1_p] minus the
  // register pipe's port a pressure.
  W[1773] = W[1757] * -14.14710605261292;
  // Gives, with the next line, X[heatExchanger_pipe_mediums_1_p] minus the valve's port a
  // pressure.
  W[1423] = (W[heatExchanger_valveLinear_port_a_p] - X[heatExchanger_pipe_mediums_1_p]) *
            0.0005490511215196425;
  W[1439] = W[1423] * -1821.3240275918909;
  // Gives, with the next line, the valve's port b pressure minus `pipe`'s port a pressure.
  W[1323] = (W[pipe_port_a_p] - W[heatExchanger_valveLinear_port_b_p]) * 0.0005490511215196425;
  W[1333] = W[1323] * -1821.3240275918909;
  // Gives, with the next line, dps_fg[1] = port a pressure minus outlet pressure for
  // heatingRegister.pipe1.
  W[1650] = (W[heatingRegister_massFlowRate_Out_port_a_p] - W[heatingRegister_pipe1_port_a_p]) *
            0.031415926535897934;
  // Must be stored before pipeFlow(registerPipe1, W) reads it through the dps slot.
  W[heatingRegister_pipe1_flowModel_dps_fg_1] = W[1650] * -31.830988618379067;
  // Not stored in W. circuitJacobian recomputes its slopes from the stored arguments instead.
  const double m2 = pipeFlow(chamberPipe2, W);
  // Reads rhos[1], rhos[2] and dps_fg[1] of the register pipe, all set above.
  const double m1 = pipeFlow(registerPipe1, W);

  r[0] = W[pipe_port_a_m_flow] - m2;  // the two pipes carry the same flow
  // With the valve flow substituted, the coefficient 2950.72 times -5.648e-8 folds into u times
  // -1.6667e-4 in the Jacobian's row 1.
  r[1] = W[1333] + W[heatExchanger_port_b_m_flow] * 2950.722927117143;
  // Half the coefficient of r[1]: 1475.36 times -5.648e-8 gives u times -8.333e-5 per pascal of
  // valve drop.
  r[2] = W[1439] + W[heatExchanger_port_b_m_flow] * 1475.3614635585716;
  // The register valve's port_b flow plus the flow through heatingRegister.pipe1.
  r[3] = W[heatingRegister_port_b_m_flow] + m1;
  // 925.93 times -0.00054 is -0.5, hence the +/-0.5 times the opening in the Jacobian's row 4.
  r[4] = W[1773] + W[heatingRegister_port_b_m_flow] * 925.925925925926;
  // The mass balance of the junction.
  r[5] = W[heatExchanger_port_b_m_flow] + W[heatingRegister_port_b_m_flow] + W[pipe_port_a_m_flow];
}

// --- Its Jacobian by the chain rule ---------------------------------------------------
// Each torn quantity q gets its gradient dq[j] = dq / dx[j].

typedef double Gradient[circuitSize];

// Accumulates into out, so out must already hold zeros or an earlier term.
void addScaled(Gradient out, double s, const Gradient g) {
  for (int j = 0; j < circuitSize; ++j) out[j] += s * g[j];
}

// max(-m, 0.0): its slope in m is -1.0 where -m > 0, else 0.
void outflowGradient(double m, const Gradient dm, Gradient out) {
  // At m exactly 0 the slope is taken as 0, matching the clipped side.
  for (int j = 0; j < circuitSize; ++j) out[j] = -m > 0 ? -dm[j] : 0.0;
}

// The mixed enthalpy num / den of two outflows (mixedEnthalpy):
// dnum * inv(den) - num * dden * inv(den^2), the weights moving with the
// outflows and with the regularisation step of their sum.
void mixedEnthalpyGradient(double o1, const Gradient do1, double h1, double o2, const Gradient do2,
                           double h2, const char* sumText, const char* sumSquaredText,
                           Gradient out) {
  // The gradient is taken with the same alpha the residual used, so it fits only if o1 and o2
  // equal that evaluation's outflows.
  const double alpha = streamAlpha(o1 + o2);
  // The slope of alpha in the total outflow. dAlpha below chains it through both outflow
  // gradients.
  const double alphaSlope = streamAlphaSlope(o1 + o2);
  // The sum texts spell each weight as alpha*o + 1E-10*(1-alpha). Its derivative is dAlpha*(o -
  // 1E-10) + alpha*do, used in the loop.
  const double w1 = streamWeight(alpha, o1), w2 = streamWeight(alpha, o2);
  const double num = w1 * h1 + w2 * h2;
  // Both inverses are guarded with their own text. A zero weight sum therefore reaches
  // invGuarded's handling rather than a raw division.
  const double inverseDen = invGuarded(w1 + w2, sumText);
  const double inverseDenSquared = invGuarded((w1 + w2) * (w1 + w2), sumSquaredText);
  for (int j = 0; j < circuitSize; ++j) {
    const double dAlpha = alphaSlope * (do1[j] + do2[j]);
    const double dw1 = dAlpha * (o1 - 1e-10) + alpha * do1[j];
    const double dw2 = dAlpha * (o2 - 1e-10) + alpha * do2[j];
    // The quotient rule for num / den, with inv(den^2) guarded separately.
    out[j] = (dw1 * h1 + dw2 * h2) * inverseDen - num * (dw1 + dw2) * inverseDenSquared;
  }
}

// A density p inv(R T) whose p is the iteration variable xp: with respect
// to p its slope is inv(R T); where T = h / cp + 298.15 follows a mixed
// enthalpy (dh, else null), through h -(R / cp) p inv((R T)^2).
void densityGradient(double p, int xp, double T, const char* RTText, const char* squaredText,
                     const Gradient dh, Gradient out) {
  // Only the pressure in the numerator enters directly. The other five columns stay 0 unless the
  // enthalpy term adds to them.
  for (int j = 0; j < circuitSize; ++j) out[j] = 0.0;
  // The slope in p is inv(R T).
  out[xp] = invGuarded(simpleAirR * T, RTText);
  if (dh)
    addScaled(out, -RoverCp * p * invGuarded(simpleAirR * T * (simpleAirR * T), squaredText), dh);
}

// The slopes of a pipe's flow in its three arguments (":der" with each
// seed; 0 for an argument that no entry needs).
struct PipeSlopes {
  // A slope left at 0 drops that argument's gradient out of pipeFlowGradient.
  double dps, rhoA, rhoB;
};

// Evaluates the ":der" calls at the arguments currently in W, as circuitResidual left them.
PipeSlopes pipeFlowSlopes(const AirPipe& p, const double* W) {
  PipeSlopes s;
  s.dps = pipeFlowSlope(p, alongDp, W);
  s.rhoA = pipeFlowSlope(p, alongRhoA, W);
  // cleaningChamber.pipe2 has no text for rhos[2], so its slope is 0 and the constant density adds
  // nothing.
  s.rhoB = p.call.partial[alongRhoB] ? pipeFlowSlope(p, alongRhoB, W) : 0.0;
  return s;
}

// d m_flow from the gradients of the flow's arguments.
void pipeFlowGradient(const PipeSlopes& s, const Gradient dDps, const Gradient dRhoA,
                      const Gradient dRhoB, Gradient out) {
  // The chain rule for m(dps, rhoA, rhoB).
  for (int j = 0; j < circuitSize; ++j)
    out[j] = s.dps * dDps[j] + s.rhoA * dRhoA[j] + s.rhoB * dRhoB[j];
}

// The structurally non-zero entries, row by row.
const int circuitPattern[circuitSize][circuitSize + 1] = {
    // count, then the columns
    {5, xPipeB, xValveA, xValveB, xPipeA, xRegisterOutA},
    {3, xValveA, xValveB, xPipeA},
    {2, xValveA, xValveB},
    {6, xPipeB, xRegisterPipe1A, xValveA, xValveB, xPipeA, xRegisterOutA},
    {3, xRegisterPipe1A, xPipeA, xRegisterOutA},
    {5, xPipeB, xValveA, xValveB, xPipeA, xRegisterOutA},
};

// Reads the flows, enthalpies and temperatures that circuitResidual stored in W. It only matches
// the residual if that call ran last at the same pressures.
void circuitJacobian(NlEvaluation* e, double* J) {
  const ModelArguments* a = e->args;
  const double* U = a->U;
  const double* W = a->W;
  // rows[i][j] holds dr[i]/dx[j]. The zero start lets addScaled accumulate into it.
  Gradient rows[circuitSize] = {};

  // Rows 1, 2 and 4 have closed forms in the valve openings.
  rows[1][xValveA] = U[u_valve] * -0.00016666666666666666;
  rows[1][xValveB] = U[u_valve] * 0.00016666666666666666 + 1.0;
  rows[1][xPipeA] = -1.0;
  // The -1 comes from W[1439] = X - p_vA. The opening's term is half of row 1's.
  rows[2][xValveA] = -(U[u_valve] * 8.333333333333333e-05) - 1.0;
  rows[2][xValveB] = U[u_valve] * 8.333333333333333e-05;
  // W[1773] = X - p_reg1A; the 925.93 times 0.00054 product gives the +/-0.5.
  rows[4][xRegisterPipe1A] = -1.0;
  rows[4][xPipeA] = U[u_heating_register] * 0.5;
  rows[4][xRegisterOutA] = U[u_heating_register] * -0.5;

  // The valve flows.
  Gradient dExchangerFlow = {}, dRegisterFlow = {};
  // The slopes of u times -5.648e-8 times (p_vA - p_vB).
  dExchangerFlow[xValveA] = U[u_valve] * -5.648333333333334e-08;
  dExchangerFlow[xValveB] = -dExchangerFlow[xValveA];
  // The register flow is u times -0.00054 times (p_out - p_pipeA).
  dRegisterFlow[xRegisterOutA] = U[u_heating_register] * -0.00054;
  dRegisterFlow[xPipeA] = -dRegisterFlow[xRegisterOutA];

  // pipe.port_b.h_outflow from the first mixing point.
  const double a1 = scalarMax(-W[heatExchanger_port_b_m_flow], 0.0);
  const double b1 = scalarMax(-W[heatingRegister_port_b_m_flow], 0.0);
  Gradient da1, db1, dPipeBh;
  // da1 is also needed at the second mixing point.
  outflowGradient(W[heatExchanger_port_b_m_flow], dExchangerFlow, da1);
  outflowGradient(W[heatingRegister_port_b_m_flow], dRegisterFlow, db1);
  // dPipeBh feeds `pipe`'s rhos[1] and cleaningChamber.pipe2's rhos[1].
  mixedEnthalpyGradient(a1, da1, W[heatExchanger_port_b_h_outflow], b1, db1,
                        W[heatingRegister_port_b_h_outflow], mixing1SumText, mixing1SumSquaredText,
                        dPipeBh);

  // Gradient of cleaningChamber.pipe2's rhos[2], which no pressure moves.
  const Gradient constant = {};

  // pipe.port_a.m_flow through `pipe`: dps_fg[1] = p_a - p_b, rhos[1] at
  // port a with the mixed temperature, rhos[2] at port b.
  Gradient dPipeFlow;
  {
    Gradient dDps = {}, dRhoA, dRhoB;
    // dps_fg[1] = p_a - p_b, so -1 in xPipeB and +1 in xPipeA.
    dDps[xPipeB] = -1.0;
    dDps[xPipeA] = 1.0;
    // `pipe`'s rhos[1] uses port a's pressure with the temperature mixed at port b, hence the
    // enthalpy gradient dPipeBh.
    densityGradient(W[pipe_port_a_p], xPipeA, W[pipe_flowModel_states_1_T],
                    "287.0508037566665*TOVEN_QIV.pipe.flowModel.states[1].T",
                    "(287.0508037566665*TOVEN_QIV.pipe.flowModel.states[1].T)^2", dPipeBh, dRhoA);
    // No squared text or enthalpy gradient, because states[2].T is fixed.
    densityGradient(W[pipe_port_b_p], xPipeB, W[pipe_flowModel_states_2_T],
                    "287.0508037566665*TOVEN_QIV.pipe.flowModel.states[2].T", nullptr, nullptr,
                    dRhoB);
    // dPipeFlow also gives the outflow a3 below and rows 0 and 5.
    pipeFlowGradient(pipeFlowSlopes(pipe, W), dDps, dRhoA, dRhoB, dPipeFlow);
  }

  // cleaningChamber.pipe2 from pipe.port_b (rhos[1], with the mixed
  // temperature) to ambient: dps_fg[1] = p - 101325. Its term in the mixed
  // enthalpy is one guarded division.
  Gradient dChamberFlow;
  {
    // slopes.rhoA is needed twice: in pipeFlowGradient and in the enthalpy term added below.
    const PipeSlopes slopes = pipeFlowSlopes(chamberPipe2, W);
    const double T = W[cleaningChamber_pipe2_flowModel_states_1_T];
    Gradient dDps = {}, dRhoA;
    // dps_fg[1] = p_b - 101325, so only xPipeB has slope 1.
    dDps[xPipeB] = 1.0;
    // Only the pressure part here. The temperature part is added separately below.
    densityGradient(W[pipe_port_b_p], xPipeB, T,
                    "287.0508037566665*TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[1].T",
                    nullptr, nullptr, dRhoA);
    // rhoB's slope is already 0 for this pipe, so the zero gradient adds nothing.
    pipeFlowGradient(slopes, dDps, dRhoA, constant, dChamberFlow);
    // The term densityGradient would add with dh. The slope of m in rhos[1] times -(R / cp) p_b /
    // (R T)^2 is formed as one guarded division and scaled onto dPipeBh.
    addScaled(
        dChamberFlow,
        -divGuarded(W[pipe_port_b_p] * RoverCp * slopes.rhoA,
                    "0.28549485678717634*(TOVEN_QIV.pipe.port_b.p*massFlowRate_dp_staticHead_"
                    "Unique50:der(TOVEN_QIV.cleaningChamber.pipe2.flowModel.dps_fg[1], "
                    "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[1], "
                    "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.1, "
                    "0.2, 0.0, 0.031415926535897934, 2.5E-05, "
                    "TOVEN_QIV.cleaningChamber.pipe2.flowModel.dp_small, 4000, 0.0, 1.0, 0.0, 0.0, "
                    "0.0, 0.0, 0.0...",
                    simpleAirR * T * (simpleAirR * T),
                    "(287.0508037566665*TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[1].T)^2"),
        dPipeBh);
  }

  // heatingRegister.massFlowRate_Out.port_a.h_outflow from the second mixing point.
  const double a3 = scalarMax(-W[pipe_port_a_m_flow], 0.0);
  // a3 is the outflow of `pipe` at port a, as in the residual.
  Gradient da3, dOutletH;
  // a3's gradient follows `pipe`'s flow, so it carries all five columns of dPipeFlow.
  outflowGradient(W[pipe_port_a_m_flow], dPipeFlow, da3);
  // Reuses a1 and da1 from the first mixing point, as the residual does.
  mixedEnthalpyGradient(a3, da3, W[pipe_port_a_h_outflow], a1, da1,
                        W[heatExchanger_port_b_h_outflow], mixing3SumText, mixing3SumSquaredText,
                        dOutletH);

  // heatingRegister.pipe1 from its port a (rhos[1]) to the register's
  // outlet (rhos[2], with the mixed temperature): dps_fg[1] = p_a - p_out.
  Gradient dRegisterPipeFlow;
  {
    Gradient dDps = {}, dRhoA, dRhoB;
    // dps_fg[1] = p_a - p_out, so +1 in xRegisterPipe1A and -1 in xRegisterOutA.
    dDps[xRegisterPipe1A] = 1.0;
    dDps[xRegisterOutA] = -1.0;
    // Fixed states[1].T, so only the port a pressure column is set.
    densityGradient(W[heatingRegister_pipe1_port_a_p], xRegisterPipe1A,
                    W[heatingRegister_pipe1_flowModel_states_1_T],
                    "287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[1].T",
                    nullptr, nullptr, dRhoA);
    // The outlet density moves with its pressure and, through the mixed enthalpy, with dOutletH.
    densityGradient(W[heatingRegister_massFlowRate_Out_port_a_p], xRegisterOutA,
                    W[heatingRegister_pipe1_flowModel_states_2_T],
                    "287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[2].T",
                    "(287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[2].T)^2",
                    dOutletH, dRhoB);
    // This is the only flow whose gradient reaches xRegisterPipe1A, matching row 3's six columns.
    pipeFlowGradient(pipeFlowSlopes(registerPipe1, W), dDps, dRhoA, dRhoB, dRegisterPipeFlow);
  }

  // r[0] = pipe flow - chamber pipe flow; r[3] = register flow + register
  // pipe flow; r[5] = the junction's three flows.
  addScaled(rows[0], 1.0, dPipeFlow);
  // Subtracting the chamber pipe's gradient mirrors r[0] = pipe flow - m2.
  addScaled(rows[0], -1.0, dChamberFlow);
  // Row 3 sums the register valve's flow gradient and the register pipe's flow gradient.
  addScaled(rows[3], 1.0, dRegisterFlow);
  addScaled(rows[3], 1.0, dRegisterPipeFlow);
  // Row 5 adds all three flow gradients of the junction.
  addScaled(rows[5], 1.0, dExchangerFlow);
  addScaled(rows[5], 1.0, dRegisterFlow);
  addScaled(rows[5], 1.0, dPipeFlow);

  // Only the pattern's columns are copied. Entries of J outside the pattern are left as the caller
  // set them.
  for (int i = 0; i < circuitSize; ++i)
    for (int k = 1; k <= circuitPattern[i][0]; ++k) {
      const int j = circuitPattern[i][k];
      // J is column-major. For example, row 1 and column xValveB (3) go to index 1 + 6 * 3 = 19.
      J[i + circuitSize * j] = rows[i][j];
    }
}

// After the loop: the pressures as one group, then each other quantity.
const RangeCheckRow circuitChecks[] = {
    {"TOVEN_QIV.pipe.port_b.p", pipe_port_b_p, &boundsPressure},
    {"TOVEN_QIV.heatingRegister.pipe1.port_a.p", heatingRegister_pipe1_port_a_p, &boundsPressure},
    {"TOVEN_QIV.heatExchanger.valveLinear.port_a.p", heatExchanger_valveLinear_port_a_p,
     &boundsPressure},
    {"TOVEN_QIV.heatExchanger.valveLinear.port_b.p", heatExchanger_valveLinear_port_b_p,
     &boundsPressure},
    {"TOVEN_QIV.pipe.port_a.p", pipe_port_a_p, &boundsPressure},
    {"TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p",
     heatingRegister_massFlowRate_Out_port_a_p, &boundsPressure},
    {"TOVEN_QIV.heatExchanger.port_b.m_flow", heatExchanger_port_b_m_flow, &boundsMassFlow},
    {"TOVEN_QIV.heatingRegister.port_b.m_flow", heatingRegister_port_b_m_flow, &boundsMassFlow},
    {"TOVEN_QIV.pipe.port_b.h_outflow", pipe_port_b_h_outflow, &boundsSpecificEnthalpy},
    {"TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[1].T",
     cleaningChamber_pipe2_flowModel_states_1_T, &boundsSimpleMediumT},
    {"TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[1]", cleaningChamber_pipe2_flowModel_rhos_1,
     &boundsDensity},
    {"TOVEN_QIV.pipe.flowModel.rhos[2]", pipe_flowModel_rhos_2, &boundsDensity},
    {"TOVEN_QIV.pipe.flowModel.states[1].T", pipe_flowModel_states_1_T, &boundsSimpleMediumT},
    {"TOVEN_QIV.pipe.flowModel.rhos[1]", pipe_flowModel_rhos_1, &boundsDensity},
    {"TOVEN_QIV.pipe.port_a.m_flow", pipe_port_a_m_flow, &boundsMassFlow},
    {"TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.h_outflow",
     heatingRegister_massFlowRate_Out_port_a_h_outflow, &boundsSpecificEnthalpy},
    {"TOVEN_QIV.heatingRegister.pipe1.flowModel.states[2].T",
     heatingRegister_pipe1_flowModel_states_2_T, &boundsSimpleMediumT},
    {"TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2]", heatingRegister_pipe1_flowModel_rhos_2,
     &boundsDensity},
    {"TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1]", heatingRegister_pipe1_flowModel_rhos_1,
     &boundsDensity},
};

}  // namespace

// Ties the six pressures, their tables and the residual and Jacobian hooks into one block. n sizes
// x, r and the 6 by 6 J.
const NlBlockDescriptor waterCircuitBlock = {
    .systemNumber = 10,
    .tag = "Tag: simulation.nonlinear[3]",
    .kind = nlBlockSimulation,
    .n = circuitSize,
    .names = circuitNames,
    .nominals = circuitNominals,
    .variables = circuitVariables,
    .start = nullptr,
    .savedSlots = circuitSavedSlots,
    .blend = circuitBlend,
    .blendCount = sizeof circuitBlend / sizeof circuitBlend[0],
    .residual = circuitResidual,
    .jacobian = circuitJacobian,
    .simplified = nullptr,
    .model = &nonlinearSystems,
};

// Solves the loop, then checks the ranges of everything it stored in W.
SectionResult derivativesWaterCircuit(const ModelArguments* a) {
  // On sectionLeavePiece the range checks are skipped and the result is passed straight back.
  if (solveBlock(&waterCircuitBlock, &modelData(a->did)->blocks.simulation3, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  // Runs on W as the solve left it. The order of circuitChecks follows the order in which
  // circuitResidual computes the values.
  checkRanges(a->W, circuitChecks, sizeof circuitChecks / sizeof circuitChecks[0]);
  // Only reached after the block returns something other than sectionLeavePiece.
  return sectionContinue;
}

}  // namespace toven
