// S18: the initial equations of the water and air circuits with the
// nonlinear systems 1 to 4 ("Tag: initialization.nonlinear[1..4]"). Each
// system is a residual, a Jacobian and a descriptor for the block engine; at
// lambda = 0 the engine runs the system's simplified block instead.

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/sections.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

// The numbers must stay equal, in the same order, to the WATER_PIPE text. The value computed here
// and the call text reported in messages describe the same call.
const PipeFlowLaw waterPipe = {0.001, 0.001, 0.1, 0.2, 0.0, 0.031415926535897934, 2.5e-05,
                               1.0, 4000.0};

namespace {

// Lets each blend read as homotopy(actual, simplified), as the equation texts write it; the
// evaluation's did decides the mix.
double hom(const ModelArguments* a, double actual, double simplified) {
  return homotopyOperator(actual, simplified, a->did);
}

// The per-block stores that nlBlockSolve keeps between calls for systems 1 to 4.
Piece5Work* piece5(const ModelArguments* a) { return &modelData(a->did)->work.piece5; }

// --- The pipes' flow laws ------------------------------------------------------
// Every pipe here (waterPipe as well) has the diameter 0.2, the cross section 0.031415926535897934,
// the roughness 2.5e-05, no static head, dp_small 1 and the turbulent Reynolds
// number 4000; they differ in medium and length.
constexpr PipeFlowLaw shortAirPipe = {1.82e-05, 1.82e-05, 0.1, 0.2, 0.0, 0.031415926535897934,
                                      2.5e-05, 1.0, 4000.0};
// airPipe differs from shortAirPipe only in the third value, 0.5 against 0.1, as do AIR_PIPE and
// SHORT_AIR_PIPE below.
constexpr PipeFlowLaw airPipe = {1.82e-05, 1.82e-05, 0.5, 0.2, 0.0, 0.031415926535897934, 2.5e-05,
                                 1.0, 4000.0};

// The macros build the call texts shown in messages. The twelve trailing seeds pick the derivative
// direction: the first seeds the pressure drop, the second the first density, the third the second
// density.
#define MFR "massFlowRate_dp_staticHead_Unique50("
#define MFR_DER "massFlowRate_dp_staticHead_Unique50:der("
#define WATER_PIPE ", 0.001, 0.001, 0.1, 0.2, 0.0, 0.031415926535897934, 2.5E-05, 1, 4000.0"
#define SHORT_AIR_PIPE ", 1.82E-05, 1.82E-05, 0.1, 0.2, 0.0, 0.031415926535897934, 2.5E-05, 1, 4000.0"
#define AIR_PIPE ", 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, 0.031415926535897934, 2.5E-05, 1, 4000.0"
#define ALONG_DP ", 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)"
#define ALONG_RHO_A ", 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)"
#define ALONG_RHO_B ", 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)"
// Gives the flow call's text and its three derivative texts in the order alongDp, alongRhoA,
// alongRhoB.
#define PIPE_FLOW_CALL(arguments)                                                \
  {MFR arguments ")",                                                            \
   {MFR_DER arguments ALONG_DP, MFR_DER arguments ALONG_RHO_A, MFR_DER arguments ALONG_RHO_B}}

// Water pipes pass waterDensity for both ends, matching the two 995.586 in the text, so their laws
// have no density partials to chain.
const PipeFlowCall chamberPipe1Flow = PIPE_FLOW_CALL(
    "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1], 995.586, 995.586" WATER_PIPE);
const PipeFlowCall chamberPipeFlow = PIPE_FLOW_CALL(
    "TOVEN_QIV.cleaningChamber.pipe.flowModel.dps_fg[1], 995.586, 995.586" WATER_PIPE);
// pipe2's first density is a torn variable of system 2; its chamber end stays at
// chamberAirDensity.
const PipeFlowCall chamberPipe2Flow = PIPE_FLOW_CALL(
    "TOVEN_QIV.cleaningChamber.pipe2.flowModel.dps_fg[1], "
    "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[1], 1.1879060947773676" SHORT_AIR_PIPE);
const PipeFlowCall pipeFlowOfPipe = PIPE_FLOW_CALL(
    "TOVEN_QIV.pipe.flowModel.dps_fg[1], TOVEN_QIV.pipe.flowModel.rhos[1], "
    "TOVEN_QIV.pipe.flowModel.rhos[2]" AIR_PIPE);
const PipeFlowCall registerPipe1Flow = PIPE_FLOW_CALL(
    "TOVEN_QIV.heatingRegister.pipe1.flowModel.dps_fg[1], "
    "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1], "
    "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2]" AIR_PIPE);
const PipeFlowCall registerPipeFlow = PIPE_FLOW_CALL(
    "TOVEN_QIV.heatingRegister.pipe.flowModel.dps_fg[1], "
    "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1], "
    "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[2]" AIR_PIPE);

// The density of SimpleLiquidWater, and that of the chamber's air at its start
// state, which pipe2's flow law takes for its chamber end.
const double waterDensity = 995.586;
const double chamberAirDensity = 1.1879060947773676;

// SimpleAir: T from h (reference 298.15 K), and the densities of the air
// pipes p * (1 / (R T)).
const double inverseCpAir = 0.0009945795414988312;
const double airReferenceT = 298.15;
const double airGasConstant = 287.0508037566665;

// The offset is fixed. Example: h 0 gives 298.15 K, h 1005.45 gives 299.15 K.
double airTemperature(double h) { return inverseCpAir * h + airReferenceT; }

// The product R T passes through invGuarded, which is given productText for its messages. Example:
// p 100000 at 298.15 K gives R T ≈ 85584 and a density ≈ 1.168.
double airDensity(double p, double T, const char* productText) {
  return p * invGuarded(airGasConstant * T, productText);
}

// The texts of the guarded inverses.
const char* const chamberPipe2RhoText =
    "287.0508037566665*TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[1].T";
const char* const pipeRhoText = "287.0508037566665*TOVEN_QIV.pipe.flowModel.states[1].T";
const char* const registerPipe1Rho2Text =
    "287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[2].T";
const char* const registerPipe1Rho1Text =
    "287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[1].T";

// All four descriptors share this array; the one-variable systems take only its first entry.
const double pressureNominals[6] = {100000.0, 100000.0, 100000.0, 100000.0, 100000.0, 100000.0};

// --- Systems 1 and 3: the loops of the chamber's water pipes ---------------------
// The pump's flow through a pipe of water at its pressure drop dps_fg:
// r = m_flow - hom(flow law, 0.001 m_flow_nominal dps_fg).

double waterLoopResidual(const ModelArguments* a, int dps_fg, int m_flow_nominal,
                         const PipeFlowCall& call) {
  // Systems 1 and 3 both balance against the same pump flow cleaningChamber.port_a.m_flow, set in
  // step 5. Example of the simplified branch: nominal flow 2 at dps_fg 500 gives 0.001·2·500 = 1.
  const double* W = a->W;
  return W[cleaningChamber_port_a_m_flow] -
         hom(a, pipeFlow(waterPipe, call, W[dps_fg], waterDensity, waterDensity),
             0.001 * W[m_flow_nominal] * W[dps_fg]);
}

double waterLoopJacobian(const ModelArguments* a, int dps_fg, int m_flow_nominal,
                         const PipeFlowCall& call) {
  // The pump flow is not an iteration variable, so the only dependence is the law's partial along
  // dp, blended with its simplified slope 0.001·m_flow_nominal.
  const double* W = a->W;
  return -hom(a, pipeFlowPartial(waterPipe, call, W[dps_fg], waterDensity, waterDensity, alongDp),
              0.001 * W[m_flow_nominal]);
}

const char* const system1Names[] = {"TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1]"};
const NlSlot system1Variables[] = {{nlArrayW, cleaningChamber_pipe1_flowModel_dps_fg_1}};
const double system1Start[] = {0.0};

void system1Residual(NlEvaluation* e, double* r) {
  r[0] = waterLoopResidual(e->args, cleaningChamber_pipe1_flowModel_dps_fg_1,
                           cleaningChamber_pipe1_flowModel_m_flow_nominal, chamberPipe1Flow);
}

void system1Jacobian(NlEvaluation* e, double* J) {
  J[0] = waterLoopJacobian(e->args, cleaningChamber_pipe1_flowModel_dps_fg_1,
                           cleaningChamber_pipe1_flowModel_m_flow_nominal, chamberPipe1Flow);
}

const char* const system3Names[] = {"TOVEN_QIV.cleaningChamber.pipe.flowModel.dps_fg[1]"};
const NlSlot system3Variables[] = {{nlArrayW, cleaningChamber_pipe_flowModel_dps_fg_1}};
const double system3Start[] = {0.0};

void system3Residual(NlEvaluation* e, double* r) {
  r[0] = waterLoopResidual(e->args, cleaningChamber_pipe_flowModel_dps_fg_1,
                           cleaningChamber_pipe_flowModel_m_flow_nominal, chamberPipeFlow);
}

void system3Jacobian(NlEvaluation* e, double* J) {
  J[0] = waterLoopJacobian(e->args, cleaningChamber_pipe_flowModel_dps_fg_1,
                           cleaningChamber_pipe_flowModel_m_flow_nominal, chamberPipeFlow);
}

// --- System 2: the air network of pipe, heat exchanger and heating register -----

const char* const system2Names[] = {
    "TOVEN_QIV.pipe.port_b.p",
    "TOVEN_QIV.heatingRegister.pipe1.port_a.p",
    "TOVEN_QIV.heatExchanger.valveLinear.dp",
    "TOVEN_QIV.heatExchanger.valveLinear.port_b.p",
    "TOVEN_QIV.pipe.port_a.p",
    "TOVEN_QIV.heatingRegister.valveLinear.dp"};
// This order fixes the columns: 0 pipe.port_b.p, 1 heatingRegister.pipe1.port_a.p, 2
// heat-exchanger valve dp, 3 its port_b.p, 4 pipe.port_a.p, 5 register valve dp. The unit
// gradients x0..x5 and the Jacobian pattern use the same numbering.
const NlSlot system2Variables[] = {{nlArrayW, pipe_port_b_p},
                                   {nlArrayW, heatingRegister_pipe1_port_a_p},
                                   {nlArrayW, heatExchanger_valveLinear_dp},
                                   {nlArrayW, heatExchanger_valveLinear_port_b_p},
                                   {nlArrayW, pipe_port_a_p},
                                   {nlArrayW, heatingRegister_valveLinear_dp}};
// The four pressures start at 100000 and the two valve drops at 1013.25.
const double system2Start[] = {100000.0, 100000.0, 1013.25, 100000.0, 100000.0, 1013.25};

// The valves: flow proportional to the opening and the pressure drop.
const double heatExchangerValveGain = -5.648333333333334e-08;  // per u_valve
const double registerValveGain = -0.00054;                     // per u_heating_register
// The pressure-loss elements dps_fg = -gain * area * dp, as the equations
// write them.
const double pipeLossFactor = -31.830988618379067 * 0.031415926535897934;
const double heatExchangerLossFactor = -1821.3240275918909 * 0.0005490511215196425;
const double registerPipe4LossFactor = -14.14710605261292 * 0.07068583470577035;

void system2Residual(NlEvaluation* e, double* r) {
  const ModelArguments* a = e->args;
  double* W = a->W;
  const double* X = a->X;
  const double* U = a->U;
  // Every torn variable written from here on stays in W and is read again by system2Jacobian. The
  // Jacobian is therefore only right after this residual has run at the same iterate.
  W[heatExchanger_port_b_m_flow] =
      heatExchangerValveGain * U[u_valve] * W[heatExchanger_valveLinear_dp];
  W[heatingRegister_port_b_m_flow] =
      registerValveGain * U[u_heating_register] * W[heatingRegister_valveLinear_dp];
  // The enthalpy at pipe's port_b mixes the heat-exchanger and register outflows by their flows;
  // it feeds both air temperatures below.
  W[pipe_port_b_h_outflow] = pipePortBMixing(a);
  W[cleaningChamber_pipe2_flowModel_states_1_T] = airTemperature(W[pipe_port_b_h_outflow]);
  W[cleaningChamber_pipe2_flowModel_rhos_1] = airDensity(
      W[pipe_port_b_p], W[cleaningChamber_pipe2_flowModel_states_1_T], chamberPipe2RhoText);
  // Unlike the other densities, pipe's second density is a fixed multiple of pipe.port_b.p; no
  // temperature enters it.
  W[pipe_flowModel_rhos_2] = 1.1723721636095413e-05 * W[pipe_port_b_p];
  // pipe's inlet temperature is pipe2's, so both densities share one temperature gradient in the
  // Jacobian.
  W[pipe_flowModel_states_1_T] = W[cleaningChamber_pipe2_flowModel_states_1_T];
  W[pipe_flowModel_rhos_1] =
      airDensity(W[pipe_port_a_p], W[pipe_flowModel_states_1_T], pipeRhoText);
  W[265] = 0.031415926535897934 * (W[pipe_port_b_p] - W[pipe_port_a_p]);
  W[pipe_flowModel_dps_fg_1] = -31.830988618379067 * W[265];
  // pipe2 runs from the ambient 101325 Pa to pipe.port_b.p. With the factors above its dps_fg is
  // port_b.p - 101325, e.g. 100000 gives -1325.
  W[779] = 0.031415926535897934 * (101325.0 - W[pipe_port_b_p]);
  W[cleaningChamber_pipe2_flowModel_dps_fg_1] = -31.830988618379067 * W[779];
  W[pipe_port_a_m_flow] =
      hom(a,
          pipeFlow(airPipe, pipeFlowOfPipe, W[pipe_flowModel_dps_fg_1], W[pipe_flowModel_rhos_1],
                   W[pipe_flowModel_rhos_2]),
          0.001 * W[pipe_flowModel_m_flow_nominal] * W[pipe_flowModel_dps_fg_1]);
  // Mixes pipe's port_a flow, at the fixed enthalpy -1005.45, with the heat exchanger's outflow.
  W[heatingRegister_massFlowRate_Out_port_a_h_outflow] = massFlowRateOutMixing(a);
  W[heatingRegister_pipe1_flowModel_states_2_T] =
      airTemperature(W[heatingRegister_massFlowRate_Out_port_a_h_outflow]);
  // The register valve's drop sits on top of pipe.port_a.p.
  W[heatingRegister_massFlowRate_Out_port_a_p] =
      W[heatingRegister_valveLinear_dp] + W[pipe_port_a_p];
  W[heatingRegister_pipe1_flowModel_rhos_2] =
      airDensity(W[heatingRegister_massFlowRate_Out_port_a_p],
                 W[heatingRegister_pipe1_flowModel_states_2_T], registerPipe1Rho2Text);
  // states[1].T of pipe1 comes from step 14 of initialNonlinearSystems, so that step must run
  // before system 2. The Jacobian holds this temperature constant.
  W[heatingRegister_pipe1_flowModel_rhos_1] =
      airDensity(W[heatingRegister_pipe1_port_a_p], W[heatingRegister_pipe1_flowModel_states_1_T],
                 registerPipe1Rho1Text);
  // X[heatingRegister.pipe4.mediums[1].p] and, below, X[heatExchanger.pipe.mediums[1].p] are given
  // their start values in step 9, before system 2 is solved.
  W[1757] = 0.07068583470577035 * (W[heatingRegister_pipe1_port_a_p] - X[heatingRegister_pipe4_mediums_1_p]);
  W[1773] = -14.14710605261292 * W[1757];
  W[heatExchanger_valveLinear_port_a_p] =
      W[heatExchanger_valveLinear_dp] + W[heatExchanger_valveLinear_port_b_p];
  W[1423] = 0.0005490511215196425 *
            (W[heatExchanger_valveLinear_port_a_p] - X[heatExchanger_pipe_mediums_1_p]);
  W[1439] = -1821.3240275918909 * W[1423];
  W[1323] = 0.0005490511215196425 * (W[pipe_port_a_p] - W[heatExchanger_valveLinear_port_b_p]);
  W[1333] = -1821.3240275918909 * W[1323];
  W[1650] = 0.031415926535897934 *
            (W[heatingRegister_massFlowRate_Out_port_a_p] - W[heatingRegister_pipe1_port_a_p]);
  W[heatingRegister_pipe1_flowModel_dps_fg_1] = -31.830988618379067 * W[1650];

  // r[0]: pipe's flow equals pipe2's flow into the chamber.
  r[0] = W[pipe_port_a_m_flow] -
         hom(a,
             pipeFlow(shortAirPipe, chamberPipe2Flow, W[cleaningChamber_pipe2_flowModel_dps_fg_1],
                      W[cleaningChamber_pipe2_flowModel_rhos_1], chamberAirDensity),
             0.001 * W[cleaningChamber_pipe2_flowModel_m_flow_nominal] *
                 W[cleaningChamber_pipe2_flowModel_dps_fg_1]);
  // r[1] and r[2]: the two heat-exchanger losses balance its valve flow, with coefficients in a
  // ratio of exactly 2.
  r[1] = W[1333] + 2950.722927117143 * W[heatExchanger_port_b_m_flow];
  r[2] = W[1439] + 1475.3614635585716 * W[heatExchanger_port_b_m_flow];
  // r[3]: the register valve's flow and pipe1's flow add up to zero.
  r[3] = W[heatingRegister_port_b_m_flow] +
         hom(a,
             pipeFlow(airPipe, registerPipe1Flow, W[heatingRegister_pipe1_flowModel_dps_fg_1],
                      W[heatingRegister_pipe1_flowModel_rhos_1],
                      W[heatingRegister_pipe1_flowModel_rhos_2]),
             0.001 * W[heatingRegister_pipe1_flowModel_m_flow_nominal] *
                 W[heatingRegister_pipe1_flowModel_dps_fg_1]);
  // r[4]: the loss towards pipe4's state pressure balances the register flow.
  r[4] = W[1773] + 925.925925925926 * W[heatingRegister_port_b_m_flow];
  // r[5]: the three air flows meeting at the junction add up to zero.
  r[5] = W[heatExchanger_port_b_m_flow] + W[heatingRegister_port_b_m_flow] + W[pipe_port_a_m_flow];
}

// The gradient of a torn variable over the six iteration variables.
struct Gradient {
  // d[j] is the derivative along iteration variable j, in system2Variables order.
  double d[6];
};

Gradient unitGradient(int j) {
  Gradient g = {};
  g.d[j] = 1.0;
  return g;
}

// c1 g1 + c2 g2
Gradient combine(double c1, const Gradient& g1, double c2, const Gradient& g2) {
  Gradient g;
  for (int j = 0; j < 6; ++j) g.d[j] = c1 * g1.d[j] + c2 * g2.d[j];
  return g;
}

// Scaling is a combine with an all-zero second gradient.
Gradient scaled(double c, const Gradient& g) { return combine(c, g, 0.0, Gradient{}); }

// The gradient of the mixing rule with constant outflow values h1 and h2,
// through every step of the rule: the outflows, alpha, the weights and the
// guarded inverse of their sum.
Gradient mixingGradient(double m1, const Gradient& gm1, double h1, double m2, const Gradient& gm2,
                        double h2, const char* sumText) {
  // Only the outflow part max(-m, 0) enters the mix. Its gradient is zero unless -m > 0, so at m
  // exactly 0 the kink's one-sided slope is taken as 0.
  const double a1 = scalarMax(-m1, 0.0);
  const double a2 = scalarMax(-m2, 0.0);
  const Gradient ga1 = -m1 > 0.0 ? scaled(-1.0, gm1) : Gradient{};
  const Gradient ga2 = -m2 > 0.0 ? scaled(-1.0, gm2) : Gradient{};
  const double s = a1 + a2;
  const double alpha = streamAlpha(s);
  const Gradient galpha = scaled(streamAlphaSlope(s), combine(1.0, ga1, 1.0, ga2));
  // gb1 and gb2 below must stay the derivative of streamWeight; a change to the weights needs the
  // same change here.
  const double b1 = streamWeight(alpha, a1);
  const double b2 = streamWeight(alpha, a2);
  // d b = d alpha (a - 1e-10) + alpha d a
  const Gradient gb1 = combine(a1 - 1e-10, galpha, alpha, ga1);
  const Gradient gb2 = combine(a2 - 1e-10, galpha, alpha, ga2);
  const double numerator = b1 * h1 + b2 * h2;
  const double inverse = invGuarded(b1 + b2, sumText);
  const Gradient gNumerator = combine(h1, gb1, h2, gb2);
  const Gradient gSum = combine(1.0, gb1, 1.0, gb2);
  // Quotient rule for numerator / sum: dN/S - N dS/S², with 1/S taken from the same guarded
  // inverse as the value.
  return combine(inverse, gNumerator, -numerator * inverse * inverse, gSum);
}

// rho = p * (1 / (R T))
Gradient densityGradient(double p, const Gradient& gp, double T, const Gradient& gT,
                         const char* productText) {
  // d(p/(R T)) = dp/(R T) - p R dT/(R T)², reusing the guarded inverse.
  const double inverse = invGuarded(airGasConstant * T, productText);
  return combine(inverse, gp, -p * airGasConstant * inverse * inverse, gT);
}

// The 20 structurally non-zero entries {residual, variable}.
const int system2Pattern[20][2] = {{0, 0}, {0, 2}, {0, 4}, {0, 5}, {1, 2}, {1, 3}, {1, 4},
                                   {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 4}, {3, 5},
                                   {4, 1}, {4, 5}, {5, 0}, {5, 2}, {5, 4}, {5, 5}};

// Every entry is the exact derivative through the torn variables, which the
// residual has left in W at this point.
void system2Jacobian(NlEvaluation* e, double* J) {
  const ModelArguments* a = e->args;
  const double* W = a->W;
  const double* U = a->U;
  const Gradient x0 = unitGradient(0), x1 = unitGradient(1), x2 = unitGradient(2),
                 x3 = unitGradient(3), x4 = unitGradient(4), x5 = unitGradient(5);

  // Each valve flow depends only on its own drop, x2 for the heat exchanger and x5 for the
  // register; the openings in U are fixed during the solve.
  const Gradient heatExchangerFlow = scaled(heatExchangerValveGain * U[u_valve], x2);
  const Gradient registerFlow = scaled(registerValveGain * U[u_heating_register], x5);
  // The two outflow enthalpies are not iteration variables, so only the flows carry gradients into
  // the mix.
  const Gradient pipePortBh = mixingGradient(
      W[heatExchanger_port_b_m_flow], heatExchangerFlow, W[heatExchanger_port_b_h_outflow],
      W[heatingRegister_port_b_m_flow], registerFlow, W[heatingRegister_port_b_h_outflow],
      stream_alpha1SumText);
  // The temperature's offset drops out, leaving the enthalpy gradient times 1/cp.
  const Gradient pipeT = scaled(inverseCpAir, pipePortBh);
  const Gradient chamberPipe2Rho = densityGradient(
      W[pipe_port_b_p], x0, W[cleaningChamber_pipe2_flowModel_states_1_T], pipeT,
      chamberPipe2RhoText);
  // A fixed multiple of x0, matching the residual's linear density.
  const Gradient pipeRho2 = scaled(1.1723721636095413e-05, x0);
  const Gradient pipeRho1 =
      densityGradient(W[pipe_port_a_p], x4, W[pipe_flowModel_states_1_T], pipeT, pipeRhoText);
  // dps_fg = pipeLossFactor·(x0 - x4). pipe2's drop rises with x0 alone, so its slope is
  // -pipeLossFactor.
  const Gradient pipeDps = combine(pipeLossFactor, x0, -pipeLossFactor, x4);
  const Gradient chamberPipe2Dps = scaled(-pipeLossFactor, x0);

  const double pipeDp = W[pipe_flowModel_dps_fg_1];
  const double pipeRhoA = W[pipe_flowModel_rhos_1];
  const double pipeRhoB = W[pipe_flowModel_rhos_2];
  // The simplified branch depends on dps_fg only, so the two density partials blend with 0.
  const double pipeByDp =
      hom(a, pipeFlowPartial(airPipe, pipeFlowOfPipe, pipeDp, pipeRhoA, pipeRhoB, alongDp),
          0.001 * W[pipe_flowModel_m_flow_nominal]);
  const double pipeByRhoA =
      hom(a, pipeFlowPartial(airPipe, pipeFlowOfPipe, pipeDp, pipeRhoA, pipeRhoB, alongRhoA), 0.0);
  const double pipeByRhoB =
      hom(a, pipeFlowPartial(airPipe, pipeFlowOfPipe, pipeDp, pipeRhoA, pipeRhoB, alongRhoB), 0.0);
  // Chain rule: the law's partials times the gradients of its three arguments.
  const Gradient pipeFlowGradient = combine(
      1.0, combine(pipeByDp, pipeDps, pipeByRhoA, pipeRho1), pipeByRhoB, pipeRho2);

  // The -1005.45 stream has a constant enthalpy; only its flow gradient enters.
  const Gradient massFlowRateOutH = mixingGradient(
      W[pipe_port_a_m_flow], pipeFlowGradient, -1005.45, W[heatExchanger_port_b_m_flow],
      heatExchangerFlow, W[heatExchanger_port_b_h_outflow], stream_alpha3SumText);
  const Gradient registerPipe1T = scaled(inverseCpAir, massFlowRateOutH);
  // massFlowRate_Out.port_a.p = x5 + x4, as in the residual.
  const Gradient massFlowRateOutP = combine(1.0, x5, 1.0, x4);
  const Gradient registerPipe1Rho2 = densityGradient(
      W[heatingRegister_massFlowRate_Out_port_a_p], massFlowRateOutP,
      W[heatingRegister_pipe1_flowModel_states_2_T], registerPipe1T, registerPipe1Rho2Text);
  // pipe1's first temperature is fixed by step 14, hence the zero temperature gradient.
  const Gradient registerPipe1Rho1 = densityGradient(
      W[heatingRegister_pipe1_port_a_p], x1, W[heatingRegister_pipe1_flowModel_states_1_T],
      Gradient{}, registerPipe1Rho1Text);
  // The loss towards pipe4 depends on x1 alone, since pipe4's pressure is a state.
  const Gradient registerPipe4Dps = scaled(registerPipe4LossFactor, x1);
  // The heat-exchanger pipe's loss uses port_a.p = x2 + x3; the second loss runs from x4 to x3.
  const Gradient heatExchangerLoss = scaled(heatExchangerLossFactor, combine(1.0, x2, 1.0, x3));
  const Gradient heatExchangerPipe2Loss =
      scaled(heatExchangerLossFactor, combine(1.0, x4, -1.0, x3));
  // pipe1's drop runs from massFlowRate_Out.port_a.p to x1.
  const Gradient registerPipe1Dps = scaled(pipeLossFactor, combine(1.0, massFlowRateOutP, -1.0, x1));

  const double chamberDp = W[cleaningChamber_pipe2_flowModel_dps_fg_1];
  const double chamberRho = W[cleaningChamber_pipe2_flowModel_rhos_1];
  const double chamberByDp = hom(
      a,
      pipeFlowPartial(shortAirPipe, chamberPipe2Flow, chamberDp, chamberRho, chamberAirDensity,
                      alongDp),
      0.001 * W[cleaningChamber_pipe2_flowModel_m_flow_nominal]);
  // pipe2's chamber-side density is constant, so only the first density partial is needed.
  const double chamberByRhoA = hom(
      a,
      pipeFlowPartial(shortAirPipe, chamberPipe2Flow, chamberDp, chamberRho, chamberAirDensity,
                      alongRhoA),
      0.0);

  const double registerDp = W[heatingRegister_pipe1_flowModel_dps_fg_1];
  const double registerRhoA = W[heatingRegister_pipe1_flowModel_rhos_1];
  const double registerRhoB = W[heatingRegister_pipe1_flowModel_rhos_2];
  const double registerByDp = hom(a,
                                  pipeFlowPartial(airPipe, registerPipe1Flow, registerDp,
                                                  registerRhoA, registerRhoB, alongDp),
                                  0.001 * W[heatingRegister_pipe1_flowModel_m_flow_nominal]);
  const double registerByRhoA = hom(a,
                                    pipeFlowPartial(airPipe, registerPipe1Flow, registerDp,
                                                    registerRhoA, registerRhoB, alongRhoA),
                                    0.0);
  const double registerByRhoB = hom(a,
                                    pipeFlowPartial(airPipe, registerPipe1Flow, registerDp,
                                                    registerRhoA, registerRhoB, alongRhoB),
                                    0.0);

  // rows[i] is the gradient of r[i], term for term.
  Gradient rows[6];
  rows[0] = combine(1.0, pipeFlowGradient, -1.0,
                    combine(chamberByDp, chamberPipe2Dps, chamberByRhoA, chamberPipe2Rho));
  rows[1] = combine(1.0, heatExchangerPipe2Loss, 2950.722927117143, heatExchangerFlow);
  rows[2] = combine(1.0, heatExchangerLoss, 1475.3614635585716, heatExchangerFlow);
  rows[3] = combine(1.0, registerFlow, 1.0,
                    combine(1.0, combine(registerByDp, registerPipe1Dps, registerByRhoA,
                                         registerPipe1Rho1),
                            registerByRhoB, registerPipe1Rho2));
  rows[4] = combine(1.0, registerPipe4Dps, 925.925925925926, registerFlow);
  rows[5] = combine(1.0, combine(1.0, heatExchangerFlow, 1.0, registerFlow), 1.0, pipeFlowGradient);
  // J is column-major with six rows. Example: entry {3, 5} goes to J[3 + 6·5] = J[33]. Only the 20
  // pattern entries are written here.
  for (const int* entry : system2Pattern) J[entry[0] + 6 * entry[1]] = rows[entry[0]].d[entry[1]];
}

// --- System 4: the heating register's pipe ---------------------------------------

const char* const system4Names[] = {"TOVEN_QIV.heatingRegister.pipe.port_a.p"};
const NlSlot system4Variables[] = {{nlArrayW, heatingRegister_pipe_port_a_p}};
const double system4Start[] = {100000.0};

// Step 17 sets heatingRegister.pipe.port_b.p and the boundary flow before system 4 is solved. Step
// 20 sets its second density.
void system4Residual(NlEvaluation* e, double* r) {
  const ModelArguments* a = e->args;
  double* W = a->W;
  W[1582] = 0.031415926535897934 * (W[heatingRegister_pipe_port_b_p] - W[heatingRegister_pipe_port_a_p]);
  W[heatingRegister_pipe_flowModel_dps_fg_1] = -31.830988618379067 * W[1582];
  // The first density is linear in the iteration variable with the same fixed factor as pipe's
  // second density.
  W[heatingRegister_pipe_flowModel_rhos_1] = 1.1723721636095413e-05 * W[heatingRegister_pipe_port_a_p];
  r[0] = W[boundary1_ports_1_m_flow] +
         hom(a,
             pipeFlow(airPipe, registerPipeFlow, W[heatingRegister_pipe_flowModel_dps_fg_1],
                      W[heatingRegister_pipe_flowModel_rhos_1],
                      W[heatingRegister_pipe_flowModel_rhos_2]),
             0.001 * W[heatingRegister_pipe_flowModel_m_flow_nominal] *
                 W[heatingRegister_pipe_flowModel_dps_fg_1]);
}

void system4Jacobian(NlEvaluation* e, double* J) {
  const ModelArguments* a = e->args;
  const double* W = a->W;
  const double dp = W[heatingRegister_pipe_flowModel_dps_fg_1];
  const double rhoA = W[heatingRegister_pipe_flowModel_rhos_1];
  const double rhoB = W[heatingRegister_pipe_flowModel_rhos_2];
  // dps_fg = pipe.port_b.p·c - port_a.p·c with c = 31.83·0.0314 ≈ 1, so the dp partial enters with
  // slope 1. The first density adds its partial times 1.1723721636095413e-05. The second density
  // does not depend on port_a.p.
  J[0] = hom(a, pipeFlowPartial(airPipe, registerPipeFlow, dp, rhoA, rhoB, alongDp),
             0.001 * W[heatingRegister_pipe_flowModel_m_flow_nominal]) +
         hom(a, pipeFlowPartial(airPipe, registerPipeFlow, dp, rhoA, rhoB, alongRhoA), 0.0) *
             1.1723721636095413e-05;
}

#undef PIPE_FLOW_CALL
#undef ALONG_RHO_B
#undef ALONG_RHO_A
#undef ALONG_DP
#undef AIR_PIPE
#undef SHORT_AIR_PIPE
#undef WATER_PIPE
#undef MFR_DER
#undef MFR

// --- The statements of S18 around the systems ---------------------------------------

// The small pressure-loss parameters of the six pipes.
const StartValueRow pipeDpParameters[] = {
    {{nlArrayW, pipe_flowModel_dp_small}, 1.0, "TOVEN_QIV.pipe.flowModel.dp_small", &boundsNonNegative},
    {{nlArrayW, pipe_flowModel_dp_nominal}, 1000.0, "TOVEN_QIV.pipe.flowModel.dp_nominal", &boundsNonNegative},
    {{nlArrayW, cleaningChamber_pipe_flowModel_dp_small}, 1.0,
     "TOVEN_QIV.cleaningChamber.pipe.flowModel.dp_small", &boundsNonNegative},
    {{nlArrayW, cleaningChamber_pipe_flowModel_dp_nominal}, 1000.0,
     "TOVEN_QIV.cleaningChamber.pipe.flowModel.dp_nominal", &boundsNonNegative},
    {{nlArrayW, cleaningChamber_pipe1_flowModel_dp_small}, 1.0,
     "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dp_small", &boundsNonNegative},
    {{nlArrayW, cleaningChamber_pipe1_flowModel_dp_nominal}, 1000.0,
     "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dp_nominal", &boundsNonNegative},
    {{nlArrayW, cleaningChamber_pipe2_flowModel_dp_small}, 1.0,
     "TOVEN_QIV.cleaningChamber.pipe2.flowModel.dp_small", &boundsNonNegative},
    {{nlArrayW, cleaningChamber_pipe2_flowModel_dp_nominal}, 1000.0,
     "TOVEN_QIV.cleaningChamber.pipe2.flowModel.dp_nominal", &boundsNonNegative},
    {{nlArrayW, heatingRegister_pipe_flowModel_dp_small}, 1.0,
     "TOVEN_QIV.heatingRegister.pipe.flowModel.dp_small", &boundsNonNegative},
    {{nlArrayW, heatingRegister_pipe_flowModel_dp_nominal}, 1000.0,
     "TOVEN_QIV.heatingRegister.pipe.flowModel.dp_nominal", &boundsNonNegative},
    {{nlArrayW, heatingRegister_pipe1_flowModel_dp_small}, 1.0,
     "TOVEN_QIV.heatingRegister.pipe1.flowModel.dp_small", &boundsNonNegative},
    {{nlArrayW, heatingRegister_pipe1_flowModel_dp_nominal}, 1000.0,
     "TOVEN_QIV.heatingRegister.pipe1.flowModel.dp_nominal", &boundsNonNegative},
};

// The index of water among the moist-air medium's substances.
void findWaterIndex(const ModelArguments* a) {
  double* W = a->W;
  // -1 marks "not found" for the assertion below.
  W[exhaustAirSystem_condenser_X_1_ind] = -1.0;
  initDidStringPointers(a->did);
  // The medium's two substance names are taken from did strings 4 and 5 and wrapped as a one-based
  // array of two.
  const char* substanceNames[2] = {getDidString(a->did, 4), getDidString(a->did, 5)};
  // The loop runs once, so only the first substance name is compared with "water",
  // case-sensitively as the call text says.
  for (int i = 1; i <= 1; ++i) {
    beginCall(
        "Modelica.Utilities.Strings.isEqual(_GlobalScope.Modelica.Media.Interfaces."
        "PartialMixtureMedium.substanceNames[i], \"water\", true)");
    const StringArray names = StringWrap(substanceNames, 1, 2);
    if (Modelica_Utilities_Strings_isEqual(StringElement(names, i), "water", 1)) {
      W[exhaustAirSystem_condenser_X_1_ind] = i;
      PopAllMarks();
    }
    endCall();
  }
  // Written as !(x > 0) so that a NaN index fails the assertion too.
  if (!(W[exhaustAirSystem_condenser_X_1_ind] > 0)) {
    const char* message =
        "Mass fraction 'water' is not present in medium 'Moist air'.\n"
        "Check sensor parameter and medium model.";
    failAssertion(0, "TOVEN_QIV.exhaustAirSystem.condenser.X_1.ind > 0", &message, 1);
  }
}

// The numerator and the coefficient as the scalar solve reports them; they follow the three
// branches of pumpPressure.
const ScalarEquationText pumpPressureEquation = {
    "TOVEN_QIV.tank.idealPump.volume.medium.p",
    " -(if TOVEN_QIV.tank.tank.aboveLevel[3] then smooth(2, noEvent((if  "
    "-TOVEN_QIV.cleaningChamber.port_a.m_flow < 0 then "
    "0.17816322639246499*TOVEN_QIV.cleaningChamber.port_a.m_flow^2 else "
    "0)))-9763.363446899999*TOVEN_QIV.tank.tank.levelAbovePort[3]-101325.0 else (if "
    "TOVEN_QIV.tank.tank.ports_m_flow_out_.start[3] then  -TOVEN_QIV.cleaningChamber.port_a.m_flow "
    "else -101325.0))",
    "(if TOVEN_QIV.tank.tank.aboveLevel[3] then 1.0 else (if "
    "TOVEN_QIV.tank.tank.ports_m_flow_out_.start[3] then 0.0 else 1.0))"};

// The pump volume's pressure from the tank: the static head of the water above
// port 3 less the flow loss while the port is covered; with the port dry the
// pump either keeps the flow (singular) or sees the ambient pressure.
void pumpPressure(const ModelArguments* a) {
  double* W = a->W;
  const double m_flow = W[cleaningChamber_port_a_m_flow];
  // Reads the start value of ports_m_flow_out[3], entry 6 of the discrete table, rather than a
  // value in W.
  const int portFlowsOut = modelData(a->did)->work.discreteStart[6] != 0;  // ports_m_flow_out[3]
  double numerator;
  double denominator;
  // Covered port: p = 101325 + 9763.36·levelAbovePort - loss, where the loss 0.178·m_flow² applies
  // only for m_flow > 0. Example: level 0.5 and no flow give 106206.68 Pa.
  if (W[tank_tank_aboveLevel_3] != 0) {
    const double loss = -m_flow < 0 ? 0.17816322639246499 * m_flow * m_flow : 0.0;
    numerator = -(loss - 9763.363446899999 * W[tank_tank_levelAbovePort_3] - 101325.0);
    denominator = 1.0;
  } else if (portFlowsOut) {
    numerator = -(-m_flow);
    denominator = 0.0;
  } else {
    numerator = -(-101325.0);
    denominator = 1.0;
  }
  // The pressure is preset to 101325 before the solve.
  W[tank_idealPump_volume_medium_p] = 101325.0;
  solveScalarEquation(&W[tank_idealPump_volume_medium_p], numerator, denominator,
                      pumpPressureEquation, a->IUSER);
}

// The text of step 13's scalar equation: the derivative of system 1's residual along time.
const ScalarEquationText chamberPipe1LoopDerivative = {
    "der(TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1])",
    " -der(TOVEN_QIV.cleaningChamber.port_a.m_flow)",
    " -homotopy(massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.cleaningChamber.pipe1.flowModel."
    "dps_fg[1], 995.586, 995.586, 0.001, 0.001, 0.1, 0.2, 0.0, 0.031415926535897934, 2.5E-05, 1, "
    "4000.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), "
    "0.001*TOVEN_QIV.cleaningChamber.pipe1.flowModel.m_flow_nominal)"};

// The range checks after system 2: its pressures, then its torn variables.
const RangeCheckRow system2Checks[] = {
    {"TOVEN_QIV.pipe.port_b.p", pipe_port_b_p, &boundsPressure},
    {"TOVEN_QIV.heatingRegister.pipe1.port_a.p", heatingRegister_pipe1_port_a_p, &boundsPressure},
    {"TOVEN_QIV.heatExchanger.valveLinear.port_b.p", heatExchanger_valveLinear_port_b_p,
     &boundsPressure},
    {"TOVEN_QIV.pipe.port_a.p", pipe_port_a_p, &boundsPressure},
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
    {"TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p",
     heatingRegister_massFlowRate_Out_port_a_p, &boundsPressure},
    {"TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2]", heatingRegister_pipe1_flowModel_rhos_2,
     &boundsDensity},
    {"TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1]", heatingRegister_pipe1_flowModel_rhos_1,
     &boundsDensity},
    {"TOVEN_QIV.heatExchanger.valveLinear.port_a.p", heatExchanger_valveLinear_port_a_p,
     &boundsPressure},
};

// Checked only after a full solve of system 4: its pressure and the density its residual wrote.
const RangeCheckRow system4Checks[] = {
    {"TOVEN_QIV.heatingRegister.pipe.port_a.p", heatingRegister_pipe_port_a_p, &boundsPressure},
    {"TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1]", heatingRegister_pipe_flowModel_rhos_1,
     &boundsDensity},
};

}  // namespace

// The count field must match the length of the names, variables and start arrays. Each descriptor
// names the simplified solver used at lambda 0: system 1 uses SolveSimplifiedBlock1, system 2
// block 3, system 3 block 4 and system 4 block 5. Block 2 is called directly in step 13.
const NlBlockDescriptor initializationSystem1 = {
    1, "Tag: initialization.nonlinear[1]", nlBlockInitialization, 1, system1Names,
    pressureNominals, system1Variables, system1Start, nullptr, nullptr, 0, system1Residual,
    system1Jacobian, SolveSimplifiedBlock1, &nonlinearSystems};

const NlBlockDescriptor initializationSystem2 = {
    2, "Tag: initialization.nonlinear[2]", nlBlockInitialization, 6, system2Names,
    pressureNominals, system2Variables, system2Start, nullptr, nullptr, 0, system2Residual,
    system2Jacobian, SolveSimplifiedBlock3, &nonlinearSystems};

const NlBlockDescriptor initializationSystem3 = {
    3, "Tag: initialization.nonlinear[3]", nlBlockInitialization, 1, system3Names,
    pressureNominals, system3Variables, system3Start, nullptr, nullptr, 0, system3Residual,
    system3Jacobian, SolveSimplifiedBlock4, &nonlinearSystems};

const NlBlockDescriptor initializationSystem4 = {
    4, "Tag: initialization.nonlinear[4]", nlBlockInitialization, 1, system4Names,
    pressureNominals, system4Variables, system4Start, nullptr, nullptr, 0, system4Residual,
    system4Jacobian, SolveSimplifiedBlock5, &nonlinearSystems};

namespace {

// The condition texts and limits must stay in step with the bounds 263.15 and 403.15 checked.
const PressureAssertion pumpVolumePressure = {
    13, "TOVEN_QIV.tank.idealPump.volume.medium.p >= 0.0", "SimpleLiquidWater"};
const RangeAssertion pumpVolumeTemperature = {
    14, 263.15, 15, 403.15,
    TVX_MEDIUM_T_CONDITION("TOVEN_QIV.tank.idealPump.volume.medium.T", "263.15", "403.15"),
    TVX_MEDIUM_T_MESSAGE_BEFORE,
    TVX_MEDIUM_T_MESSAGE_AFTER("263.15", "403.15", "SimpleLiquidWater")};

}  // namespace

// The pressure comes from step 6 and the temperature from step 9, so step 10 must follow both.
void checkPumpVolumeMedium(const ModelArguments* a) {
  const double T = a->X[tank_idealPump_volume_medium_T];
  assertPressure(a, a->W[tank_idealPump_volume_medium_p], T, pumpVolumePressure);
  assertRange(a, T, pumpVolumeTemperature);
}

// The steps run in the numbered order because each reads values that earlier steps left in W and
// X. Any block or simplified block that asks to leave returns sectionLeavePiece at once, and later
// steps do not run.
SectionResult initialNonlinearSystems(const ModelArguments* a) {
  double* W = a->W;
  double* X = a->X;
  const double* U = a->U;
  Did* did = a->did;
  Piece5Work* p5 = piece5(a);

  // 1. The pipes' dp_small and dp_nominal.
  assignStartValues(a, pipeDpParameters, sizeof pipeDpParameters / sizeof pipeDpParameters[0]);

  // 2. The water index of the condenser's humidity sensor.
  findWaterIndex(a);

  // 3., 4. Tank port 3 covered by the water, and the level above it.
  W[tank_tank_aboveLevel_3] = relation(a, 11, W[tank_tank_level], 0.026000000000000002) ||
                                      relation(a, 12, W[tank_tank_level], -0.026000000000000002)
                                  ? 1.0
                                  : 0.0;
  // The port counts as covered when either of relations 11 or 12 holds. Only then does
  // levelAbovePort equal the level; otherwise it is 0, and pumpPressure then takes one of its dry
  // branches.
  W[tank_tank_levelAbovePort_3] = W[tank_tank_aboveLevel_3] != 0 ? W[tank_tank_level] : 0.0;

  // 5., 6. The pump's flow and the pump volume's pressure.
  W[cleaningChamber_port_a_m_flow] = hom(a, 0.000333, 0.0);
  // The actual branch fixes the pump flow at 0.000333; the simplified branch gives 0.
  checkRange(W[cleaningChamber_port_a_m_flow], "TOVEN_QIV.cleaningChamber.port_a.m_flow",
             boundsForwardMassFlow);
  // Needs the flow, aboveLevel[3] and levelAbovePort[3] from the lines above.
  pumpPressure(a);

  // 7. System 1.
  if (nlBlockSolve(&initializationSystem1, &p5->initializationSystem1, a) == nlBlockLeave)
    return sectionLeavePiece;

  // 8. The chamber water volume's pressure behind pipe1.
  W[546] = -0.031415926535897934 * W[cleaningChamber_pipe1_flowModel_dps_fg_1];
  // The factors cancel to p = 101325 + dps_fg. Example: a drop of 500 from system 1 gives 101825
  // Pa.
  W[cleaningChamber_volume_water_medium_p] = (3183.218756249858 - W[546]) * 31.830988618379067;
  checkRange(W[cleaningChamber_volume_water_medium_p],
             "TOVEN_QIV.cleaningChamber.volume_water.medium.p", boundsPressure);

  // 9. Start values of three states.
  X[heatingRegister_pipe4_mediums_1_p] = W[1698];
  // These two state pressures are read by system 2's residual through X, so they must be set
  // before step 15.
  checkRange(X[heatingRegister_pipe4_mediums_1_p], "TOVEN_QIV.heatingRegister.pipe4.mediums[1].p",
             boundsPressure);
  X[heatExchanger_pipe_mediums_1_p] = W[1363];
  checkRange(X[heatExchanger_pipe_mediums_1_p], "TOVEN_QIV.heatExchanger.pipe.mediums[1].p",
             boundsPressure);
  X[tank_idealPump_volume_medium_T] = W[tank_idealPump_volume_T_start];
  checkRange(X[tank_idealPump_volume_medium_T], "TOVEN_QIV.tank.idealPump.volume.medium.T",
             boundsTemperature);

  // 10. The pump volume's medium.
  checkPumpVolumeMedium(a);

  // 11. The air leaving the heat exchanger, at the tank water's temperature.
  W[heatExchanger_port_b_h_outflow] = (X[tank_tank_medium_T] - 298.15) * 1005.45;
  // The inverse of airTemperature: the heat exchanger's air leaves at the tank water's
  // temperature. System 2's mixing reads this enthalpy.
  checkRange(W[heatExchanger_port_b_h_outflow], "TOVEN_QIV.heatExchanger.port_b.h_outflow",
             boundsSpecificEnthalpy);

  // 12. The pump's flow derivative.
  W[der_tank_idealPump_firstOrder_y] = U[u_pump] * 0.1;
  // Example: u_pump 1 gives 0.1 and then 0.333. In the actual branch der(m_flow) is 0, since the
  // flow is fixed.
  W[der_tank_idealPump_gainMassFlow_y] = W[der_tank_idealPump_firstOrder_y] * 3.33;
  W[der_cleaningChamber_port_a_m_flow] = hom(a, 0.0, W[der_tank_idealPump_gainMassFlow_y]);

  // 13. der(cleaningChamber.pipe1.flowModel.dps_fg[1]).
  if (did->lambda == 0.0) {
    // At lambda 0 the derivative comes from SolveSimplifiedBlock2; results 1 and 2 leave the
    // piece.
    const int result = SolveSimplifiedBlock2(a->idemand, a->demandDone, a->time, a->X, a->XD, a->U,
                                             a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z, a->DUSER,
                                             a->IUSER, a->strings, a->did, a->QiErr);
    if (result == 1 || result == 2) return sectionLeavePiece;
  } else {
    // Preset to 0, then solved as the text of chamberPipe1LoopDerivative, from the derivative of
    // pump flow and the blended slope of pipe1's law at system 1's solution.
    W[der_cleaningChamber_pipe1_flowModel_dps_fg_1] = 0.0;
    const double byDp =
        pipeFlowPartial(waterPipe, chamberPipe1Flow, W[cleaningChamber_pipe1_flowModel_dps_fg_1],
                        waterDensity, waterDensity, alongDp);
    solveScalarEquation(&W[der_cleaningChamber_pipe1_flowModel_dps_fg_1],
                        -W[der_cleaningChamber_port_a_m_flow],
                        -hom(a, byDp, 0.001 * W[cleaningChamber_pipe1_flowModel_m_flow_nominal]),
                        chamberPipe1LoopDerivative, a->IUSER);
    PopAllMarks();
  }

  // 14. The heating register's outlet air.
  W[heatingRegister_massFlowRate_Out_port_b_h_outflow] =
      (X[heatingRegister_pipe4_mediums_1_T] - 298.15) * 1005.45;
  checkRange(W[heatingRegister_massFlowRate_Out_port_b_h_outflow],
             "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_b.h_outflow",
             boundsSpecificEnthalpy);
  // This temperature is held constant inside system 2, which reads it for pipe1's first density.
  W[heatingRegister_pipe1_flowModel_states_1_T] =
      airTemperature(W[heatingRegister_massFlowRate_Out_port_b_h_outflow]);
  checkRange(W[heatingRegister_pipe1_flowModel_states_1_T],
             "TOVEN_QIV.heatingRegister.pipe1.flowModel.states[1].T", boundsSimpleMediumT);
  // System 2 mixes this enthalpy as the register's outflow.
  W[heatingRegister_port_b_h_outflow] = W[heatingRegister_massFlowRate_Out_port_b_h_outflow];
  checkRange(W[heatingRegister_port_b_h_outflow], "TOVEN_QIV.heatingRegister.port_b.h_outflow",
             boundsSpecificEnthalpy);

  // 15., 16. System 2 and the checks of its variables.
  switch (nlBlockSolve(&initializationSystem2, &p5->initializationSystem2, a)) {
    case nlBlockLeave:
      return sectionLeavePiece;
    // A simplified solve skips the range checks of system 2's variables.
    case nlBlockSimplified:
      break;
    case nlBlockSolved:
      checkRanges(W, system2Checks, sizeof system2Checks / sizeof system2Checks[0]);
      break;
  }

  // 17. The heating register's air supply and the pressure at its pipe.
  W[boundary1_ports_1_m_flow] = -0.054 * U[u_heating_register];
  checkRange(W[boundary1_ports_1_m_flow], "boundary1.ports[1].m_flow", boundsMassFlow);
  // The factors reduce to port_b.p = pipe4's pressure - 925.93·flow. With flow = -0.054·u this is
  // pipe4's pressure + 50·u. Example: u 1 gives 50 Pa above it.
  W[1772] = -925.925925925926 * W[boundary1_ports_1_m_flow];
  W[1756] = -0.07068583470577035 * W[1772];
  W[heatingRegister_pipe_port_b_p] =
      (0.07068583470577035 * X[heatingRegister_pipe4_mediums_1_p] - W[1756]) * 14.14710605261292;
  checkRange(W[heatingRegister_pipe_port_b_p], "TOVEN_QIV.heatingRegister.pipe.port_b.p",
             boundsPressure);

  // 18. The fan's input, limited to 0.3 .. 1 (below 0.3 off).
  const double u = U[u_fan];
  // Relation 16 gives 1 and relation 17 gives 0; otherwise the input passes through. The
  // simplified branch keeps the unlimited input.
  const double limited = relation(a, 16, u, 1.0) ? 1.0 : relation(a, 17, u, 0.3) ? 0.0 : u;
  W[2061] = hom(a, limited, u);

  // 19. System 3.
  if (nlBlockSolve(&initializationSystem3, &p5->initializationSystem3, a) == nlBlockLeave)
    return sectionLeavePiece;

  // 20. The heating register's pipe outlet.
  W[heatingRegister_pipe_flowModel_states_2_T] =
      airTemperature(W[heatingRegister_massFlowRate_Out_port_b_h_outflow]);
  checkRange(W[heatingRegister_pipe_flowModel_states_2_T],
             "TOVEN_QIV.heatingRegister.pipe.flowModel.states[2].T", boundsSimpleMediumT);
  // System 4 reads this as the second density of its residual and Jacobian, so this step must run
  // before step 21.
  W[heatingRegister_pipe_flowModel_rhos_2] =
      divGuarded(W[heatingRegister_pipe_port_b_p], "TOVEN_QIV.heatingRegister.pipe.port_b.p",
                 airGasConstant * W[heatingRegister_pipe_flowModel_states_2_T],
                 "287.0508037566665*TOVEN_QIV.heatingRegister.pipe.flowModel.states[2].T");
  checkRange(W[heatingRegister_pipe_flowModel_rhos_2],
             "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[2]", boundsDensity);

  // 21., 22. System 4; its simplified form ends the section.
  switch (nlBlockSolve(&initializationSystem4, &p5->initializationSystem4, a)) {
    case nlBlockLeave:
      return sectionLeavePiece;
    case nlBlockSimplified:
      break;
    case nlBlockSolved:
      checkRanges(W, system4Checks, sizeof system4Checks / sizeof system4Checks[0]);
      break;
  }
  // Reached after system 4, whether it was solved or simplified.
  return sectionContinue;
}

}  // namespace toven
