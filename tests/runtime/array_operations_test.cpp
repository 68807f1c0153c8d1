// Array operations: shapes, concatenation, element-wise arithmetic,
// reductions, ranges, conversions and Boolean arrays.

#include "runtime/array_operations.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>

#include "runtime/array_fixture.h"
#include "runtime/pool_messages.h"

namespace {

using Operations = ArrayTest;

// Takes a temporary array of the given shape from the pool and copies the values in element order;
// the values must not outnumber the elements, and fewer values leave the rest unwritten.
RealArray realOf(std::vector<int> dims, std::vector<double> values) {
  RealArray a = RealTemporaryArrayV(static_cast<int>(dims.size()), dims.data());
  for (size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
  return a;
}

IntegerArray integerOf(std::vector<int> dims, std::vector<int> values) {
  IntegerArray a = IntegerTemporaryArrayV(static_cast<int>(dims.size()), dims.data());
  for (size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
  return a;
}

// A scalar conversion accepts any shape holding exactly one element. RealVector drops unit
// dimensions and shares data with its argument; an empty 0 x 5 matrix becomes {0} and a
// zero-dimensional array becomes {1}. RealMatrix drops trailing unit dimensions or adds one to a
// vector, so 4 becomes 4 x 1.
TEST_F(Operations, ShapeConversions) {
  RealArray one = realOf({1, 1, 1}, {4.5});
  EXPECT_EQ(RealScalar(one), 4.5);
  EXPECT_EQ(IntegerScalar(integerOf({1}, {3})), 3);

  RealArray column = realOf({1, 4, 1}, {1, 2, 3, 4});
  RealArray v = RealVector(column);
  EXPECT_EQ(dimsOf(v), (std::vector<int>{4}));
  EXPECT_EQ(v.data, column.data);
  EXPECT_EQ(dimsOf(RealVector(RealTemporaryMatrix(0, 5))), (std::vector<int>{0}));
  EXPECT_EQ(dimsOf(RealVector(RealTemporaryArray(0))), (std::vector<int>{1}));

  RealArray m = RealMatrix(realOf({2, 3, 1}, {}));
  EXPECT_EQ(dimsOf(m), (std::vector<int>{2, 3}));
  EXPECT_EQ(dimsOf(RealMatrix(RealTemporaryVector(4))), (std::vector<int>{4, 1}));
  StringArray s = StringTemporaryVector(2);
  EXPECT_EQ(StringMatrix(s).data, s.data);
}

// RealCat(k, n, ...) joins n arrays along 1-based dimension k. Along dimension 1 the row-major
// blocks follow each other. Along dimension 2 each row is joined, so the first row of cols is 10,
// 1, 2, 3, 10.
TEST_F(Operations, Concatenation) {
  RealArray a = realOf({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray b = realOf({1, 3}, {7, 8, 9});
  RealArray rows = RealCat(1, 2, a, b);
  EXPECT_EQ(dimsOf(rows), (std::vector<int>{3, 3}));
  EXPECT_EQ(elementsOf(rows), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  RealArray c = realOf({2, 1}, {10, 20});
  RealArray cols = RealCat(2, 3, c, a, c);
  EXPECT_EQ(dimsOf(cols), (std::vector<int>{2, 5}));
  EXPECT_EQ(elementsOf(cols), (std::vector<double>{10, 1, 2, 3, 10, 20, 4, 5, 6, 20}));

  // Along the last of three dimensions.
  IntegerArray x = integerOf({2, 1, 2}, {1, 2, 3, 4});
  IntegerArray y = integerOf({2, 1, 1}, {5, 6});
  // Each (i, 1) slice takes two elements from x and one from y: 1, 2, 5, then 3, 4, 6.
  IntegerArray z = IntegerCat(3, 2, x, y);
  EXPECT_EQ(dimsOf(z), (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(elementsOf(z), (std::vector<int>{1, 2, 5, 3, 4, 6}));

  // Three strings in all; the last one comes from the second argument.
  StringArray s =
      StringCat(1, 2, StringVectorOfScalars(1, "p"), StringVectorOfScalars(2, "q", "r"));
  EXPECT_STREQ(s.data[0], "p");
  EXPECT_STREQ(s.data[2], "r");
}

// Reversing the two dimensions of a 2 x 3 matrix is a transpose: element (i, j) at offset
// 3(i-1)+(j-1) moves to 2(j-1)+(i-1). A one-dimensional array comes back as it is, with the same
// data and dims.
TEST_F(Operations, ReverseDimensions) {
  RealArray m = realOf({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray t = RealReverseDimensions(m);
  EXPECT_EQ(dimsOf(t), (std::vector<int>{3, 2}));
  EXPECT_EQ(elementsOf(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));

  RealArray v = RealTemporaryVector(3);
  RealArray same = RealReverseDimensions(v);
  EXPECT_EQ(same.data, v.data);
  EXPECT_EQ(same.dims, v.dims);

  // Element (i, j, k) of a moves to (k, j, i).
  IntegerArray a = IntegerTemporaryArray(3, 2, 3, 4);
  // Each element holds its own row-major offset, so a mismatch below shows where that element
  // went.
  for (int i = 0; i < 24; ++i) a.data[i] = i;
  IntegerArray r = IntegerReverseDimensions(a);
  EXPECT_EQ(dimsOf(r), (std::vector<int>{4, 3, 2}));
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(IntegerElement(r, k, j, i), IntegerElement(a, i, j, k));
}

// The Into forms write into res and return an array with res's data and dims, so the checks that
// follow can reuse res.
TEST_F(Operations, ElementWiseArithmetic) {
  RealArray a = realOf({2, 2}, {1, 2, 3, 4});
  RealArray b = realOf({2, 2}, {10, 20, 30, 40});
  EXPECT_EQ(elementsOf(RealAdd(a, b)), (std::vector<double>{11, 22, 33, 44}));
  EXPECT_EQ(elementsOf(RealSubtract(b, a)), (std::vector<double>{9, 18, 27, 36}));
  EXPECT_EQ(elementsOf(RealScale(a, 0.5)), (std::vector<double>{0.5, 1, 1.5, 2}));
  EXPECT_EQ(elementsOf(RealNegate(a)), (std::vector<double>{-1, -2, -3, -4}));
  EXPECT_EQ(elementsOf(RealScaleDiv(a, 4)), (std::vector<double>{0.25, 0.5, 0.75, 1}));

  RealArray res = RealTemporaryMatrix(2, 2);
  RealArray into = RealSubtractInto(res, b, a);
  EXPECT_EQ(into.data, res.data);
  EXPECT_EQ(into.dims, res.dims);
  EXPECT_EQ(elementsOf(res), (std::vector<double>{9, 18, 27, 36}));
  EXPECT_EQ(RealAddInto(res, a, b).data, res.data);
  EXPECT_EQ(RealScaleInto(res, a, 2).data, res.data);
  EXPECT_EQ(elementsOf(RealNegateInto(res, a)), (std::vector<double>{-1, -2, -3, -4}));

  // Negation flips the sign bit, so 0 becomes -0. This compares equal to 0, so the test checks its
  // sign instead.
  RealArray zero = RealNegate(realOf({1}, {0.0}));
  EXPECT_TRUE(std::signbit(zero.data[0]));

  // Integer arithmetic wraps.
  IntegerArray big = integerOf({2}, {INT_MAX, INT_MIN});
  EXPECT_EQ(elementsOf(IntegerAdd(big, integerOf({2}, {1, -1}))),
            (std::vector<int>{INT_MIN, INT_MAX}));
  EXPECT_EQ(elementsOf(IntegerSubtract(big, integerOf({2}, {-1, 1}))),
            (std::vector<int>{INT_MIN, INT_MAX}));
  EXPECT_EQ(elementsOf(IntegerNegate(big)), (std::vector<int>{-INT_MAX, INT_MIN}));
  EXPECT_EQ(elementsOf(IntegerScale(integerOf({1}, {0x40000000}), 4)), (std::vector<int>{0}));
  IntegerArray ires = IntegerTemporaryVector(2);
  EXPECT_EQ(IntegerAddInto(ires, big, big).data, ires.data);
  EXPECT_EQ(elementsOf(IntegerScaleInto(ires, big, 1)), elementsOf(big));
  EXPECT_EQ(elementsOf(IntegerSubtractInto(ires, big, big)), (std::vector<int>{0, 0}));
  EXPECT_EQ(elementsOf(IntegerNegateInto(ires, integerOf({2}, {3, -3}))),
            (std::vector<int>{-3, 3}));
}

TEST_F(Operations, Reductions) {
  RealArray empty = RealTemporaryVector(0);
  IntegerArray iempty = IntegerTemporaryMatrix(2, 0);
  RealArray a = realOf({2, 2}, {3, -4, 1.5, 2});
  IntegerArray ia = integerOf({3}, {3, -4, 2});

  // From 3, -4, 1.5 and 2: the sum is 2.5, the sum of magnitudes is 10.5 and the product is 3 * -4
  // * 1.5 * 2 = -36.
  EXPECT_EQ(RealSum(a), 2.5);
  EXPECT_EQ(RealSumAbs(a), 10.5);
  EXPECT_EQ(RealProduct(a), -36);
  EXPECT_EQ(RealMax(a), 3);
  EXPECT_EQ(RealMin(a), -4);
  EXPECT_EQ(IntegerSum(ia), 1);
  EXPECT_EQ(IntegerSumAbs(ia), 9);
  EXPECT_EQ(IntegerProduct(ia), -24);
  EXPECT_EQ(IntegerMax(ia), 3);
  EXPECT_EQ(IntegerMin(ia), -4);

  // Empty arrays give each reduction its starting value: 0 for sums, 1 for products, the most
  // negative finite value for a maximum and the largest for a minimum.
  EXPECT_EQ(RealSum(empty), 0.0);
  EXPECT_EQ(RealSumAbs(empty), 0.0);
  EXPECT_EQ(RealProduct(empty), 1.0);
  EXPECT_EQ(RealMax(empty), -1.7976931348623157e308);
  EXPECT_EQ(RealMin(empty), 1.7976931348623157e308);
  EXPECT_EQ(IntegerSum(iempty), 0);
  EXPECT_EQ(IntegerProduct(iempty), 1);
  EXPECT_EQ(IntegerMax(iempty), -2147483647 - 1);
  EXPECT_EQ(IntegerMin(iempty), 2147483647);

  // The magnitude of INT_MIN does not fit an int, so it comes back as INT_MIN.
  EXPECT_EQ(IntegerSum(integerOf({2}, {INT_MAX, 1})), INT_MIN);  // wraps
  EXPECT_EQ(IntegerSumAbs(integerOf({1}, {INT_MIN})), INT_MIN);

  // Shapes may differ, element counts may not.
  RealArray b = realOf({4}, {3, -4, 0, 2});
  // a and b differ only in their third element, 1.5 against 0.
  EXPECT_DOUBLE_EQ(RealDiff(a, b), 1.5 / 2.5);
}

TEST_F(Operations, Ranges) {
  // Eleven elements, with the last exactly 1.0 rather than a value shifted by the rounding of
  // repeated 0.1 steps.
  RealArray tenths = RealRange(0, 1, 0.1);
  ASSERT_EQ(dimsOf(tenths), (std::vector<int>{11}));
  EXPECT_EQ(tenths.data[10], 1.0);
  // A stop before the start with a positive stride gives no elements.
  EXPECT_EQ(RealNrElements(RealRange(1, 0, 1)), 0);
  EXPECT_EQ(elementsOf(RealRange(5, 1, -2)), (std::vector<double>{5, 3, 1}));
  // A stop that falls between steps is not passed: 1 to 2.5 by 1 ends at 2.
  EXPECT_EQ(elementsOf(RealRange(1, 2.5, 1)), (std::vector<double>{1, 2}));
  // A NaN start gives no elements rather than an error.
  EXPECT_EQ(RealNrElements(RealRange(NAN, 1, 1)), 0);
  EXPECT_EQ(elementsOf(IntegerRange(1, 10, 3)), (std::vector<int>{1, 4, 7, 10}));
  EXPECT_EQ(elementsOf(IntegerRange(3, -3, -4)), (std::vector<int>{3, -1}));
  EXPECT_EQ(IntegerNrElements(IntegerRange(1, 0, 1)), 0);
  // The range ends at INT_MAX with two elements, although one more step would leave the int range.
  EXPECT_EQ(elementsOf(IntegerRange(INT_MAX - 1, INT_MAX, 1)),
            (std::vector<int>{INT_MAX - 1, INT_MAX}));

  // Gives n points with both ends included, spaced (stop - start)/(n - 1); the last point is
  // exactly the stop, as the 0.7 check below shows.
  EXPECT_EQ(elementsOf(RealLinspace(0, 1, 3)), (std::vector<double>{0, 0.5, 1}));
  RealArray l = RealLinspace(0.1, 0.7, 7);
  EXPECT_EQ(l.data[6], 0.7);
}

TEST_F(Operations, ConversionsAndBooleans) {
  IntegerArray i = integerOf({2}, {-3, 4});
  RealArray r = IntegerToReal(i);
  EXPECT_EQ(r.dims, i.dims);
  EXPECT_EQ(elementsOf(r), (std::vector<double>{-3, 4}));
  // Conversion to Integer floors, so -2.5 gives -3 and 2.5 gives 2. 1e300 lies beyond the int
  // range and gives INT_MIN, as NaN does in floorToInteger.
  IntegerArray back = RealToInteger(realOf({3}, {-2.5, 2.5, 1e300}));
  EXPECT_EQ(elementsOf(back), (std::vector<int>{-3, 2, INT_MIN}));
  EXPECT_EQ(floorToInteger(-0.5), -1);
  EXPECT_EQ(floorToInteger(NAN), INT_MIN);

  // Nonzero counts as true and every result is 0 or 1, so 2 and -1 are both true.
  IntegerArray p = integerOf({4}, {0, 0, 1, 2});
  IntegerArray q = integerOf({4}, {0, 5, 0, -1});
  EXPECT_EQ(elementsOf(IntegerNot(p)), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(elementsOf(IntegerAnd(p, q)), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(elementsOf(IntegerOr(p, q)), (std::vector<int>{0, 1, 1, 1}));
}

// With the flag set, both state elements are rewritten, 1 is returned and fired becomes 1. With
// the flag clear, only the first element changes and nothing fires.
TEST_F(Operations, ArrayWhen) {
  IntegerArray cond = integerOf({2}, {0, 1});
  IntegerArray eval = integerOf({2}, {1, 1});
  IntegerArray state = integerOf({2}, {0, 7});
  int fired = 0;
  EXPECT_EQ(IntegerArrayWhen(cond, eval, state, 1, &fired), 1);
  EXPECT_EQ(elementsOf(state), (std::vector<int>{1, 0}));
  EXPECT_EQ(fired, 1);

  state = integerOf({2}, {0, 7});
  fired = 0;
  EXPECT_EQ(IntegerArrayWhen(cond, eval, state, 0, &fired), 0);
  EXPECT_EQ(elementsOf(state), (std::vector<int>{1, 7}));
  EXPECT_EQ(fired, 0);
}

// Each body runs in an armed evaluation and must raise exactly this message with its failed
// condition. Ranges too long for the pool, and a linspace with a negative point count, report the
// pool's exhaustion message rather than one of their own.
TEST_F(Operations, ChecksRaiseTheirErrors) {
  RealArray v2 = realOf({2}, {1, 2});
  RealArray v3 = realOf({3}, {1, 2, 3});
  RealArray m23 = RealTemporaryMatrix(2, 3);
  RealArray m33 = RealTemporaryMatrix(3, 3);
  IntegerArray i2 = integerOf({2}, {1, 2});
  IntegerArray i3 = integerOf({3}, {1, 2, 3});
  int fired = 0;
  // The pool's own check, raised when a Real or Integer buffer would run past its end.
  const std::string reals = failure(poolRealMessage, "currentMark.place.Realbuffer<EndRealbuffer");
  const std::string integers =
      failure(poolIntegerMessage, "currentMark.place.Integerbuffer<EndIntegerbuffer");

  struct Case {
    const char* name;
    // Calling through std::function keeps one Case type for bodies that capture different arrays.
    std::function<void()> body;
    std::string error;
  } cases[] = {
      {"scalar of empty", [&] { RealScalar(RealTemporaryVector(0)); },
       failure("scalar requires exactly one element", "RealNrElements(a)==1")},
      {"scalar of two", [&] { RealScalar(v2); },
       failure("scalar requires exactly one element", "RealNrElements(a)==1")},
      {"string scalar", [&] { StringScalar(StringTemporaryVector(2)); },
       failure("scalar requires exactly one element", "StringNrElements(a)==1")},
      {"vector", [&] { RealVector(m23); },
       failure("vector requires exactly one vector non-unit dimension", "!found_non_one")},
      {"matrix", [&] { RealMatrix(RealTemporaryArray(3, 2, 3, 2)); },
       failure("matrix requires size(x,i)=1 for i>2", "RealNrElements(a)==RealNrElements(res)")},
      {"integer matrix", [&] { IntegerMatrix(IntegerTemporaryArray(3, 1, 1, 2)); },
       failure("matrix requires size(x,i)=1 for i>2",
               "IntegerNrElements(a)==IntegerNrElements(res)")},
      {"matrix without dimensions", [&] { RealMatrix(RealTemporaryArray(0)); },
       failure("matrix requires size(x,i)=1 for i>2", "a.ndims>=1")},
      {"cat ndims", [&] { RealCat(1, 2, m23, v3); },
       failure("Number of dimensions must match for cat", "a.ndims==first.ndims")},
      {"cat sizes", [&] { RealCat(2, 2, m23, m33); },
       failure("Sizes must match for cat", "first.dims[j]==a.dims[j]")},
      {"cat dimension 0", [&] { RealCat(0, 2, m23, m33); },
       failure("Number of dimensions must match for cat", "(k>=1)&&(k<=first.ndims)")},
      {"cat dimension ndims+1", [&] { StringCat(2, 1, StringTemporaryVector(1)); },
       failure("Number of dimensions must match for cat", "(k>=1)&&(k<=first.ndims)")},
      {"cat count", [&] { RealCatV(1, 0, nullptr); }, failure(ArrayCountMessage, "n>=1")},
      {"add arguments", [&] { RealAdd(v2, v3); },
       failure("Add of arrays require arguments of matching size", "RealMatchingSizes(a,b)")},
      {"add result", [&] { RealAddInto(v3, v2, v2); },
       failure("Add of arrays require result of matching size", "RealMatchingSizes(res,a)")},
      {"integer add", [&] { IntegerAdd(i2, i3); },
       failure("Add of arrays require arguments of matching size", "IntegerMatchingSizes(a,b)")},
      {"subtract arguments", [&] { RealSubtract(v2, v3); },
       failure("Subtract of arrays require arguments of matching size", "RealMatchingSizes(a,b)")},
      {"subtract result", [&] { IntegerSubtractInto(i3, i2, i2); },
       failure("Subtract of arrays require result of matching size",
               "IntegerMatchingSizes(res,a)")},
      {"scale result", [&] { RealScaleInto(v3, v2, 2.0); },
       failure("Array times scalar require result of matching size", "RealMatchingSizes(res,a)")},
      {"negate result", [&] { RealNegateInto(v3, v2); },
       failure("Negating a matrix require result of matching size", "RealMatchingSizes(res,a)")},
      {"scale div", [&] { RealScaleDiv(v2, 0.0); },
       failure("Division by zero in function RealScaleDiv", "t!=0")},
      {"diff", [&] { RealDiff(v2, v3); }, failure("Diff", "max_elem==RealNrElements(b)")},
      {"range stride", [&] { RealRange(0, 1, 0); },
       failure("range requires non-zero stride", "stride!=0")},
      {"integer range stride", [&] { IntegerRange(0, 1, 0); },
       failure("range requires non-zero stride", "stride!=0")},
      {"range beyond int", [&] { RealRange(0, 1e10, 1); }, reals},
      {"infinite range", [&] { RealRange(0, INFINITY, 1); }, reals},
      {"integer range beyond int", [&] { IntegerRange(INT_MIN, INT_MAX, 1); }, integers},
      {"linspace", [&] { RealLinspace(0, 1, 1); }, failure("Linspace number of point>=2", "n>=2")},
      {"linspace negative", [&] { RealLinspace(0, 1, -1); }, reals},
      {"and", [&] { IntegerAnd(i2, i3); },
       failure("and of arrays require arguments of matching size", "IntegerMatchingSizes(a,b)")},
      {"or", [&] { IntegerOr(i2, i3); },
       failure("or of arrays require arguments of matching size", "IntegerMatchingSizes(a,b)")},
      {"when", [&] { IntegerArrayWhen(i2, i3, i3, 1, &fired); },
       failure("Internal error in array when.", "IntegerMatchingSizes(cond,eval)")},
      {"reverse copy", [&] { RealReverseCopy(m23, m23); },
       failure("Reverse copy requires the dimensions in reverse order",
               "res.dims[i]==a.dims[a.ndims-1-i]")},
  };
  // Each case starts from the same pool places; the arrays above stay intact.
  const Mark mark = PushMark();
  // Restoring the mark frees what the previous case took from the pools. Without it, a case that
  // runs out of pool space could make later cases fail.
  for (const Case& c : cases) {
    RestoreMark(mark);
    // The case name is printed on a mismatch, since many cases share the same message.
    EXPECT_EQ(errorOf(c.body), c.error) << c.name;
  }
}

}  // namespace
