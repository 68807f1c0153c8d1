#ifndef TVX_EVALUATION_MODEL_API_H
#define TVX_EVALUATION_MODEL_API_H

// Everything that model code reaches of the runtime, the solvers, the
// compiled Modelica functions and the evaluation engine: a model's files
// include this header and nothing else of the layers below.

// The data block, the model interface and the protocol values.
#include "runtime/did.h"
#include "runtime/model_description.h"
#include "runtime/model_interface.h"
#include "runtime/protocol.h"
#include "runtime/value_reference.h"

// Runtime support of generated code.
#include "runtime/animation_encoding.h"
#include "runtime/array_layout.h"
#include "runtime/array_operations.h"
#include "runtime/array_subscripts.h"
#include "runtime/array_values.h"
#include "runtime/c_locale.h"
#include "runtime/delay.h"
#include "runtime/elapsed_time.h"
#include "runtime/event_storage.h"
#include "runtime/events.h"
#include "runtime/guarded_math.h"
#include "runtime/homotopy.h"
#include "runtime/matrix_algebra.h"
#include "runtime/messages.h"
#include "runtime/model_dimensions.h"
#include "runtime/modelica_bridges.h"
#include "runtime/permanent_pools.h"
#include "runtime/relations.h"
#include "runtime/resources.h"
#include "runtime/sample_event.h"
#include "runtime/smooth_step.h"
#include "runtime/step_prediction.h"
#include "runtime/string_conversion.h"
#include "runtime/string_slots.h"
#include "runtime/temporary_pools.h"
#include "runtime/thread_data.h"

// Equation solvers.
#include "solvers/lapack.h"
#include "solvers/linear_solver.h"
#include "solvers/matrix_inverse.h"
#include "solvers/nonlinear_solver.h"
#include "solvers/state_selection.h"

// Compiled Modelica library functions.
#include "modelica/fluid_utilities.h"
#include "modelica/function_frame.h"
#include "modelica/ideal_gas.h"
#include "modelica/moist_air.h"
#include "modelica/scalar_solve.h"
#include "modelica/static_head.h"
#include "modelica/string_equality.h"
#include "modelica/wall_friction.h"

// The evaluation engine: section guards, numbered block errors and the
// nonlinear-system block engine.
#include "evaluation/dsblock_error.h"
#include "evaluation/model_arguments.h"
#include "evaluation/model_evaluation.h"
#include "evaluation/nonlinear_block.h"
#include "evaluation/section_guards.h"

#endif
