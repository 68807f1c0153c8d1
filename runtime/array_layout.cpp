/*
 * Maps 1-based index tuples to row-major offsets, and fills column-major matrices one row at a
 * time through a caller-held row counter.
 */
#include "runtime/array_layout.h"

#include "runtime/errors.h"

int RowMajorIndex(int n, const int* dims, const int* indices) {
  int offset = 0;
  for (int k = 0; k < n; ++k) {
    int j = indices[k];
    int dim = dims[k];
    if (!((j >= 1) && (j <= dim))) {
      TarvexAssert(0, "(j>=1)&&(j<=dim)", "Index out of bounds");
      return 0;
    }
    // Horner step, one dimension at a time: dims {3,4} with indices (2,3) give (0*3+1)*4+2 = 6.
    offset = offset * dim + j - 1;
  }
  return offset;
}

void appendMatrixRow(double* matrix, int ld, int n, int* rowCounter, const double* source,
                     int sourceCount) {
  int r = ++*rowCounter;
  for (int i = 1; i <= n; ++i)
    matrix[(r - 1) + static_cast<long>(ld) * (i - 1)] = i <= sourceCount ? source[i - 1] : 0.0;
}
