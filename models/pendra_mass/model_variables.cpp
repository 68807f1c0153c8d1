// The variables of the mass-spring-damper model as its model description
// names them. Unnamed auxiliaries (constants, zeros and the sign-changed
// copies W[11] and W[21]) stay internal.

#include "models/pendra_mass/model_data.h"

namespace pendra {

namespace {

// Demand level before a value can be read: states, inputs and parameters are
// what the importer sets; outputs need level 1, derivatives 2 and the
// auxiliaries, whichever section computes them, the full auxiliary level 3.
const unsigned levelSet = 0;
const unsigned levelOutputs = 1;
const unsigned levelDerivatives = 2;
const unsigned levelAuxiliaries = 3;

const ModelVariable variables[] = {
    {"springDamper.relativePosition", "elongation of the spring-damper", levelSet, categoryState,
     X_springDamper_relativePosition, causalityLocal, variabilityContinuous, initialExact},
    {"springDamper.relativeVelocity", "rate of elongation of the spring-damper", levelSet, categoryState,
     X_springDamper_relativeVelocity, causalityLocal, variabilityContinuous, initialExact},
    // The initial equations put the support at the reference position.
    {"support.position", "filtered support position", levelSet, categoryState, X_support_position,
     causalityLocal, variabilityContinuous, initialCalculated},
    {"support.velocity", "filtered support velocity", levelSet, categoryState, X_support_velocity,
     causalityLocal, variabilityContinuous, initialExact},

    {"der(springDamper.relativePosition)", nullptr, levelDerivatives, categoryDerivative,
     X_springDamper_relativePosition, causalityLocal, variabilityContinuous, initialCalculated},
    {"der(springDamper.relativeVelocity)", nullptr, levelDerivatives, categoryDerivative,
     X_springDamper_relativeVelocity, causalityLocal, variabilityContinuous, initialCalculated},
    {"der(support.position)", nullptr, levelDerivatives, categoryDerivative, X_support_position,
     causalityLocal, variabilityContinuous, initialCalculated},
    {"der(support.velocity)", nullptr, levelDerivatives, categoryDerivative, X_support_velocity,
     causalityLocal, variabilityContinuous, initialCalculated},

    {"positionReference", "reference position of the support", levelSet, categoryInput,
     U_positionReference, causalityInput, variabilityContinuous, initialNone},
    {"f", "external force on the mass", levelSet, categoryInput, U_f, causalityInput,
     variabilityContinuous, initialNone},

    {"massPosition", "position of the far end of the mass", levelOutputs, categoryOutput, Y_massPosition,
     causalityOutput, variabilityContinuous, initialCalculated},
    {"massVelocity", "absolute velocity of the mass", levelOutputs, categoryOutput, Y_massVelocity,
     causalityOutput, variabilityContinuous, initialCalculated},
    {"a", "acceleration of the mass", levelOutputs, categoryOutput, Y_a, causalityOutput,
     variabilityContinuous, initialCalculated},

    {"mass.m", "mass", levelSet, categoryParameter, DP_mass_m, causalityParameter, variabilityFixed,
     initialExact},
    {"mass.length", "length of the mass body", levelSet, categoryParameter, DP_mass_length,
     causalityParameter, variabilityFixed, initialExact},
    {"springDamper.c", "spring constant", levelSet, categoryParameter, DP_springDamper_c, causalityParameter,
     variabilityFixed, initialExact},
    {"springDamper.d", "damping constant", levelSet, categoryParameter, DP_springDamper_d, causalityParameter,
     variabilityFixed, initialExact},
    {"springDamper.unstretchedLength", "unstretched length of the spring", levelSet, categoryParameter,
     DP_springDamper_unstretchedLength, causalityParameter, variabilityFixed, initialExact},
    {"support.criticalFrequency", "critical frequency of the support filter", levelSet, categoryParameter,
     DP_support_criticalFrequency, causalityParameter, variabilityFixed, initialExact},

    {"mass.flange_a.f", "force on the mass from the spring-damper", levelAuxiliaries, categoryAuxiliary,
     W_mass_flange_a_f, causalityLocal, variabilityContinuous, initialCalculated},
    {"springDamper.lossPower", "power dissipated by the damper", levelAuxiliaries, categoryAuxiliary,
     W_springDamper_lossPower, causalityLocal, variabilityContinuous, initialCalculated},
    {"springDamper.springForce", "spring force", levelAuxiliaries, categoryAuxiliary,
     W_springDamper_springForce, causalityLocal, variabilityContinuous, initialCalculated},
    {"springDamper.damperForce", "damper force", levelAuxiliaries, categoryAuxiliary,
     W_springDamper_damperForce, causalityLocal, variabilityContinuous, initialCalculated},
    {"support.omega", "angular critical frequency of the support filter", levelAuxiliaries, categoryAuxiliary,
     W_support_omega, causalityCalculatedParameter, variabilityFixed, initialCalculated},
};

}  // namespace

// Ten seconds show the whole damped oscillation; 0.01 s resolves its period
// of about 2.8 s. The tolerance is the one the library's own integrator uses
// when the importer gives none.
const ModelDescriptionData modelDescription = {
    "Pendra_Mass",
    "Mass-spring-damper model",
    variables,
    static_cast<int>(sizeof(variables) / sizeof(variables[0])),
    {0.0, 10.0, 1e-5, 0.01},
};

}  // namespace pendra
