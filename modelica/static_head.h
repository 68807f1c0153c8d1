#ifndef TVX_MODELICA_STATIC_HEAD_H
#define TVX_MODELICA_STATIC_HEAD_H

// The pipe flow laws of the model's pipes, specialised from the detailed wall
// friction (wall_friction.h): mass flow rate from the port pressure difference
// with static head and a regularised zero-flow region, and the frictional
// pressure drop from a mass flow rate. Names and frame: function_frame.h.

// "massFlowRate_dp_staticHead_Unique50": m_flow in kg/s from dp = p_a - p_b.
double massFlowRate_dp_staticHead_Unique50(double dp, double rho_a, double rho_b, double mu_a,
                                           double mu_b, double length, double diameter,
                                           double g_times_height_ab, double crossArea,
                                           double roughness, double dp_small, double Re_turbulent);

// "massFlowRate_dp_staticHead_Unique50:der": the twelve inputs, then their
// twelve derivatives; returns the derivative of m_flow.
double massFlowRate_dp_staticHead_Unique50_der(
    double dp, double rho_a, double rho_b, double mu_a, double mu_b, double length, double diameter,
    double g_times_height_ab, double crossArea, double roughness, double dp_small,
    double Re_turbulent, double dp_der, double rho_a_der, double rho_b_der, double mu_a_der,
    double mu_b_der, double length_der, double diameter_der, double g_times_height_ab_der,
    double crossArea_der, double roughness_der, double dp_small_der, double Re_turbulent_der);

// "pressureLoss_m_flow_Unique46": the frictional pressure drop in Pa, positive
// for m_flow >= 0. m_flow_small is taken and not used.
double pressureLoss_m_flow_Unique46(double m_flow, double rho_a, double rho_b, double mu_a,
                                    double mu_b, double length, double diameter, double crossArea,
                                    double roughness, double m_flow_small, double Re_turbulent);

// "interpolateInRegion2_Unique47": lambda2 in the transition region of
// pressureLoss_m_flow_Unique46, a cubic in the log10(Re)-log10(lambda2) plane.
double interpolateInRegion2_Unique47(double Re, double Re1, double Re2, double Delta);

#endif
