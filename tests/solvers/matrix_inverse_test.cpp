// The matrix inverse of the array library, solved with the dense linear
// solver.

#include "solvers/matrix_inverse.h"

#include <cmath>
#include <vector>

#include "runtime/array_fixture.h"
#include "runtime/matrix_algebra.h"

namespace {

using MatrixInverse = ArrayTest;

RealArray matrixOf(int n, std::vector<double> values) {
  RealArray a = RealTemporaryMatrix(n, n);
  for (int i = 0; i < n * n; ++i) a.data[i] = values[i];
  return a;
}

TEST_F(MatrixInverse, InvertsRowMajorMatrices) {
  struct Case {
    int n;
    std::vector<double> a;
    std::vector<double> inverse;
  } cases[] = {
      {2, {2, 0, 0, 4}, {0.5, 0, 0, 0.25}},
      // Not the transpose of the inverse.
      {2, {1, 2, 3, 4}, {-2, 1, 1.5, -0.5}},
      {3, {2, -1, 0, -1, 2, -1, 0, -1, 2}, {0.75, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 0.75}},
      {1, {-8}, {-0.125}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    RealArray a = matrixOf(c.n, c.a);
    const std::vector<double> before = elementsOf(a);
    RealArray inverse = RealInverse(a);
    EXPECT_EQ(dimsOf(inverse), (std::vector<int>{c.n, c.n}));
    const std::vector<double> got = elementsOf(inverse);
    for (int i = 0; i < c.n * c.n; ++i) EXPECT_NEAR(got[i], c.inverse[i], 1e-14) << i;
    EXPECT_EQ(elementsOf(a), before);
  }
}

// A product with the original gives the identity, and the work areas of the
// solver are given back to the pool.
TEST_F(MatrixInverse, ProductWithInverseIsIdentity) {
  const int n = 6;
  RealArray a = RealTemporaryMatrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a.data[i * n + j] = 1.0 / (1 + i + j) + (i == j ? 1.0 : 0.0);
  const Mark before = PushMark();
  RealArray inverse = RealInverse(a);
  RealArray next = RealTemporaryVector(1);
  // Only the result stayed allocated.
  EXPECT_EQ(next.data, inverse.data + n * n);
  RealArray p = RealMatrixTimesMatrix(a, inverse);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) EXPECT_NEAR(p.data[i * n + j], i == j ? 1.0 : 0.0, 1e-13);
  RestoreMark(before);
}

TEST_F(MatrixInverse, SingularMatrices) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> a;
  } cases[] = {
      {"rank one", 2, {1, 2, 2, 4}},
      {"all zero", 2, {0, 0, 0, 0}},
      {"all zero 3 x 3", 3, std::vector<double>(9, 0.0)},
      // Only the unit vectors after the first are outside the range: every
      // row must be checked, not only the last.
      {"zero first row", 2, {0, 0, 0, 1}},
      {"zero last row", 2, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealArray a = matrixOf(c.n, c.a);
    EXPECT_EQ(errorOf([&] { RealInverse(a); }), failure("Inverse failed", "IError==0"));
  }

  // A singular 1 x 1 matrix inverts to 0 without error.
  RealArray zero = matrixOf(1, {0});
  RealArray inverse;
  EXPECT_TRUE(runs([&] { inverse = RealInverse(zero); }));
  EXPECT_EQ(elementsOf(inverse), (std::vector<double>{0.0}));
}

TEST_F(MatrixInverse, ShapeErrors) {
  RealArray v = RealTemporaryVector(3);
  RealArray m = RealTemporaryMatrix(2, 3);
  EXPECT_EQ(errorOf([&] { RealInverse(v); }), failure("Can only invert matrices", "A.ndims==2"));
  EXPECT_EQ(errorOf([&] { RealInverse(m); }),
            failure("Can only invert square matrices", "A.dims[0]==A.dims[1]"));
}

}  // namespace
