// Difference-quotient Jacobian of the model's state derivatives, grouped by
// the model's column groups when it has them. The increments follow the rule
// of the integrator's own difference quotient.

#include "fmi/jac.h"

#include <math.h>

#include "runtime/did.h"
#include "fmi/model_exchange.h"
#include "runtime/model_interface.h"
#include "integrator/cvode.h"
#include "fmi/integration.h"

namespace {

// Minimum-increment multiplier of the increment rule.
const double minIncrementFactor = 1000.0;
const double unitRoundoff = 2.220446049250313e-16;  // 2^-52
// A column whose perturbed evaluation fails is tried this often, each retry
// in the opposite direction with a fifth of the increment.
const int columnTries = 5;
const double retryIncrementFactor = -0.2;

int* jacobianRunning(Component* c) { return &c->basicStruct->word[BS_jacobianRunning]; }

// The increment of one state component y_j with error weight ewt_j.
double increment(double yj, double ewtj, double srur, double minInc) {
  double inc = fmax(srur * fabs(yj), minInc / ewtj);
  return yj < 0.0 ? -inc : inc;
}

// Evaluates f at (t, y) into fy: 0, 1 recoverable failure, -1 ends the instance.
int evaluate(Component* c, double t, N_Vector y, N_Vector fy) {
  int r = jac_f(t, y, fy, c);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool inGroup(int col, const int* columns, int count) {
  for (int i = 0; i < count; ++i)
    if (columns[i] == col) return true;
  return false;
}

// Reads the pattern of one group and fills its columns of J. p is moved past
// the pattern; returns 1 for an unusable pattern (also one naming a column
// outside the group, whose increment this evaluation did not apply).
int fillGroup(const int** p, long n, DlsMat J, const double* fNew, const double* fy, const double* inc,
              const int* columns, int count) {
  const int kind = *(*p)++;
  if (kind == 0) {
    const int* rows = *p;
    *p += n;
    for (long r = 0; r < n; ++r) {
      const int col = rows[r];
      if (col == 0) continue;
      if (!inGroup(col, columns, count)) return 1;
      denseColumn(J, col - 1)[r] = (fNew[r] - fy[r]) / inc[col - 1];
    }
    return 0;
  }
  if (kind == 1) {
    const int entries = *(*p)++;
    if (entries < 0) return 1;
    for (int e = 0; e < entries; ++e) {
      const int col = *(*p)++;
      const int m = *(*p)++;
      if (!inGroup(col, columns, count) || m < 0 || m > n) return 1;
      double* column = denseColumn(J, col - 1);
      for (int k = 0; k < m; ++k) {
        const int r = *(*p)++;
        if (r < 1 || r > n) return 1;
        column[r - 1] = (fNew[r - 1] - fy[r - 1]) / inc[col - 1];
      }
    }
    return 0;
  }
  return 1;
}

// Column by column, with retries of a failed evaluation. tmp2's data pointer
// is moved onto each column in turn; the caller puts it back.
int columnByColumn(long n, double t, N_Vector y, N_Vector fy, DlsMat J, Component* c, N_Vector tmp1,
                   N_Vector tmp2, double srur, double minInc) {
  double* ydata = N_VGetArrayPointer(y);
  const double* ewt = N_VGetArrayPointer(c->cosim.iData->errWeights);
  for (long j = 0; j < n; ++j) {
    N_VSetArrayPointer(denseColumn(J, j), tmp2);
    const double s = ydata[j];
    double inc = increment(s, ewt[j], srur, minInc);
    int result = 1;
    for (int attempt = 0; attempt < columnTries; ++attempt) {
      ydata[j] = s + inc;
      inc = ydata[j] - s;  // the increment actually applied
      result = evaluate(c, t, y, tmp1);
      if (result <= 0) break;
      inc *= retryIncrementFactor;
    }
    ydata[j] = s;
    if (result != 0) return result;
    N_VLinearSum(1.0 / inc, tmp1, -1.0 / inc, fy, tmp2);
  }
  return 0;
}

}  // namespace

void jac_setup(Component* comp, int n) { comp->cosim.jacobianGroups = n > 0 ? n : 0; }

int jac_group_count(const Component* comp) { return comp->cosim.jacobianGroups; }

int jac_model_group_count() {
  const ModelInterface* m = tvxModel;
  if (!m || !m->jacobianColumnGroups || !m->jacobianGroupPatterns) return 0;
  return m->jacobianColumnGroups[0];
}

int compute_Jconf(N_Vector /*y*/, N_Vector fy, double* srur, double* minInc, Component* comp) {
  IntegrationData* d = comp->cosim.iData;
  int flag = CVodeGetErrWeights(d->cvode_mem, d->errWeights);
  if (util_check_flag(&flag, "CVodeGetErrWeights", 1, comp)) return 1;
  *srur = sqrt(unitRoundoff);
  const double fnorm = N_VWrmsNorm(fy, d->errWeights);
  double h = 0.0;
  flag = CVodeGetCurrentStep(d->cvode_mem, &h);
  if (util_check_flag(&flag, "CVodeGetCurrentStep", 1, comp)) return 1;
  *minInc = fnorm != 0.0 ? minIncrementFactor * fabs(h) * unitRoundoff * comp->nStates * fnorm : 1.0;
  return 0;
}

int compute_Jdata(N_Vector y, N_Vector fy, DlsMat J, double t, double srur, double minInc, N_Vector ewt,
                  N_Vector increments, Component* comp) {
  const ModelInterface* m = tvxModel;
  if (!m || !m->jacobianColumnGroups || !m->jacobianGroupPatterns) return 1;
  const int* groups = m->jacobianColumnGroups;
  const int nGroups = jac_group_count(comp);
  if (groups[0] != nGroups) return 1;
  const long n = denseColumns(J);
  for (long j = 0; j < n; ++j) {
    double* column = denseColumn(J, j);
    for (long r = 0; r < denseRows(J); ++r) column[r] = 0.0;
  }
  IntegrationData* d = comp->cosim.iData;
  double* ydata = N_VGetArrayPointer(y);
  const double* ewtData = N_VGetArrayPointer(ewt);
  double* inc = N_VGetArrayPointer(increments);
  double* saved = N_VGetArrayPointer(d->work2);
  const double* fNew = N_VGetArrayPointer(d->work1);
  const double* fyData = N_VGetArrayPointer(fy);
  const int* group = groups + 1;
  const int* pattern = m->jacobianGroupPatterns;
  for (int k = 0; k < nGroups; ++k) {
    const int count = *group++;
    if (count < 0 || count > n) return 1;
    const int* columns = group;
    group += count;
    for (int i = 0; i < count; ++i)
      if (columns[i] < 1 || columns[i] > n) return 1;
    for (int i = 0; i < count; ++i) {
      const int c = columns[i] - 1;
      saved[c] = ydata[c];
      inc[c] = increment(saved[c], ewtData[c], srur, minInc);
      ydata[c] += inc[c];
      inc[c] = ydata[c] - saved[c];
    }
    const int result = evaluate(comp, t, y, d->work1);
    for (int i = 0; i < count; ++i) ydata[columns[i] - 1] = saved[columns[i] - 1];
    if (result != 0) return result;
    if (fillGroup(&pattern, n, J, fNew, fyData, inc, columns, count)) return 1;
  }
  return 0;
}

int jac_Jacobian(long N, double t, N_Vector y, N_Vector fy, DlsMat J, void* comp, N_Vector tmp1, N_Vector tmp2,
                 N_Vector tmp3) {
  Component* c = static_cast<Component*>(comp);
  double srur = 0.0;
  double minInc = 0.0;
  if (compute_Jconf(y, fy, &srur, &minInc, c)) return 1;
  *jacobianRunning(c) = 1;
  int result = 1;
  if (jac_group_count(c) > 0)
    result = compute_Jdata(y, fy, J, t, srur, minInc, c->cosim.iData->errWeights, tmp3, c);
  if (result > 0) {
    double* tmp2Data = N_VGetArrayPointer(tmp2);
    result = columnByColumn(N, t, y, fy, J, c, tmp1, tmp2, srur, minInc);
    N_VSetArrayPointer(tmp2Data, tmp2);
  }
  *jacobianRunning(c) = 0;
  return result;
}
