// Array values: construction in both pools, wrapping, element access, sizes,
// record arrays and the refusal of sizes no pool can hold.

#include "runtime/array_values.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "runtime/array_fixture.h"
#include "runtime/permanent_pools.h"
#include "runtime/pool_messages.h"
#include "runtime/temporary_pools.h"

namespace {

using Values = ArrayTest;

// Writes 1, 2, 3, … into the elements in storage order and returns the same value, so the result
// shares its data with the argument; a 2x3 matrix becomes 1 to 6 in row-major order.
RealArray iota(RealArray a) {
  for (int i = 0; i < RealNrElements(a); ++i) a.data[i] = i + 1;
  return a;
}

TEST_F(Values, TemporaryConstructorsGiveTheirSizes) {
  // With no sizes the array is a scalar: zero dimensions but one element, just as SizeProduct of
  // zero sizes is 1.
  RealArray scalar = RealTemporaryArray(0);
  EXPECT_EQ(scalar.ndims, 0);
  EXPECT_EQ(RealNrElements(scalar), 1);

  // The first argument counts the sizes that follow, so 3 then 2, 3, 4 gives a 2x3x4 array of
  // 2·3·4 = 24 elements.
  RealArray a = RealTemporaryArray(3, 2, 3, 4);
  EXPECT_EQ(dimsOf(a), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(RealNrElements(a), 24);
  EXPECT_EQ(dimsOf(IntegerTemporaryMatrix(2, 5)), (std::vector<int>{2, 5}));
  EXPECT_EQ(dimsOf(StringTemporaryVector(7)), (std::vector<int>{7}));

  // Sizes of any integer type are accepted.
  EXPECT_EQ(dimsOf(RealTemporaryArray(2, 2L, static_cast<unsigned char>(3))),
            (std::vector<int>{2, 3}));

  const int sizes[2] = {4, 1};
  // The sizes are copied into pool storage, so the dims pointer differs from the caller's array,
  // and no element storage is reserved, so data stays null.
  RealArray dimsOnly = RealTemporaryDims(2, sizes);
  EXPECT_EQ(dimsOf(dimsOnly), (std::vector<int>{4, 1}));
  EXPECT_NE(dimsOnly.dims, sizes);
  EXPECT_EQ(dimsOnly.data, nullptr);

  RealArray source = iota(RealTemporaryMatrix(2, 3));
  // SameSize takes its own copy of the sizes but not of the elements; RealTemporaryCopy below
  // duplicates both.
  RealArray same = RealTemporarySameSize(source);
  EXPECT_TRUE(RealMatchingSizes(same, source));
  EXPECT_NE(same.dims, source.dims);
  RealArray copy = RealTemporaryCopy(source);
  EXPECT_EQ(elementsOf(copy), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_NE(copy.data, source.data);
}

TEST_F(Values, ZeroSizedArraysHoldNothing) {
  // A zero among the sizes makes the element count 0, and assigning between two such equal-shaped
  // arrays raises nothing, as the empty error text shows.
  RealArray a = RealTemporaryMatrix(0, 3);
  RealArray b = RealTemporaryMatrix(0, 3);
  EXPECT_EQ(RealNrElements(a), 0);
  EXPECT_EQ(errorOf([&] { RealAssign(a, b); }), "");
}

TEST_F(Values, PermanentArraysOutliveEveryMark) {
  // PopAllMarks releases only temporary storage, and the 1000-element fill then overwrites what
  // the temporary pool held, so the checks below see the permanent values untouched.
  RealArray p = RealPermanentArray(2, 2, 2);
  iota(p);
  PopAllMarks();
  RealFill(-1.0, 1, 1000);  // reuses the temporary pool
  PopAllMarks();
  EXPECT_EQ(dimsOf(p), (std::vector<int>{2, 2}));
  EXPECT_EQ(elementsOf(p), (std::vector<double>{1, 2, 3, 4}));
  // The permanent pools lie just below their End…Non pointers and are …NonSize long, so these
  // checks place the data, strings and sizes in the permanent pools, not the temporary ones.
  EXPECT_TRUE(p.data >= EndRealbufferNon - realPoolNonSize && p.data < EndRealbufferNon);

  StringArray s = StringPermanentArray(1, 2);
  EXPECT_TRUE(s.data >= EndStringbufferNon - stringPoolNonSize && s.data < EndStringbufferNon);
  const int sizes[1] = {5};
  IntegerArray d = IntegerPermanentDims(1, sizes);
  EXPECT_TRUE(d.dims >= EndSizebufferNon - sizePoolNonSize && d.dims < EndSizebufferNon);
}

TEST_F(Values, WrapReadsAndWritesCallerStorage) {
  double w[3] = {1.5, 2.5, 3.5};
  // Wrap makes a view over the caller's array without copying, so writes go straight into w;
  // indices are 1-based, so index 3 is w[2].
  RealArray v = RealWrap(w, 1, 3);
  EXPECT_EQ(v.data, w);
  EXPECT_EQ(RealElement(v, 2), 2.5);
  RealSetElement(9, v, 3);  // an int value is converted, not reinterpreted
  EXPECT_EQ(w[2], 9.0);

  char slot0[8] = "water", slot1[8] = "air";
  const char* slots[2] = {slot0, slot1};
  StringArray s = StringWrap(slots, 1, 2);
  EXPECT_EQ(StringElement(s, 1), slot0);
  EXPECT_EQ(StringElement(s, 2), slot1);

  const double reals[4] = {-2.7, 2.7, 0.0, -0.5};
  // Real values are converted toward zero: -2.7 gives -2 and -0.5 gives 0.
  IntegerArray i = IntegerFromRealData(reals, 2, 2, 2);
  EXPECT_EQ(elementsOf(i), (std::vector<int>{-2, 2, 0, 0}));

  double dest[3] = {};
  // dest must hold RealNrElements(v) values; the 9 written through the view shows up in dest[2].
  RealCopyData(dest, v);
  EXPECT_EQ(dest[0], 1.5);
  EXPECT_EQ(dest[2], 9.0);
}

TEST_F(Values, ElementAccessIsRowMajor) {
  // Indices are 1-based with the last varying fastest: in 2x3x4, (i, j, k) sits at ((i-1)·3 +
  // (j-1))·4 + (k-1), so (2, 1, 3) is offset 14 holding 15, (1, 2, 1) is offset 4 and (2, 3, 4) is
  // 23.
  RealArray a = iota(RealTemporaryArray(3, 2, 3, 4));
  EXPECT_EQ(RealElement(a, 2, 1, 3), 15.0);
  EXPECT_EQ(RealElementAddress(a, 1, 2, 1), a.data + 4);
  RealSetElement(-1.0, a, 2, 3, 4);
  EXPECT_EQ(a.data[23], -1.0);

  IntegerArray m = IntegerTemporaryMatrix(2, 2);
  IntegerSetElement(7, m, 2, 1);
  EXPECT_EQ(IntegerElement(m, 2, 1), 7);

  StringArray s = StringTemporaryVector(2);
  const char* text = "text";
  StringSetElement(text, s, 2);
  EXPECT_EQ(StringElement(s, 2), text);  // the pointer, not a copy

  RealArray scalar = RealTemporaryArray(0);
  // A scalar's single element is reached with no indices.
  RealSetElement(4.25, scalar);
  EXPECT_EQ(RealElement(scalar), 4.25);
}

TEST_F(Values, SizesAndMatching) {
  RealArray a = RealTemporaryArray(3, 2, 3, 4);
  // Dimension numbers are 1-based.
  EXPECT_EQ(RealSize(a, 1), 2);
  EXPECT_EQ(RealSize(a, 3), 4);
  EXPECT_EQ(elementsOf(RealSizes(a)), (std::vector<int>{2, 3, 4}));
  // Sizes returns an integer vector with one entry per dimension, so a scalar gives a vector of
  // length 0.
  EXPECT_EQ(dimsOf(StringSizes(StringTemporaryArray(0))), (std::vector<int>{0}));

  // Arrays match only with the same dimension count and equal sizes: {6} and {1, 6} both hold six
  // elements yet differ, while two scalars match and so do two empty vectors.
  struct Case {
    std::vector<int> a, b;
    int match;
  } cases[] = {
      {{}, {}, 1}, {{2, 3}, {2, 3}, 1}, {{2, 3}, {3, 2}, 0}, {{6}, {1, 6}, 0}, {{0}, {0}, 1},
  };
  for (const Case& c : cases) {
    RealArray x = RealTemporaryDims(static_cast<int>(c.a.size()), c.a.data());
    RealArray y = RealTemporaryDims(static_cast<int>(c.b.size()), c.b.data());
    EXPECT_EQ(RealMatchingSizes(x, y), c.match);
  }

  const int sizes[4] = {2, 3, 0, 5};
  // No sizes (count 0 or negative) give 1 and a zero size gives 0; SizeProductButLast(3)
  // multiplies the first two, 2·3 = 6; 65536·65536 = 2^32 does not fit in an int and is reported
  // as -1.
  EXPECT_EQ(SizeProduct(0, sizes), 1);
  EXPECT_EQ(SizeProduct(-1, sizes), 1);
  EXPECT_EQ(SizeProduct(2, sizes), 6);
  EXPECT_EQ(SizeProduct(4, sizes), 0);
  EXPECT_EQ(SizeProductButLast(3, sizes), 6);
  const int huge[2] = {65536, 65536};
  EXPECT_EQ(SizeProduct(2, huge), -1);
}

TEST_F(Values, CompositeConstructors) {
  // The count comes first; the int and the float are converted to double.
  RealArray a = RealVectorOfScalars(3, 1, 2.5, 3.0f);  // mixed types converted to double
  EXPECT_EQ(elementsOf(a), (std::vector<double>{1, 2.5, 3}));
  RealArray b = RealVectorOfScalars(3, 4.0, 5.0, 6.0);
  // Equal-shaped arrays are stacked along a new leading dimension: two 3-vectors give a 2x3
  // matrix, the first vector as the first row.
  RealArray m = RealArrayOfArrays(2, a, b);
  EXPECT_EQ(dimsOf(m), (std::vector<int>{2, 3}));
  EXPECT_EQ(elementsOf(m), (std::vector<double>{1, 2.5, 3, 4, 5, 6}));

  StringArray s = StringVectorOfScalars(2, "x", "y");
  EXPECT_STREQ(s.data[1], "y");
  EXPECT_EQ(elementsOf(IntegerVectorOfScalars(2, 4, 5)), (std::vector<int>{4, 5}));

  RealArray v = iota(RealTemporaryVector(4));
  // Promote appends sizes of 1 up to the requested dimension count and keeps the same data.
  RealArray promoted = RealPromote(v, 3);
  EXPECT_EQ(dimsOf(promoted), (std::vector<int>{4, 1, 1}));
  EXPECT_EQ(promoted.data, v.data);
  RealArray ps = RealPromoteScalar(2.0, 2);
  EXPECT_EQ(dimsOf(ps), (std::vector<int>{1, 1}));
  EXPECT_EQ(ps.data[0], 2.0);

  // The arguments are the value, the dimension count and the sizes; FillIn overwrites an existing
  // array and returns it with the same storage and shape.
  RealArray filled = RealFill(7, 2, 2, 2);
  EXPECT_EQ(elementsOf(filled), (std::vector<double>(4, 7.0)));
  RealArray same = RealFillIn(filled, 3.0);
  EXPECT_EQ(same.data, filled.data);
  EXPECT_EQ(same.dims, filled.dims);
  EXPECT_EQ(elementsOf(IntegerFill(1, 1, 3)), (std::vector<int>{1, 1, 1}));

  RealArray two = RealVectorOfScalars(2, 1.0, 2.0);
  // The given sizes 2x3 lay out copies of the 2-element vector, whose own size is appended, so
  // dims become {2, 3, 2} and 1, 2 repeats six times.
  RealArray blocks = RealFillArray(two, 2, 2, 3);
  EXPECT_EQ(dimsOf(blocks), (std::vector<int>{2, 3, 2}));
  EXPECT_EQ(elementsOf(blocks), (std::vector<double>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
}

// Three records of five 8-byte words, word w of record r holding 10 r + w.
struct Records {
  // Records lie one after another, 5 words each, so word w of record r is words[r·5 + w]; dims {3,
  // 5} give the record count and words per record.
  double words[15];
  int dims[2] = {3, 5};
  RealArray array() { return RealArray{2, dims, words}; }
  Records() {
    for (int r = 0; r < 3; ++r)
      for (int w = 0; w < 5; ++w) words[r * 5 + w] = 10 * r + w;
  }
};

// Records of one Real word and an array-valued field stored at byte 8.
struct SlicedRecords {
  // Each record is four 8-byte words: word 0 is a Real and words 1 to 3 hold a RealArray value
  // copied in as bytes, which the static_assert shows will fit.
  static const int recordWords = 4;
  double storage[2 * recordWords] = {};
  int recordDims[2] = {2, recordWords};
  int fieldDims[2][1] = {{2}, {2}};
  double fieldData[2][2] = {{1, 2}, {3, 4}};
  SlicedRecords() {
    static_assert(sizeof(RealArray) <= 3 * sizeof(double), "an array value fits in three words");
    for (int r = 0; r < 2; ++r) {
      RealArray field = {1, fieldDims[r], fieldData[r]};
      // Record r starts at byte r·32, so its field lands at byte r·32 + 8.
      std::memcpy(reinterpret_cast<char*>(storage) + r * recordWords * 8 + 8, &field, sizeof field);
    }
  }
  RealArray array() { return RealArray{2, recordDims, storage}; }
};

TEST_F(Values, RecordArrays) {
  Records rec;
  // Byte offset 16 is word 2; stepping one 5-word record at a time reads 2, 12 and 22, and the
  // result keeps only the record count as its size.
  RealArray third = RealRecordField(rec.array(), 16);
  EXPECT_EQ(dimsOf(third), (std::vector<int>{3}));
  EXPECT_EQ(elementsOf(third), (std::vector<double>{2, 12, 22}));

  // Integer records use the same 8-byte word stride.
  int ints[6] = {1, 0, 2, 0, 3, 0};
  // One word per record, so with 4-byte ints and an 8-byte stride the field at offset 0 reads
  // ints[0], ints[2] and ints[4].
  int idims[2] = {3, 1};
  EXPECT_EQ(elementsOf(IntegerRecordField(IntegerArray{2, idims, ints}, 0)),
            (std::vector<int>{1, 2, 3}));

  SlicedRecords sliced;
  // The array value at byte 8 of each record is read and the two equal 2-element fields are
  // stacked behind the record count, giving 2x2.
  RealArray slice = RealRecordSlice(sliced.array(), 8);
  EXPECT_EQ(dimsOf(slice), (std::vector<int>{2, 2}));
  EXPECT_EQ(elementsOf(slice), (std::vector<double>{1, 2, 3, 4}));

  int sizes[2] = {4, 6};
  // Only the leading size, the record count, is reported, while RecordArraySize still reads any
  // given dimension.
  EXPECT_EQ(elementsOf(RecordArraySizes(RealArray{2, sizes, nullptr})), (std::vector<int>{4}));
  EXPECT_EQ(RecordArraySize(RealArray{2, sizes, nullptr}, 2), 6);

  // The first argument is how many leading dimensions are dropped, the second a 0-based index over
  // the remaining blocks: block 2 of 5 words starts at word 10, the third record.
  RealArray row = RecordSubArray(1, 2, rec.array());
  EXPECT_EQ(dimsOf(row), (std::vector<int>{5}));
  EXPECT_EQ(row.data, rec.words + 10);
}

TEST_F(Values, SubArrayViewsShareStorage) {
  RealArray a = iota(RealTemporaryArray(3, 2, 3, 4));
  // Dropping one dimension of 2x3x4 leaves 3x4 blocks of 12; index 1 starts at offset 12, and the
  // sizes point into the original dims.
  RealArray sub = RealSubArray(1, 1, a);
  EXPECT_EQ(sub.ndims, 2);
  EXPECT_EQ(sub.dims, a.dims + 1);
  EXPECT_EQ(sub.data, a.data + 12);
  // Dropping two dimensions leaves rows of 4; index 4 starts at offset 16, whose value is 17.
  RealArray row = RealSubArray(2, 4, a);
  EXPECT_EQ(row.data, a.data + 16);
  EXPECT_EQ(RealElement(row, 1), 17.0);

  IntegerArray ia = IntegerTemporaryMatrix(3, 2);
  // In 3x2, dropping one dimension gives blocks of 2, so index 2 starts at element 4 and index 1
  // at element 2.
  EXPECT_EQ(IntegerSubArray(1, 2, ia).data, ia.data + 4);
  StringArray sa = StringTemporaryMatrix(3, 2);
  EXPECT_EQ(StringSubArray(1, 1, sa).data, sa.data + 2);
}

TEST_F(Values, PrintLogsDimsAndElements) {
  RealArray a = RealVectorOfScalars(2, 1.5, -2.0);
  instance.log.clear();
  RealPrint(a);
  // A Dims line, one line per size, then each element with its bracketed position; strings are
  // logged as their plain text.
  EXPECT_EQ(instance.texts(),
            (std::vector<std::string>{"Dims:  1", "  2", "  [0, 1] = 1.5", "  [1, 1] = -2"}));
  instance.log.clear();
  StringPrint(StringVectorOfScalars(1, "abc"));
  EXPECT_EQ(instance.texts(), (std::vector<std::string>{"Dims:  1", "  1", "abc"}));
}

// Every check of the value operations, with its exact text.
TEST_F(Values, ChecksRaiseTheirErrors) {
  RealArray v = RealTemporaryVector(3);
  RealArray m = RealTemporaryMatrix(2, 3);
  RealArray m32 = RealTemporaryMatrix(3, 2);
  RealArray m16 = RealTemporaryMatrix(1, 6);
  RealArray v6 = RealTemporaryVector(6);
  IntegerArray iv = IntegerTemporaryVector(3);
  StringArray sv = StringTemporaryVector(3);
  Records rec;
  SlicedRecords sliced;
  // Record 2's field now has one element against record 1's two, so the slice meets unequal
  // fields.
  sliced.fieldDims[1][0] = 1;  // second record's field is shorter
  int emptyDims[2] = {0, 4};
  // One 4-word record whose field at byte 8 claims sizes 2^30 by 4, a product of 2^32 beyond int;
  // slicing it reaches the Consistency check.
  int hugeField[2] = {1 << 30, 4};
  RealArray hugeElem = {2, hugeField, nullptr};
  double consistency[4] = {};
  std::memcpy(reinterpret_cast<char*>(consistency) + 8, &hugeElem, sizeof hugeElem);
  int consistencyDims[2] = {1, 4};
  const std::string index = "Index out of bounds";
  // failure() joins a message and its failed condition into the full text errorOf returns.
  const std::string count = ArrayCountMessage;

  struct Case {
    const char* name;
    std::function<void()> body;
    std::string error;
  } cases[] = {
      {"vector index 0", [&] { RealElement(v, 0); },
       failure(index, "(j >= 1) && (j <= a.dims[0])")},
      {"vector index n+1", [&] { RealElement(v, 4); },
       failure(index, "(j >= 1) && (j <= a.dims[0])")},
      {"matrix index", [&] { RealElement(m, 3, 1); }, failure(index, "(j>=1)&&(j<=dim)")},
      {"integer vector index", [&] { IntegerElement(iv, 0); }, failure(index, "(j>=1)&&(j<=dim)")},
      {"set element", [&] { StringSetElement("x", sv, 4); }, failure(index, "(j>=1)&&(j<=dim)")},
      {"element address", [&] { RealElementAddress(m, 1, 4); }, failure(index, "(j>=1)&&(j<=dim)")},
      {"index count", [&] { RealElement(m, 1); }, failure(count, "nindices==a.ndims")},
      {"size 0", [&] { RealSize(m, 0); },
       failure("Size must be between 1 and ndims of array", "(i>=1)&&(i<=a.ndims)")},
      {"size ndims+1", [&] { IntegerSize(iv, 2); },
       failure("Size must be between 1 and ndims of array", "(i>=1)&&(i<=a.ndims)")},
      {"assign 2x3 3x2", [&] { RealAssign(m, m32); },
       failure("Array dimensions did not match", "RealMatchingSizes(a,b)")},
      {"assign 6 1x6", [&] { RealAssign(v6, m16); },
       failure("Array dimensions did not match", "RealMatchingSizes(a,b)")},
      {"integer assign", [&] { IntegerAssign(iv, IntegerTemporaryVector(2)); },
       failure("Array dimensions did not match", "IntegerMatchingSizes(a,b)")},
      {"string assign", [&] { StringAssign(sv, StringTemporaryVector(2)); },
       failure("Array dimensions did not match", "StringMatchingSizes(a,b)")},
      {"array of arrays", [&] { RealArrayOfArrays(2, v, v6); },
       failure("Arrays in array must be of equal sizes", "RealMatchingSizes(first,next)")},
      {"integer array of arrays", [&] { IntegerArrayOfArrays(2, iv, IntegerTemporaryVector(2)); },
       failure("Arrays in array must be of equal sizes", "IntegerMatchingSizes(first,next)")},
      {"string array of arrays", [&] { StringArrayOfArrays(2, sv, StringTemporaryVector(1)); },
       failure("Arrays in array must be of equal sizes", "StringMatchingSizes(first,next)")},
      {"promote", [&] { RealPromote(m, 1); },
       failure("Promote cannot decrease number of dimensions", "n>=a.ndims")},
      {"slice of empty",
       [&] {
         // The 0x4 sizes give no records, failing the non-empty check.
         RealRecordSlice(RealArray{2, emptyDims, nullptr}, 0);
       },
       failure("Can only make record slices of non-empty arrays", "RealNrElements(a)>0")},
      {"integer slice of empty",
       [&] {
         // The Integer variant reports the same condition text as the Real one.
         IntegerRecordSlice(IntegerArray{2, emptyDims, nullptr}, 0);
       },
       failure("Can only make record slices of non-empty arrays", "RealNrElements(a)>0")},
      {"slice of unequal fields", [&] { RealRecordSlice(sliced.array(), 8); },
       failure("Can only slice homogenous record arrays", "RealMatchingSizes(elemi,elem)")},
      {"slice consistency",
       [&] {
         RealRecordSlice(RealArray{2, consistencyDims, consistency}, 8);
       },
       failure("Consistency", "lenTemp==lenA*lenElem")},
      {"record sizes", [&] { RecordArraySizes(RealTemporaryArray(0)); },
       failure("Error in record logic", "b.ndims>0 && b.dims[0]>0")},
      {"size count", [&] { RealTemporaryArray(2, 3); }, failure(count, ArrayCountCondition)},
      {"value count", [&] { RealVectorOfScalars(3, 1.0, 2.0); },
       failure(count, ArrayCountCondition)},
  };
  // Each case starts from the same pool places; the arrays above stay intact.
  const Mark mark = PushMark();
  for (const Case& c : cases) {
    // Without this, storage reserved by earlier cases would pile up; arrays made before the mark
    // keep their storage.
    RestoreMark(mark);
    // errorOf yields the error text the body raised, or an empty string when none; the name labels
    // any mismatch.
    EXPECT_EQ(errorOf(c.body), c.error) << c.name;
  }
}

// Sizes that no pool can hold are refused with the pool's own error, and the
// pool place does not move backwards.
TEST_F(Values, ImpossibleSizesAreRefusedByThePool) {
  // Each pool refuses with its own message and its own position test as the condition.
  const std::string reals = failure(poolRealMessage, "currentMark.place.Realbuffer<EndRealbuffer");
  const std::string integers =
      failure(poolIntegerMessage, "currentMark.place.Integerbuffer<EndIntegerbuffer");
  const std::string strings =
      failure(poolStringMessage, "currentMark.place.Stringbuffer<EndStringbuffer");
  const std::string dims = failure(poolSizeMessage, "currentMark.place.Sizebuffer<EndSizebuffer");
  // Made before the mark so RestoreMark never releases it; the fill case reads it.
  RealArray v = RealTemporaryVector(2);

  // Two sizes of -2 multiply to a positive 4 yet are still refused; 65536·65536 and 65536·32768
  // blocks overflow int, 3000000000 exceeds int, and negative dimension or fill counts are refused
  // by the size pool.
  struct Case {
    const char* name;
    std::function<void()> body;
    std::string error;
  } cases[] = {
      {"negative size", [] { RealTemporaryArray(1, -1); }, reals},
      {"negative size beside zero", [] { RealTemporaryMatrix(0, -3); }, reals},
      {"product beyond int", [] { RealTemporaryArray(2, 65536, 65536); }, reals},
      {"product of two negatives", [] { IntegerTemporaryMatrix(-2, -2); }, integers},
      {"size beyond int", [] { StringTemporaryArray(1, 3000000000LL); }, strings},
      {"negative ndims", [] { RealTemporaryArrayV(-1, nullptr); }, dims},
      {"fill array blocks", [&] { RealFillArray(v, 2, 65536, 32768); }, reals},
      {"negative fill count", [&] { RealFillArrayV(v, -1, nullptr); }, dims},
  };
  // Each case starts from the same pool places; the arrays above stay intact.
  const Mark mark = PushMark();
  for (const Case& c : cases) {
    RestoreMark(mark);
    EXPECT_EQ(errorOf(c.body), c.error) << c.name;
    // After the refusal, none of the thread's current pool places may lie below the mark's.
    const PoolPlaces& now = ZUL_GetThreadData()->currentMark.place;
    EXPECT_GE(now.Realbuffer, mark.place.Realbuffer) << c.name;
    EXPECT_GE(now.Integerbuffer, mark.place.Integerbuffer) << c.name;
    EXPECT_GE(now.Sizebuffer, mark.place.Sizebuffer) << c.name;
    EXPECT_GE(now.Stringbuffer, mark.place.Stringbuffer) << c.name;
  }
}

// Permanent pools are never released, so the refusal runs in a child process
// and leaves the test process's pools untouched whatever it does.
TEST_F(Values, ImpossiblePermanentSizesAreRefused) {
  const std::string expected =
      failure(poolRealMessage, "currentMarkNon.place.Realbuffer<EndRealbufferNon");
  // EXPECT_EXIT runs the body in a child process; std::_Exit ends it at once, without destructors
  // or atexit handlers, with code 0 only when the error text matched.
  EXPECT_EXIT(std::_Exit(errorOf([] { RealPermanentArray(1, -5); }) == expected ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

// Outside an armed evaluation a failed check is only reported: the operation
// returns an empty value and writes nothing.
TEST_F(Values, UnarmedErrorsReturnEmptyValues) {
  RealArray v = RealVectorOfScalars(2, 1.0, 2.0);
  RealArray three = RealTemporaryVector(3);
  // The negative size is refused but, unarmed, still yields a value: one dimension and no
  // elements.
  RealArray bad = RealTemporaryArray(1, -1);
  EXPECT_EQ(bad.ndims, 1);
  EXPECT_EQ(RealNrElements(bad), 0);
  // Reading past the end gives 0.0.
  EXPECT_EQ(RealElement(v, 3), 0.0);
  RealSetElement(5.0, bad, 1);
  // Mismatched shapes, 2 against 3, leave v's elements as they were.
  RealAssign(v, three);
  EXPECT_EQ(elementsOf(v), (std::vector<double>{1, 2}));
}

}  // namespace
