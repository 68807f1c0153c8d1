#include "solvers/matrix_inverse.h"

#include <climits>

#include "runtime/array_internal.h"
#include "runtime/temporary_pools.h"
#include "solvers/linear_solver.h"

namespace {

// Orthogonal factorisation of the equilibrated matrix, without the LU
// attempt.
const int kInverseJob = kLinearJobOrthogonal | kLinearJobEquilibrate;

// A pool request of count elements; beyond the int range the pool refuses.
int poolCount(long long count) { return count > INT_MAX ? -1 : static_cast<int>(count); }

}  // namespace

RealArray RealInverse(RealArray a) {
  if (!arrayCheck(a.ndims == 2, "A.ndims==2", "Can only invert matrices") ||
      !arrayCheck(a.dims[0] == a.dims[1], "A.dims[0]==A.dims[1]",
                  "Can only invert square matrices"))
    return arrayFailed<RealArray>();
  int n = a.dims[0];
  // Allocated below the mark, so that it outlives the work areas.
  RealArray res = RealTemporarySameSize(a);
  if (!res.data) return res;
  const Mark mark = PushMark();
  const long long order = n;
  // The solver's work areas for order n.
  double* work = AllocateRealbuffer(poolCount((order + 6) * order + 4));
  int* iwork = AllocateIntegerbuffer(poolCount(2 * order + 1));
  if (!work || !iwork) {
    RestoreMark(mark);
    return arrayFailed<RealArray>();
  }

  // The solver reads the matrix column by column, that is, it solves with the
  // transpose of the row-major matrix: its solution for the k-th unit vector
  // is row k of the inverse. One factorisation serves every row.
  const int systemNumber = 0;
  const int job = kInverseJob;
  const double time = 0.0;
  const int noteSingular = 0;
  const int flags = 0;
  int factorState = 0;
  int error = 0;
  for (int k = 0; k < n && error == 0; ++k) {
    double* row = res.data + order * k;
    for (int j = 0; j < n; ++j) row[j] = j == k ? 1.0 : 0.0;
    SolveLinearSystem(&systemNumber, &job, a.data, &n, &a.dims[1], row, &time, &noteSingular,
                      &flags, work, iwork, &factorState, &error);
  }
  RestoreMark(mark);

  if (error != 0) {
    // A singular 1 x 1 matrix inverts to 0.
    if (n == 1) {
      res.data[0] = 0.0;
      return res;
    }
    TarvexAssert(0, "IError==0", "Inverse failed");
    return arrayFailed<RealArray>();
  }
  return res;
}
