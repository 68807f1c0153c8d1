// Matrix algebra on array values: shapes, products and their size errors,
// constructions and matrix powers.

#include "runtime/matrix_algebra.h"

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runtime/array_fixture.h"

namespace {

using MatrixAlgebra = ArrayTest;

// The dims are taken as given, and only the first values.size() elements are set in storage order.
// An empty list leaves the contents as allocated, for arrays whose shape is all that matters.
RealArray realOf(std::vector<int> dims, std::vector<double> values) {
  RealArray a = RealTemporaryArrayV(static_cast<int>(dims.size()), dims.data());
  for (size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
  return a;
}

// This is the Integer counterpart of realOf: same dims handling, and only the listed values are
// written.
IntegerArray integerOf(std::vector<int> dims, std::vector<int> values) {
  IntegerArray a = IntegerTemporaryArrayV(static_cast<int>(dims.size()), dims.data());
  for (size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
  return a;
}

// Plain row-major product for comparisons.
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, int n) {
  // This gives an n by n row-major product, used as the reference for matrix powers. r[i][j] sums
  // a[i][t] * b[t][j].
  std::vector<double> r(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int t = 0; t < n; ++t) r[i * n + j] += a[i * n + t] * b[t * n + j];
  return r;
}

TEST_F(MatrixAlgebra, Transpose) {
  // Element (i, j) moves to (j, i), so the 2x3 rows {1,2,3} and {4,5,6} read back column by
  // column.
  RealArray m = RealTranspose(realOf({2, 3}, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(dimsOf(m), (std::vector<int>{3, 2}));
  EXPECT_EQ(elementsOf(m), (std::vector<double>{1, 4, 2, 5, 3, 6}));

  // Trailing blocks move whole.
  RealArray t = RealTranspose(realOf({2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Only the first two dimensions swap, and each trailing pair stays intact. Output (0, 1) is
  // source (1, 0), which is {7, 8}.
  EXPECT_EQ(dimsOf(t), (std::vector<int>{3, 2, 2}));
  EXPECT_EQ(elementsOf(t), (std::vector<double>{1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12}));

  // The 2x2 string matrix [a b; c d] becomes [a c; b d], which puts "c" at storage index 1 and "b"
  // at index 2.
  StringArray s = StringTranspose(StringArrayOfArrays(2, StringVectorOfScalars(2, "a", "b"),
                                                      StringVectorOfScalars(2, "c", "d")));
  EXPECT_STREQ(s.data[1], "c");
  EXPECT_STREQ(s.data[2], "b");

  // A 1x3 matrix becomes 3x1 with the same storage order.
  EXPECT_EQ(elementsOf(IntegerTranspose(integerOf({1, 3}, {7, 8, 9}))),
            (std::vector<int>{7, 8, 9}));
}

TEST_F(MatrixAlgebra, SymmetricMirrorsTheUpperTriangle) {
  // The lower triangle is overwritten from the upper one: entry (1, 0) takes 2 from (0, 1) in
  // place of 3.
  EXPECT_EQ(elementsOf(RealSymmetric(realOf({2, 2}, {1, 2, 3, 4}))),
            (std::vector<double>{1, 2, 2, 4}));
  EXPECT_EQ(elementsOf(IntegerSymmetric(integerOf({3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}))),
            (std::vector<int>{1, 2, 3, 2, 5, 6, 3, 6, 9}));
}

TEST_F(MatrixAlgebra, Products) {
  // 1 * 4 + 2 * (-5) + 3 * 6 = 12, and empty vectors give 0. In the integer case INT_MAX * 2 wraps
  // to -2, and adding 3 gives 1.
  EXPECT_EQ(RealScalarProduct(realOf({3}, {1, 2, 3}), realOf({3}, {4, -5, 6})), 12.0);
  EXPECT_EQ(RealScalarProduct(RealTemporaryVector(0), RealTemporaryVector(0)), 0.0);
  // Integer products wrap.
  EXPECT_EQ(IntegerScalarProduct(integerOf({2}, {INT_MAX, 1}), integerOf({2}, {2, 3})), 1);

  RealArray a = realOf({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray b = realOf({3, 4}, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
  RealArray ab = RealMatrixTimesMatrix(a, b);
  EXPECT_EQ(dimsOf(ab), (std::vector<int>{2, 4}));
  // The last entry is row {4, 5, 6} times column {1, 1, 1}, which is 15.
  EXPECT_EQ(elementsOf(ab), (std::vector<double>{1, 2, 3, 6, 4, 5, 6, 15}));

  RealArray res = RealTemporaryMatrix(2, 4);
  // The Into form writes into res and hands back an array on res's own storage.
  RealArray into = RealMatrixTimesMatrixInto(res, a, b);
  EXPECT_EQ(into.data, res.data);
  EXPECT_EQ(elementsOf(into), elementsOf(ab));

  // 1 - 2 + 6 = 5 and 4 - 5 + 12 = 11. The row {1, -1} times a gives 1 - 4, 2 - 5 and 3 - 6, each
  // equal to -3.
  EXPECT_EQ(elementsOf(RealMatrixTimesVector(a, realOf({3}, {1, -1, 2}))),
            (std::vector<double>{5, 11}));
  EXPECT_EQ(elementsOf(RealVectorTimesMatrix(realOf({2}, {1, -1}), a)),
            (std::vector<double>{-3, -3, -3}));
  EXPECT_EQ(
      elementsOf(IntegerMatrixTimesVector(integerOf({2, 2}, {1, 2, 3, 4}), integerOf({2}, {1, 1}))),
      (std::vector<int>{3, 7}));
  EXPECT_EQ(
      elementsOf(IntegerVectorTimesMatrix(integerOf({2}, {1, 1}), integerOf({2, 2}, {1, 2, 3, 4}))),
      (std::vector<int>{4, 6}));

  // Entry (i, j) is a[i] * b[j], which gives a 2x3 result.
  RealArray outer = RealOuterProduct(realOf({2}, {1, 2}), realOf({3}, {3, 4, 5}));
  EXPECT_EQ(dimsOf(outer), (std::vector<int>{2, 3}));
  EXPECT_EQ(elementsOf(outer), (std::vector<double>{3, 4, 5, 6, 8, 10}));
}

TEST_F(MatrixAlgebra, Constructions) {
  EXPECT_EQ(elementsOf(RealIdentity(3)), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // Order 0 still gives a matrix, with dims {0, 0}.
  EXPECT_EQ(dimsOf(IntegerIdentity(0)), (std::vector<int>{0, 0}));
  EXPECT_EQ(elementsOf(RealDiagonal(realOf({2}, {4, 5}))), (std::vector<double>{4, 0, 0, 5}));
  EXPECT_EQ(elementsOf(RealCross(realOf({3}, {1, 0, 0}), realOf({3}, {0, 1, 0}))),
            (std::vector<double>{0, 0, 1}));
  // (1,2,3) x (4,5,6) = (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
  EXPECT_EQ(elementsOf(IntegerCross(integerOf({3}, {1, 2, 3}), integerOf({3}, {4, 5, 6}))),
            (std::vector<int>{-3, 6, -3}));
  // skew(x) is the matrix whose product with v equals cross(x, v).
  EXPECT_EQ(elementsOf(RealSkew(realOf({3}, {1, 2, 3}))),
            (std::vector<double>{0, -3, 2, 3, 0, -1, -2, 1, 0}));
  EXPECT_EQ(elementsOf(IntegerSkew(integerOf({3}, {1, 2, 3}))),
            (std::vector<int>{0, -3, 2, 3, 0, -1, -2, 1, 0}));
}

TEST_F(MatrixAlgebra, Powers) {
  const std::vector<double> values = {1, 2, -1, 0.5, 3, 1, 2, 0, -2};
  RealArray a = realOf({3, 3}, values);

  // Power 0 gives a fresh identity on new storage.
  RealArray zero = RealMatrixPower(a, 0);
  EXPECT_EQ(elementsOf(zero), elementsOf(RealIdentity(3)));
  EXPECT_NE(zero.data, a.data);

  RealArray one = RealMatrixPower(a, 1);
  // Power 1 returns a itself, so its data and dims are shared rather than new.
  EXPECT_EQ(one.data, a.data);  // a's own storage
  EXPECT_EQ(one.dims, a.dims);

  std::vector<double> five = values;
  // The reference is values multiplied by itself four more times, and is compared with a relative
  // tolerance plus a small absolute one.
  for (int k = 1; k < 5; ++k) five = product(five, values, 3);
  const std::vector<double> got = elementsOf(RealMatrixPower(a, 5));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], five[i], 1e-12 * std::fabs(five[i]) + 1e-12);

  // [[1,1],[1,0]] to the 10th power holds consecutive Fibonacci numbers: 89, 55 and 34.
  EXPECT_EQ(elementsOf(IntegerMatrixPower(integerOf({2, 2}, {1, 1, 1, 0}), 10)),
            (std::vector<int>{89, 55, 55, 34}));
}

TEST_F(MatrixAlgebra, SizeErrors) {
  struct Case {
    std::string message;
    std::string condition;
    std::function<void()> call;
  };
  RealArray v3 = realOf({3}, {1, 2, 3});
  RealArray v4 = realOf({4}, {1, 2, 3, 4});
  // Sizes only: these are built with no values, since each call fails its checks before any
  // element is read.
  RealArray m23 = realOf({2, 3}, {});
  RealArray m34 = realOf({3, 4}, {});
  RealArray cube = realOf({2, 2, 2}, {});
  // The first group breaks the earliest check of each function. The second group passes the
  // earlier checks so that a later one fails. For example, m34, m23, m34 gets past the rank and
  // inner-size checks but fails res.dims[0]==a.dims[0], because 3 is not 2.
  const std::vector<Case> cases = {
      {"transpose requires ndims>=2", "a.ndims>=2", [&] { RealTranspose(v3); }},
      {"symmetric requires ndims==2", "a.ndims==2", [&] { RealSymmetric(cube); }},
      {"symmetric requires square matrix", "a.dims[0]==a.dims[1]", [&] { RealSymmetric(m23); }},
      {"Outerproduct require a vector as second argument", "b.ndims==1",
       [&] { RealOuterProduct(v3, m23); }},
      {"Scalar product requires vectors of matching size", "a.dims[0]==b.dims[0]",
       [&] { RealScalarProduct(v3, v4); }},
      {"Scalar product requires vector as first operand", "a.ndims==1",
       [&] { RealScalarProduct(m23, v3); }},
      {"Matrix multiply requires that inner dimensions of operands match", "a.dims[1]==b.dims[0]",
       [&] { RealMatrixTimesMatrix(m23, m23); }},
      {"Matrix multiply requires that first operand is a matrix", "a.ndims==2",
       [&] { RealMatrixTimesMatrix(v3, m34); }},
      {"Matrix multiply gives a matrix as result", "res.ndims==2",
       [&] { RealMatrixTimesMatrixInto(v3, m23, m34); }},
      {"Matrix multiply requires that second dimension of result and second argument match",
       "res.dims[1]==b.dims[1]", [&] { RealMatrixTimesMatrixInto(m23, m23, m34); }},
      {"Matrix times vector: requires size(M,2)==size(v,1)", "a.dims[1]==b.dims[0]",
       [&] { RealMatrixTimesVector(m23, v4); }},
      {"Matrix times vector requires a matrix as first operand", "a.ndims==2",
       [&] { RealMatrixTimesVector(v3, v3); }},
      {"Vector times matrix: requires size(v,1)=size(M,1)", "a.dims[0]==b.dims[0]",
       [&] { RealVectorTimesMatrix(v4, m34); }},
      {"Vector times matrix requires a matrix as second operand", "b.ndims==2",
       [&] { RealVectorTimesMatrix(v3, v3); }},
      {"diagonal requires vector input", "a.ndims==1", [&] { RealDiagonal(m23); }},
      {"cross requires vector input", "(x.ndims==1)&&(y.ndims==1)", [&] { RealCross(v3, m23); }},
      {"cross requires 3-vector input for second argument", "y.dims[0]==3",
       [&] { RealCross(v3, v4); }},
      {"skew requires 3-vector input", "x.dims[0]==3", [&] { RealSkew(v4); }},
      {"Matrices can only be raised to positive integer", "n>=0",
       [&] { RealMatrixPower(m23, -1); }},
      {"Matrix raised to a positive integer requires a square matrix as first operand",
       "a.dims[0]==a.dims[1]", [&] { RealMatrixPower(m23, 2); }},
      // The remaining checks, each reached with the checks before it passing.
      {"Outerproduct require a vector as first argument", "a.ndims==1",
       [&] { RealOuterProduct(m23, v3); }},
      {"Scalar product requires vector as second operand", "b.ndims==1",
       [&] { RealScalarProduct(v3, m23); }},
      {"Matrix multiply requires that second operand is a matrix", "b.ndims==2",
       [&] { RealMatrixTimesMatrix(m23, v3); }},
      {"Matrix multiply requires that first dimension of result and first argument match",
       "res.dims[0]==a.dims[0]", [&] { RealMatrixTimesMatrixInto(m34, m23, m34); }},
      {"Matrix times vector requires a vector as second operand", "b.ndims==1",
       [&] { RealMatrixTimesVector(m23, m23); }},
      {"Matrix times vector gives a vector result", "res.ndims==1",
       [&] { RealMatrixTimesVectorInto(m23, m23, v3); }},
      {"Matrix times vector: requires size(M*v,1)=size(M,1)", "res.dims[0]==a.dims[0]",
       [&] { RealMatrixTimesVectorInto(v3, m23, v3); }},
      {"Vector times matrix requires a vector as first operand", "a.ndims==1",
       [&] { RealVectorTimesMatrix(m23, m34); }},
      {"Vector times matrix gives a vector result", "res.ndims==1",
       [&] { RealVectorTimesMatrixInto(m23, v3, m34); }},
      {"Vector times matrix: requires size(v*M,1)=size(M,2)", "res.dims[0]==b.dims[1]",
       [&] { RealVectorTimesMatrixInto(v3, v3, m34); }},
      {"cross requires 3-vector input for first argument", "x.dims[0]==3",
       [&] { RealCross(v4, v3); }},
      {"skew requires vector input", "x.ndims==1", [&] { RealSkew(m23); }},
      {"Matrix raised to a positive integer requires a matrix as first operand", "a.ndims==2",
       [&] { RealMatrixPower(v3, 2); }},
      {"Matrix multiply requires that inner dimensions of operands match", "a.dims[1]==b.dims[0]",
       [&] {
         // The integer form reports the same message and condition as the real one.
         IntegerMatrixTimesMatrix(IntegerTemporaryMatrix(2, 3), IntegerTemporaryMatrix(2, 3));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // errorOf runs the call, and the recorded error must equal exactly the message paired with the
    // failed condition text.
    EXPECT_EQ(errorOf([&] { c.call(); }), failure(c.message, c.condition));
  }
}

// Outside an armed evaluation a failed check is only reported, and the
// plain forms hand back an empty value without reading missing sizes.
TEST_F(MatrixAlgebra, UnarmedFailureReturnsEmptyValue) {
  RealArray v = realOf({3}, {1, 2, 3});
  // A 3-vector times a 3-vector fails the matrix check and gives an empty value with dims {0}.
  RealArray r = RealMatrixTimesMatrix(v, v);
  EXPECT_EQ(dimsOf(r), (std::vector<int>{0}));
  // A failing scalar product gives 0.
  EXPECT_EQ(RealScalarProduct(v, RealTemporaryMatrix(3, 1)), 0.0);
  RealArray res = RealTemporaryVector(2);
  // A failing Into form still hands back res's own storage.
  EXPECT_EQ(RealMatrixTimesVectorInto(res, v, v).data, res.data);
}

}  // namespace
