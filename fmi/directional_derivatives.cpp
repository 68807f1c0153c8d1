// Directional derivatives dz = (dz/dv) dv: a product with the model's analytic
// Jacobian when it provides one, otherwise a central difference of two model
// evaluations with all knowns moved along the seed at once.

#include <math.h>
#include <string.h>

#include "runtime/did.h"
#include "fmi/calling_sequence.h"
#include "fmi/fmi_functions.h"
#include "fmi/logging.h"
#include "runtime/model_dimensions.h"
#include "fmi/model_evaluation.h"
#include "fmi/model_exchange.h"
#include "runtime/model_interface.h"
#include "runtime/value_reference.h"

namespace {

const char* const label = "fmi2GetDirectionalDerivative";

// Upper bound of the difference step, and the relative step per unit of a
// known's magnitude.
const double maximumStep = 1e6;
const double relativeStep = 1e-5;

// Indices into ddWork: the first three arrays hold nv knowns (values, plus, minus), and the last
// three hold nz unknowns; growWork is called with first set to 0 and to 3.
enum { knownValues, knownPlus, knownMinus, unknownValues, unknownPlus, unknownMinus };

template <typename T>
void release(const fmi2CallbackFunctions* f, T*& p) {
  // The pointer is nulled even when it was already null, so later presence checks see the array as
  // missing.
  if (p) f->freeMemory(p);
  p = nullptr;
}

// Grows three work arrays of ddWork (from first on) to n doubles and records
// the new capacity; false when one is missing afterwards.
bool growWork(Component* c, int first, unsigned* capacity, unsigned n) {
  double** work = &c->dd.ddWork[first];
  bool present = work[0] && work[1] && work[2];
  // Existing arrays are kept only when all three are present and big enough; otherwise all three
  // are reallocated, and their old contents are lost.
  if (present && *capacity >= n) return true;
  const fmi2CallbackFunctions* f = c->functions;
  for (int k = 0; k < 3; ++k) {
    release(f, work[k]);
    work[k] = static_cast<double*>(f->allocateMemory(n, sizeof(double)));
  }
  present = work[0] && work[1] && work[2];
  *capacity = present ? n : 0;
  return present;
}

bool growMatrix(Component* c, int index, double** matrix, int size) {
  if (*matrix && c->dd.jacobianSizes[index] >= size) return true;
  release(c->functions, *matrix);
  *matrix = static_cast<double*>(c->functions->allocateMemory(static_cast<size_t>(size) + 1, sizeof(double)));
  c->dd.jacobianSizes[index] = *matrix ? size : 0;
  return *matrix != nullptr;
}

fmi2Status allocationFailed(Component* c) {
  util_logger(c, c->instanceName, fmi2Error, "", "%s: memory allocation failed", label);
  return fmi2Error;
}

fmi2Status analytic(Component* c, const fmi2ValueReference* zRef, size_t nz, const fmi2ValueReference* vRef,
                    size_t nv, const fmi2Real* dv, fmi2Real* dz) {
  int nx = 0, nx2 = 0, nu = 0, ny = 0, nw = 0, np = 0, nrel = 0, ncons = 0, dae = 0;
  GetDimensions(&nx, &nx2, &nu, &ny, &nw, &np, &nrel, &ncons, &dae);
  // Slots 0–3 of jacobianSizes track A (nx×nx), B (nx×nu), C (ny×nx) and D (ny×nu).
  if (!growMatrix(c, 0, &c->dd.jacobianA, nx * nx) || !growMatrix(c, 1, &c->dd.jacobianB, nx * nu) ||
      !growMatrix(c, 2, &c->dd.jacobianC, ny * nx) || !growMatrix(c, 3, &c->dd.jacobianD, ny * nu))
    return allocationFailed(c);

  fmi2Status result = fmi2OK;
  // The matrices are recomputed when the cache has not gone past outputs or when values changed
  // since the last Jacobian; the pointers are handed to the model first, so that the
  // derivative-level evaluation fills them.
  if (c->demandDone <= demandOutputs || c->dd.jacobianStale) {
    SetKorvanJacobianPointers(c->did, c->dd.jacobianA, c->dd.jacobianB, c->dd.jacobianC, c->dd.jacobianD, nx, nu, ny, 0, 0,
                              0, 0);
    if (util_refresh_cache(c, demandDerivatives, label, nullptr) != 0)
      result = fmi2Error;
    else
      c->dd.jacobianStale = 0;
  }
  for (size_t j = 0; result == fmi2OK && j < nv; ++j) {
    // A zero seed adds nothing, so its value reference is not checked either.
    if (dv[j] == 0.0) continue;
    const unsigned vCategory = vrCategory(vRef[j]);
    const unsigned v = vrIndex(vRef[j]);
    const double* derivativeMatrix = nullptr;
    const double* outputMatrix = nullptr;
    unsigned vCount = 0;
    if (!vrIsTime(vRef[j]) && vCategory == categoryState) {
      derivativeMatrix = c->dd.jacobianA;
      outputMatrix = c->dd.jacobianC;
      vCount = static_cast<unsigned>(nx);
    } else if (!vrIsTime(vRef[j]) && vCategory == categoryInput) {
      derivativeMatrix = c->dd.jacobianB;
      outputMatrix = c->dd.jacobianD;
      vCount = static_cast<unsigned>(nu);
    }
    // A known that is neither a state nor an input leaves vCount at 0, so any index fails here.
    if (v >= vCount) {
      util_logger(c, c->instanceName, fmi2Error, "", "%s: v_ref[%d] refers neither to state nor input", label,
                  static_cast<int>(j));
      result = fmi2Error;
      break;
    }
    for (size_t k = 0; k < nz; ++k) {
      const unsigned zCategory = vrCategory(zRef[k]);
      const unsigned z = vrIndex(zRef[k]);
      if (!vrIsTime(zRef[k]) && zCategory == categoryDerivative && z < static_cast<unsigned>(nx)) {
        // The matrices are column-major: entry (z, v) sits at z + v·nx. For example, with nx = 3,
        // z = 1 and v = 2, the index is 7.
        dz[k] += dv[j] * derivativeMatrix[z + static_cast<size_t>(v) * nx];
      } else if (!vrIsTime(zRef[k]) && zCategory == categoryOutput && z < static_cast<unsigned>(ny)) {
        dz[k] += dv[j] * outputMatrix[z + static_cast<size_t>(v) * ny];
      } else {
        util_logger(c, c->instanceName, fmi2Error, "", "%s: z_ref[%d] refers neither to state derivative nor output",
                    label, static_cast<int>(k));
        result = fmi2Error;
        break;
      }
    }
  }
  // The matrices are detached on every path, so later evaluations do not write into them.
  SetKorvanJacobianPointers(c->did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
  return result;
}

// The snapshot way saves the instance before the knowns move and returns to it
// afterwards; the plain way sets the knowns back.
fmi2Status putKnownsBack(Component* c, const fmi2ValueReference* vRef, size_t nv, const double* v, bool snapshot) {
  if (!snapshot) return util_set_reals(c, vRef, nv, v);
  fmi2Status status = fmiSetFMUstate_(c, c->dd.ddSnapshot);
  // The enforce flag raised before perturbing is lowered only after a successful restore.
  if (status == fmi2OK) SetKorvanEnforceWhen(c->did, 0);
  return status;
}

// Reads the unknowns at the perturbed knowns, whatever the cache says.
fmi2Status readPerturbed(Component* c, const fmi2ValueReference* zRef, size_t nz, double* z) {
  // The flag makes every read evaluate the model; it is cleared whether or not the read succeeds.
  c->dd.forceEvaluation = 1;
  fmi2Status status = fmiGetReal_(c, zRef, nz, z);
  c->dd.forceEvaluation = 0;
  return status;
}

fmi2Status finiteDifference(Component* c, const fmi2ValueReference* zRef, size_t nz, const fmi2ValueReference* vRef,
                            size_t nv, const fmi2Real* dv, fmi2Real* dz) {
  if (!growWork(c, knownValues, &c->dd.ddCapacity[0], static_cast<unsigned>(nv)) ||
      !growWork(c, unknownValues, &c->dd.ddCapacity[1], static_cast<unsigned>(nz)))
    return allocationFailed(c);
  double* v = c->dd.ddWork[knownValues];
  double* plus = c->dd.ddWork[knownPlus];
  double* minus = c->dd.ddWork[knownMinus];
  double* z0 = c->dd.ddWork[unknownValues];
  double* zp = c->dd.ddWork[unknownPlus];
  double* zm = c->dd.ddWork[unknownMinus];

  // The unperturbed values serve three purposes: v restores the knowns and scales h, and z0 is the
  // base for a one-sided difference.
  fmi2Status status = fmiGetReal_(c, vRef, nv, v);
  if (status != fmi2OK) return status;
  status = fmiGetReal_(c, zRef, nz, z0);
  if (status != fmi2OK) return status;

  const bool snapshot = c->dd.ddUseSnapshots != 0;
  if (snapshot) {
    // The previous snapshot record is passed in, so that an existing state is overwritten rather
    // than a new one made each time; the result is stored back.
    fmi2FMUstate saved = c->dd.ddSnapshot;
    status = fmiGetFMUstate_(c, &saved);
    c->dd.ddSnapshot = static_cast<Component*>(saved);
    if (status != fmi2OK) return status;
    SetKorvanEnforceWhen(c->did, 1);
    // Clearing demandDone means nothing computed before the snapshot counts as done.
    c->demandDone = 0;
  }

  // One step is used for all knowns, the smallest over the nonzero seeds. For example, v = 3 and
  // dv = 2 give (3 + 1)·1e-5 / 2 = 2e-5, and h never exceeds 1e6.
  double h = maximumStep;
  for (size_t i = 0; i < nv; ++i)
    if (dv[i] != 0.0) h = fmin(h, (fabs(v[i]) + 1.0) * relativeStep / fabs(dv[i]));
  for (size_t i = 0; i < nv; ++i) {
    plus[i] = dv[i] == 0.0 ? v[i] : v[i] + h * dv[i];
    minus[i] = dv[i] == 0.0 ? v[i] : v[i] - h * dv[i];
  }

  // From here on the knowns move: every way out puts them back.
  fmi2Status failure = fmi2OK;
  fmi2Status sp = fmi2OK, sm = fmi2OK;
  status = util_set_reals(c, vRef, nv, plus);
  if (status != fmi2OK) {
    failure = status;
  } else {
    sp = readPerturbed(c, zRef, nz, zp);
    if (snapshot) {
      status = fmiSetFMUstate_(c, c->dd.ddSnapshot);
      if (status != fmi2OK) return status;  // the state itself could not be restored
      // Raised again after the restore, before the minus perturbation is evaluated.
      SetKorvanEnforceWhen(c->did, 1);
    }
    status = util_set_reals(c, vRef, nv, minus);
    if (status != fmi2OK) {
      failure = status;
    } else {
      sm = readPerturbed(c, zRef, nz, zm);
      for (size_t k = 0; k < nz; ++k) {
        // A central difference needs both reads; if one fails, a one-sided difference against z0
        // uses half the denominator; if both fail, dz keeps the zeros set by the caller.
        if (sp == fmi2OK && sm == fmi2OK)
          dz[k] = (zp[k] - zm[k]) / (2.0 * h);
        else if (sp == fmi2OK)
          dz[k] = (zp[k] - z0[k]) / h;
        else if (sm == fmi2OK)
          dz[k] = (z0[k] - zm[k]) / h;
      }
      if (sp != fmi2OK && sm != fmi2OK) failure = sm;
    }
  }
  status = putKnownsBack(c, vRef, nv, v, snapshot);
  // A failure during perturbation is reported ahead of the status of putting the knowns back.
  return failure != fmi2OK ? failure : status;
}

}  // namespace

fmi2Status fmiGetDirectionalDerivative_(Component* c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,
                                        const fmi2ValueReference vKnown_ref[], size_t nKnown,
                                        const fmi2Real dvKnown[], fmi2Real dvUnknown[]) {
  fmi2Status refused;
  if (callRefused(c, callGetDirectionalDerivative, label, &refused)) return refused;
  util_logger(c, c->instanceName, fmi2OK, "", "%s", label);
  util_logger(c, c->instanceName, fmi2OK, "", "%s", label);
  // Zeroed first because the analytic product accumulates with +=, and a double failure in the
  // difference leaves entries untouched.
  for (size_t k = 0; k < nUnknown; ++k) dvUnknown[k] = 0.0;
  // Nothing to differentiate, or nothing to differentiate by: the empty or
  // all-zero answer is exact.
  if (nUnknown == 0 || nKnown == 0) return fmi2OK;

  fmi2Status result;
  // The analytic product is used only when the model defines a Jacobian and snapshots are not
  // requested; otherwise the code falls back to finite differences.
  if (tvxModel && tvxModel->jacobianDefined && !c->dd.ddUseSnapshots) {
    result = analytic(c, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown, dvUnknown);
  } else {
    // The run flag is up only for the duration of the finite-difference evaluations, and it is
    // lowered whatever the result.
    c->basicStruct->word[BS_jacobianRunning] = 1;
    result = finiteDifference(c, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown, dvUnknown);
    c->basicStruct->word[BS_jacobianRunning] = 0;
  }
  // Only fmi2Error goes through util_error; warnings and discards return unchanged.
  if (result == fmi2Error) return util_error(c);
  return result;
}
