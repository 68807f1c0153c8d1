// The one place that includes SUNDIALS. The integrator is our own code; it
// uses only the serial N_Vector module, the dense-matrix helpers and the small
// math helpers of SUNDIALS 6.4, under the names below. A change of SUNDIALS
// version touches this file only.
//
// - N_VNew_Serial(n) and N_VMake_Serial(n, data) keep the context-free form:
//   every vector is created in one process-wide SUNContext, made on first use
//   (thread-safe) and freed when the library is unloaded or the process ends.
//   A clone (N_VClone) shares the context of its original.
// - The other N_V... operations are SUNDIALS' own, unchanged.
// - Dense matrices: DlsMat (column-major, cols[j] points at column j) and the
//   dense... functions below; pivots are DenseIndex arrays.
#ifndef TVX_INTEGRATOR_SUNDIALS_ADAPTER_H
#define TVX_INTEGRATOR_SUNDIALS_ADAPTER_H

#include <stdlib.h>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_dense.h>
#include <sundials/sundials_direct.h>
#include <sundials/sundials_math.h>
#include <sundials/sundials_nvector.h>
#include <sundials/sundials_types.h>

static_assert(sizeof(realtype) == sizeof(double), "the integrator works in double precision");

typedef SUNDlsMat DlsMat;
typedef sunindextype DenseIndex;

// ---- context --------------------------------------------------------------

inline SUNContext& sundialsContextSlot() {
  static SUNContext context = nullptr;
  return context;
}

inline void sundialsFreeContext() {
  if (sundialsContextSlot() != nullptr) SUNContext_Free(&sundialsContextSlot());
}

// The process-wide context; null when SUNDIALS could not create one.
inline SUNContext sundialsContext() {
  static const bool created = [] {
    if (SUNContext_Create(nullptr, &sundialsContextSlot()) != 0) {
      sundialsContextSlot() = nullptr;
      return false;
    }
    atexit(sundialsFreeContext);
    return true;
  }();
  return created ? sundialsContextSlot() : nullptr;
}

// ---- vectors --------------------------------------------------------------

// Context-free creation (overloads of SUNDIALS' functions of the same name).
inline N_Vector N_VNew_Serial(long n) {
  SUNContext context = sundialsContext();
  return context != nullptr ? N_VNew_Serial(static_cast<sunindextype>(n), context) : nullptr;
}

// Wraps data without copying; destroying the vector never frees data.
inline N_Vector N_VMake_Serial(long n, double* data) {
  SUNContext context = sundialsContext();
  return context != nullptr ? N_VMake_Serial(static_cast<sunindextype>(n), data, context)
                            : nullptr;
}

inline long nvLength(N_Vector v) { return static_cast<long>(N_VGetLength(v)); }

// Real and integer words of one vector.
inline void nvSpace(N_Vector v, long* realWords, long* intWords) {
  sunindextype lrw = 0;
  sunindextype liw = 0;
  N_VSpace(v, &lrw, &liw);
  *realWords = static_cast<long>(lrw);
  *intWords = static_cast<long>(liw);
}

// Whether v carries every operation the integrator applies to its vectors.
inline bool nvHasIntegratorOps(N_Vector v) {
  N_Vector_Ops ops = v->ops;
  return ops != nullptr && ops->nvclone != nullptr && ops->nvdestroy != nullptr &&
         ops->nvlinearsum != nullptr && ops->nvconst != nullptr && ops->nvprod != nullptr &&
         ops->nvdiv != nullptr && ops->nvscale != nullptr && ops->nvabs != nullptr &&
         ops->nvinv != nullptr && ops->nvaddconst != nullptr && ops->nvmaxnorm != nullptr &&
         ops->nvwrmsnorm != nullptr && ops->nvmin != nullptr;
}

// Whether v gives direct access to its data (needed by the dense solver).
inline bool nvHasArrayOps(N_Vector v) {
  N_Vector_Ops ops = v->ops;
  return ops != nullptr && ops->nvgetarraypointer != nullptr && ops->nvsetarraypointer != nullptr;
}

// ---- dense matrices -------------------------------------------------------

inline DlsMat denseNewMat(long m, long n) { return SUNDlsMat_NewDenseMat(m, n); }
inline void denseDestroyMat(DlsMat a) { SUNDlsMat_DestroyMat(a); }
inline DenseIndex* denseNewPivots(long n) { return SUNDlsMat_NewIndexArray(n); }
inline void denseDestroyPivots(DenseIndex* p) { SUNDlsMat_DestroyArray(p); }
inline void denseSetToZero(DlsMat a) { SUNDlsMat_SetToZero(a); }
// b = a
inline void denseCopy(DlsMat a, DlsMat b) { SUNDlsMat_DenseCopy(a, b); }
inline void denseScale(double c, DlsMat a) { SUNDlsMat_DenseScale(c, a); }
inline void denseAddIdentity(DlsMat a) { SUNDlsMat_AddIdentity(a); }
// LU with partial pivoting; 0, or the 1-based column of the first zero pivot.
inline long denseGETRF(DlsMat a, DenseIndex* p) { return static_cast<long>(SUNDlsMat_DenseGETRF(a, p)); }
// Solves with the factors of denseGETRF; b is overwritten by the solution.
inline void denseGETRS(DlsMat a, DenseIndex* p, double* b) { SUNDlsMat_DenseGETRS(a, p, b); }
inline double* denseColumn(DlsMat a, long j) { return a->cols[j]; }
inline long denseRows(DlsMat a) { return static_cast<long>(a->M); }
inline long denseColumns(DlsMat a) { return static_cast<long>(a->N); }

// ---- math helpers ---------------------------------------------------------

inline double sunAbs(double x) { return SUNRabs(x); }
inline double sunSqrt(double x) { return SUNRsqrt(x); }
inline double sunPowerI(double base, int exponent) { return SUNRpowerI(base, exponent); }
inline double sunPowerR(double base, double exponent) { return SUNRpowerR(base, exponent); }

#endif
