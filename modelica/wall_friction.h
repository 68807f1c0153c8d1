#ifndef TVX_MODELICA_WALL_FRICTION_H
#define TVX_MODELICA_WALL_FRICTION_H

// Detailed wall friction of a straight pipe: the mass flow rate that a
// frictional pressure drop drives, laminar (Hagen-Poiseuille), turbulent
// (Colebrook-White solved for Re) and a cubic Hermite transition in the
// log10(lambda2)-log10(Re) plane between Re1 and Re2; lambda2 is the friction
// coefficient times Re squared. Names and frame: function_frame.h.

// Outputs of m_flow_of_dp_fric and of its ":der" (derivatives).
struct MflowOfDpFricResult {
  double m_flow;            // kg/s, positive from port a to port b
  double dm_flow_ddp_fric;  // derivative of m_flow with respect to dp_fric
};

// Outputs of interpolateInRegion2_withDerivative and of its ":der".
struct WallFrictionRegion2Result {
  double Re;
  double dRe_ddp;
};

// "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.Internal.m_flow_of_dp_fric"
MflowOfDpFricResult
Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
    double dp_fric, double rho_a, double rho_b, double mu_a, double mu_b, double length,
    double diameter, double crossArea, double Re1, double Re2, double Delta);

// "...m_flow_of_dp_fric:der": the eleven inputs, then their eleven derivatives.
MflowOfDpFricResult
Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_der(
    double dp_fric, double rho_a, double rho_b, double mu_a, double mu_b, double length,
    double diameter, double crossArea, double Re1, double Re2, double Delta, double dp_fric_der,
    double rho_a_der, double rho_b_der, double mu_a_der, double mu_b_der, double length_der,
    double diameter_der, double crossArea_der, double Re1_der, double Re2_der, double Delta_der);

// "...m_flow_of_dp_fric.interpolateInRegion2_withDerivative"
WallFrictionRegion2Result
Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative(
    double lambda2, double Re1, double Re2, double Delta, double dp_fric);

// "...m_flow_of_dp_fric.interpolateInRegion2_withDerivative:der"
WallFrictionRegion2Result
Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative_der(
    double lambda2, double Re1, double Re2, double Delta, double dp_fric, double lambda2_der,
    double Re1_der, double Re2_der, double Delta_der, double dp_fric_der);

#endif
