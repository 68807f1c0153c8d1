// Subscripting a 3 x 4 matrix holding 1..12 in row-major order: reading,
// assigning, the checks in their order and the limit of the subscript list.

#include "runtime/array_subscripts.h"

#include <functional>
#include <vector>

#include "runtime/array_fixture.h"

namespace {

using Subscripts = ArrayTest;

// One-letter names for the subscript kinds, so that a list reads like the expression. Each kind is
// followed by its values, and the end kind closes the list.
enum {
  C = SubscriptColon,
  R = SubscriptRange,
  RS = SubscriptRangeStep,
  V = SubscriptVector,
  I = SubscriptIndex,
  E = SubscriptEnd
};

// Row-major 3 x 4, so element (i, j) holds 4(i-1)+j; row 2 is 5 to 8 and column 3 is 3, 7, 11.
RealArray matrix12() {
  RealArray a = RealTemporaryMatrix(3, 4);
  for (int i = 0; i < 12; ++i) a.data[i] = i + 1;
  return a;
}

SubscriptArg arg(int v) { return subscriptArg(v); }

// The subscript list from ints, with index vectors put in by position.
std::vector<SubscriptArg> listOf(std::vector<int> codes,
                                 std::vector<std::pair<size_t, IntegerArray>> vectors = {}) {
  // Every code becomes an int argument first. Each vector then replaces the placeholder at its
  // position, so a V kind is followed by a 0 that the vector overwrites.
  std::vector<SubscriptArg> list;
  for (int c : codes) list.push_back(arg(c));
  for (auto& v : vectors) list[v.first] = subscriptArg(v.second);
  return list;
}

// Each case is the list for the expression in its name. An empty range gives a zero-length
// dimension and its bounds are not checked, so 9:7 on 3 rows is allowed. A range is empty when it
// decreases without a negative step or starts past its stop. Scalar subscripts drop their
// dimension, so A[3,4] has no dimensions and one element.
TEST_F(Subscripts, ReadingTheEdgeCases) {
  RealArray a = matrix12();
  IntegerArray v31 = IntegerVectorOfScalars(2, 3, 1);
  struct Case {
    const char* name;
    std::vector<SubscriptArg> list;
    std::vector<int> dims;
    std::vector<double> elements;
  } cases[] = {
      {"A[2]", listOf({I, 2, E}), {4}, {5, 6, 7, 8}},
      {"A[:,3]", listOf({C, I, 3, E}), {3}, {3, 7, 11}},
      {"A[1:2:3,2:4]", listOf({RS, 1, 2, 3, R, 2, 4, E}), {2, 3}, {2, 3, 4, 10, 11, 12}},
      {"A[:]", listOf({C, E}), {3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"A[{3,1},2]", listOf({V, 0, I, 2, E}, {{1, v31}}), {2}, {10, 2}},
      {"A[3:1,:]", listOf({R, 3, 1, C, E}), {0, 4}, {}},
      {"A[2:3:1,:]", listOf({RS, 2, 3, 1, C, E}), {0, 4}, {}},
      {"A[9:7]", listOf({R, 9, 7, E}), {0, 4}, {}},  // empty: bounds are not tested
      {"A[3,4]", listOf({I, 3, I, 4, E}), {}, {12}},
      {"A[3:-1:2,{3,1}]", listOf({RS, 3, -1, 2, V, 0, E}, {{5, v31}}), {2, 2}, {11, 9, 7, 5}},
      {"A[2:3]", listOf({R, 2, 3, E}), {2, 4}, {5, 6, 7, 8, 9, 10, 11, 12}},
  };
  // The count passed includes the end entry.
  for (const Case& c : cases) {
    RealArray r = RealSubscriptV(a, c.list.data(), static_cast<int>(c.list.size()));
    EXPECT_EQ(dimsOf(r), c.dims) << c.name;
    EXPECT_EQ(elementsOf(r), c.elements) << c.name;
  }

  // The variadic form and the other element types.
  RealArray col = RealSubscript(a, SubscriptColon, SubscriptIndex, 3, SubscriptEnd);
  EXPECT_EQ(elementsOf(col), (std::vector<double>{3, 7, 11}));
  IntegerArray ia = IntegerTemporaryMatrix(2, 2);
  for (int i = 0; i < 4; ++i) ia.data[i] = i;
  EXPECT_EQ(elementsOf(IntegerSubscript(ia, C, I, 2, E)), (std::vector<int>{1, 3}));
  StringArray sa = StringVectorOfScalars(3, "a", "b", "c");
  // Index vector {3, 3} picks the third string twice.
  StringArray picked = StringSubscript(sa, V, IntegerVectorOfScalars(2, 3, 3), E);
  EXPECT_EQ(picked.data[0], sa.data[2]);  // pointers, not copies
  EXPECT_EQ(picked.data[1], sa.data[2]);
}

// Checks run dimension by dimension in list order, and within a range the start comes before the
// stop. So A[0:5] reports the start, and index 9 in the first dimension is reported before the bad
// range in the second. The malformed cases cover an unknown kind, a list without an end, a kind
// missing its values, and a value of the wrong kind.
TEST_F(Subscripts, ReadingChecksInOrder) {
  RealArray a = matrix12();
  IntegerArray notVector = IntegerTemporaryMatrix(2, 1);
  notVector.data[0] = notVector.data[1] = 1;
  IntegerArray outside = IntegerVectorOfScalars(2, 1, 5);
  const std::string scalar =
      failure("Array subscripting: scalar index out of range", "(i>=1)&&(i<=a.dims[a_dim])");
  const std::string malformed = failure("Array subscripting: malformed subscript list",
                                        "(kind>=0)&&(kind<=5)&&(values match kind)");
  struct Case {
    const char* name;
    std::vector<SubscriptArg> list;
    std::string error;
  } cases[] = {
      {"A[0]", listOf({I, 0, E}), scalar},
      {"A[4]", listOf({I, 4, E}), scalar},
      {"A[1:5]", listOf({R, 1, 5, E}),
       failure("Range subscripting: end out of range", "(stop >=1)&&(stop <=a.dims[a_dim])")},
      {"A[0:5] start first", listOf({R, 0, 5, E}),
       failure("Range subscripting: start out of range", "(start>=1)&&(start<=a.dims[a_dim])")},
      {"A[:,:,:]", listOf({C, C, C, E}),
       failure("Too many subscripts for array", "nargs<=a.ndims")},
      {"A[1,1,1]", listOf({I, 1, I, 1, I, 1, E}),
       failure("Internal error in subscriptring of array", "ndims>0")},
      {"matrix index", listOf({V, 0, E}, {{1, notVector}}),
       failure("Array subscripting: only vectors (and scalars) allowed as indicies", "v.ndims==1")},
      {"vector element", listOf({V, 0, E}, {{1, outside}}),
       failure("Array subscripting: vector index out of range",
               "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])")},
      {"earlier dimension first", listOf({I, 9, R, 0, 9, E}), scalar},
      {"step 0", listOf({RS, 1, 0, 3, E}),
       failure("Range subscripting: step must not be zero", "step!=0")},
      {"unknown kind", listOf({9, E}), malformed},
      {"no end", listOf({C}), malformed},
      {"missing value", listOf({R, 1}), malformed},
      {"vector where int", listOf({I, 0, E}, {{1, outside}}), malformed},
      {"int where vector", listOf({V, 1, E}), malformed},
  };
  // Each case starts from the same pool places; the arrays above stay intact.
  const Mark mark = PushMark();
  for (const Case& c : cases) {
    RestoreMark(mark);
    EXPECT_EQ(errorOf([&] { RealSubscriptV(a, c.list.data(), static_cast<int>(c.list.size())); }),
              c.error)
        << c.name;
  }
}

TEST_F(Subscripts, Assignment) {
  RealArray a = matrix12();
  // Column 2 gets -1, -2 and -3 at offsets 1, 5 and 9.
  RealSubscriptAssign(RealVectorOfScalars(3, -1.0, -2.0, -3.0), a, C, I, 2, E);
  EXPECT_EQ(elementsOf(a), (std::vector<double>{1, -1, 3, 4, 5, -2, 7, 8, 9, -3, 11, 12}));

  a = matrix12();
  // A single index assigns a whole row, here row 2.
  RealSubscriptAssign(RealVectorOfScalars(4, 0.0, 0.0, 0.0, 0.0), a, I, 2, E);
  EXPECT_EQ(elementsOf(a), (std::vector<double>{1, 2, 3, 4, 0, 0, 0, 0, 9, 10, 11, 12}));

  a = matrix12();
  RealArray block = RealFill(0.0, 2, 2, 3);
  // Rows 1 and 3 (from 1:2:3) and columns 2 to 4 are zeroed, which is offsets 1 to 3 and 9 to 11.
  RealSubscriptAssign(block, a, RS, 1, 2, 3, R, 2, 4, E);
  EXPECT_EQ(elementsOf(a), (std::vector<double>{1, 0, 0, 0, 5, 6, 7, 8, 9, 0, 0, 0}));

  a = matrix12();
  // Rows {3, 1} and columns 4:-2:1, which is 4 then 2, so the four zeros land at (3,4), (3,2),
  // (1,4) and (1,2).
  RealSubscriptAssign(RealFill(0.0, 2, 2, 2), a, V, IntegerVectorOfScalars(2, 3, 1), RS, 4, -2, 1,
                      E);
  EXPECT_EQ(elementsOf(a), (std::vector<double>{1, 0, 3, 0, 5, 6, 7, 8, 9, 0, 11, 0}));

  // Empty range: nothing written, no bound tested.
  a = matrix12();
  // 9:1 is empty, so row 9 is never checked against the 3 rows.
  RealSubscriptAssign(RealTemporaryMatrix(0, 4), a, R, 9, 1, C, E);
  EXPECT_EQ(elementsOf(a), elementsOf(matrix12()));

  // Value and target are the same array: the old values are read.
  RealArray v = RealVectorOfScalars(2, 1.0, 2.0);
  // v[{2,1}] := v stores the old 1 at position 2 and the old 2 at position 1.
  RealSubscriptAssign(v, v, V, IntegerVectorOfScalars(2, 2, 1), E);
  EXPECT_EQ(elementsOf(v), (std::vector<double>{2, 1}));
  RealArray w = RealVectorOfScalars(4, 1.0, 2.0, 3.0, 4.0);
  // The overlapping shift gives 1, 1, 2, 3; reading already updated elements would have given 1,
  // 1, 1, 1.
  RealSubscriptAssign(RealSubscript(w, R, 1, 3, E), w, R, 2, 4, E);
  EXPECT_EQ(elementsOf(w), (std::vector<double>{1, 1, 2, 3}));

  StringArray s = StringVectorOfScalars(2, "a", "b");
  const char* text = "z";
  StringSubscriptAssign(StringVectorOfScalars(1, text), s, R, 2, 2, E);
  // String assignment stores the pointer itself, so element 2 is text.
  EXPECT_EQ(s.data[1], text);
  IntegerArray i = IntegerFill(0, 2, 2, 2);
  // Row 2 of the 2 x 2 integer matrix gets 5 and 6.
  IntegerSubscriptAssign(IntegerVectorOfScalars(2, 5, 6), i, I, 2, E);
  EXPECT_EQ(elementsOf(i), (std::vector<int>{0, 0, 5, 6}));
}

// Each value and list fails one check in RealSubscriptAssignV, and the target must still hold 1 to
// 12 afterwards, so no element may be written before a check fails. Target errors name out_dim and
// value errors name a_dim: the list is longer than the target allows, or it consumes more value
// dimensions than the value has. An empty range still has its size compared with the value.
TEST_F(Subscripts, AssignmentChecksLeaveTheTargetUnchanged) {
  RealArray a = matrix12();
  RealArray v1 = RealVectorOfScalars(1, 0.0);
  RealArray v2 = RealFill(0.0, 1, 2);
  RealArray v3 = RealFill(0.0, 1, 3);
  RealArray v4 = RealFill(0.0, 1, 4);
  RealArray m34 = RealTemporaryMatrix(3, 4);
  RealArray m341 = RealTemporaryArray(3, 3, 4, 1);
  RealArray scalar = RealTemporaryArray(0);
  IntegerArray i21 = IntegerVectorOfScalars(2, 2, 1);
  IntegerArray i15 = IntegerVectorOfScalars(2, 1, 5);
  IntegerArray notVector = IntegerFill(1, 2, 2, 1);
  struct Case {
    const char* name;
    RealArray value;
    std::vector<SubscriptArg> list;
    std::string message, condition;
  } cases[] = {
      {"colon target", m341, listOf({C, C, C, E}), "Internal error in subscripting (:)",
       "out_dim<out.ndims"},
      {"colon value", v3, listOf({C, C, E}), "Internal error in subscripting (:)", "a_dim<a.ndims"},
      {"colon sizes", v4, listOf({C, I, 2, E}),
       "Assignment array subscripting: A[:]=B must have identical sizes",
       "out.dims[out_dim]==a.dims[a_dim]"},
      {"range target", v1, listOf({I, 1, I, 1, R, 1, 1, E}),
       "Internal error in subscripting: range", "out_dim<out.ndims"},
      {"range value", v3, listOf({R, 1, 3, R, 1, 4, E}), "Internal error in subscripting: range ",
       "a_dim<a.ndims"},
      {"range start", v2, listOf({R, 0, 1, E}),
       "Assignment array subscripting: start of range out of bounds",
       "(start>=1)&&(start<=out.dims[out_dim])"},
      {"range end", v2, listOf({R, 2, 4, E}),
       "Assignment array subscripting: end of range out of bounds",
       "(stop>=1)&&(stop<=out.dims[out_dim])"},
      {"range sizes", v3, listOf({R, 1, 2, E}),
       "Assignment array subscripting: A[a:b]=B must have identical sizes", "a.dims[a_dim]==num"},
      {"empty range sizes", v1, listOf({R, 3, 1, I, 1, E}),
       "Assignment array subscripting: A[a:b]=B must have identical sizes", "a.dims[a_dim]==num"},
      {"range step", v1, listOf({RS, 1, 0, 1, I, 1, E}),
       "Range subscripting: step must not be zero", "step!=0"},
      {"vector target", v2, listOf({I, 1, I, 1, V, 0, E}, {{5, i21}}),
       "Internal error in vector subscripting", "out_dim<out.ndims"},
      {"vector value", v2, listOf({V, 0, V, 0, E}, {{1, i21}, {3, i21}}),
       "Internal error in vector subscripting", "a_dim<a.ndims"},
      {"vector not a vector", v2, listOf({V, 0, E}, {{1, notVector}}),
       "Assignment array subscripting: array index must be a vector", "v.ndims==1"},
      {"vector sizes", v3, listOf({V, 0, I, 1, E}, {{1, i21}}),
       "Assignment array subscripting: A[vect]=B must have identical sizes",
       "a.dims[a_dim]==v.dims[0]"},
      {"vector element", v2, listOf({I, 1, V, 0, E}, {{3, i15}}),
       "Assignment array subscripting: vector index out of bounds",
       "(v.data[i]>=1)&&(v.data[i]<=out.dims[out_dim])"},
      {"scalar target", scalar, listOf({I, 1, I, 1, I, 1, E}),
       "Internal error in scalar subscripting", "out_dim<out.ndims"},
      {"scalar index", v4, listOf({I, 4, E}),
       "Assignment array subscripting: scalar index out of bounds",
       "(i>=1)&&(i<=out.dims[out_dim])"},
      {"A[2] := matrix", m34, listOf({I, 2, E}),
       "Assignment array subscripting: unequal number of dimensions",
       "a.ndims-a_dim==out.ndims-out_dim"},
      {"remaining sizes", v3, listOf({I, 2, E}), "Internal error in subscripting",
       "a.dims[i]==out.dims[(i-a_dim)+out_dim]"},
  };
  // Each case starts from the same pool places; the arrays above stay intact.
  const Mark mark = PushMark();
  for (const Case& c : cases) {
    RestoreMark(mark);
    // a is rebuilt so each case starts from 1 to 12, even if an earlier case wrote into it.
    a = matrix12();
    EXPECT_EQ(errorOf([&] {
                RealSubscriptAssignV(c.value, a, c.list.data(), static_cast<int>(c.list.size()));
              }),
              failure(c.message, c.condition))
        << c.name;
    // A mismatch here means the assignment wrote elements before raising its error.
    EXPECT_EQ(elementsOf(a), elementsOf(matrix12())) << c.name;
  }
}

// 95 subscripts and the end descriptor fit the decoded table; 96 do not.
TEST_F(Subscripts, ListLimit) {
  // An array of 96 unit dimensions holding a single element. 95 colons leave one dimension free,
  // while 96 colons match every dimension.
  std::vector<int> ones(96, 1);
  RealArray a = RealTemporaryArrayV(96, ones.data());
  a.data[0] = 42;
  std::vector<SubscriptArg> list95(95, arg(C));
  list95.push_back(arg(E));
  std::vector<SubscriptArg> list96(96, arg(C));
  list96.push_back(arg(E));

  RealArray r;
  // 95 colons plus the end pass, keeping all 96 dimensions and the single element.
  EXPECT_EQ(errorOf([&] { r = RealSubscriptV(a, list95.data(), 96); }), "");
  EXPECT_EQ(r.ndims, 96);
  EXPECT_EQ(r.data[0], 42);
  // 96 colons plus the end overflow the table, even though the array has 96 dimensions.
  EXPECT_EQ(errorOf([&] { RealSubscriptV(a, list96.data(), 97); }),
            failure("Out of memory for va_list", "i+4<num_VA_handler"));
  // Assignment decodes the list against the same table and stops at the same check.
  EXPECT_EQ(errorOf([&] { RealSubscriptAssignV(a, a, list96.data(), 97); }),
            failure("Out of memory for va_list", "i+4<num_VA_handler"));
  RealArray fewer = RealTemporaryArrayV(95, ones.data());
  // With only 95 dimensions, the dimension count is reported instead of the table limit, so that
  // check comes first.
  EXPECT_EQ(errorOf([&] { RealSubscriptV(fewer, list96.data(), 97); }),
            failure("Too many subscripts for array", "nargs<=a.ndims"));

  // DecodeSubscripts fills the caller's table and returns it; the 96 entries of list95 end with
  // the end kind at index 95.
  SubscriptEntry table[num_VA_handler];
  SubscriptList decoded = {list95.data(), 96, 0};
  EXPECT_EQ(DecodeSubscripts(&decoded, table, num_VA_handler), table);
  EXPECT_EQ(table[95].kind, SubscriptEnd);
}

}  // namespace
