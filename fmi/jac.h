// The dense Jacobian of the integrator, J = df/dy of the model's state
// derivatives, by forward difference quotients through the right-hand side
// jac_f. When the model supplies column groups (structurally independent
// columns), all columns of a group are perturbed together and one model
// evaluation fills them; otherwise, and whenever the grouped evaluation fails,
// column by column with retries.
//
// The model's tables (ModelInterface::jacobianColumnGroups and
// jacobianGroupPatterns) are flat int arrays:
// - column groups: the group count, then per group its column count k and k
//   1-based columns;
// - patterns, one per group in the same order, each its kind followed by
//   kind 0: nStates ints, entry r the 1-based column of the group that row
//           r + 1 depends on (0: none);
//   kind 1: an entry count, then per entry {column, row count m, m rows}
//           (1-based).
#ifndef TVX_FMI_JAC_H
#define TVX_FMI_JAC_H

#include "fmi/component.h"
#include "integrator/sundials_adapter.h"

// The number of column groups the instance's Jacobian uses (0: none).
void jac_setup(Component* comp, int n);
int jac_group_count(const Component* comp);

// The group count of the bound model's table (0 without a model or table).
int jac_model_group_count();

// The increment parameters: srur = sqrt(unit roundoff) and the minimum
// increment. 0, or 1 when an integrator getter failed.
int compute_Jconf(N_Vector y, N_Vector fy, double* srur, double* minInc, Component* comp);

// Fills J group by group. 0 success; 1 when a model evaluation failed
// recoverably, a table entry is unusable or a pattern kind is unknown; -1
// when an evaluation failed in a way that ends the instance.
int compute_Jdata(N_Vector y, N_Vector fy, DlsMat J, double t, double srur, double minInc,
                  N_Vector ewt, N_Vector increments, Component* comp);

// The integrator's dense Jacobian function; J arrives zeroed. 0 success, 1 a
// recoverable failure, -1 after a failure that ends the instance. y, tmp2's
// data pointer and the model's Jacobian-running word are as on entry when it
// returns.
int jac_Jacobian(long N, double t, N_Vector y, N_Vector fy, DlsMat J, void* comp, N_Vector tmp1,
                 N_Vector tmp2, N_Vector tmp3);

#endif
