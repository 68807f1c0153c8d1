#ifndef TVX_RUNTIME_ARRAY_LAYOUT_H
#define TVX_RUNTIME_ARRAY_LAYOUT_H

// Row-major offsets of 1-based index tuples, and row-wise filling of
// column-major matrices.

// 0-based offset of indices[0..n-1] in an array of dims[0..n-1]; an index
// outside 1..dims[k] raises "Index out of bounds" (0 when no evaluation is
// armed to take the error).
int RowMajorIndex(int n, const int* dims, const int* indices);

// Adds one to *rowCounter (r) and writes row r of the column-major matrix with
// leading dimension ld: source[i-1] for columns i <= sourceCount, 0 after.
void appendMatrixRow(double* matrix, int ld, int n, int* rowCounter, const double* source,
                     int sourceCount);

#endif
