// Binary files byte by byte: headers, storage orders, character padding,
// the class matrix, row-wise growth and the end-value patch.

#include "matfile_test_support.h"

using namespace amattest;

namespace {

const double kOneToSix[] = {1, 2, 3, 4, 5, 6};  // 2 x 3, column-major

// Writes one matrix alone (no class matrix) and returns the file's bytes.
std::string written(const TempDir& dir, int transposed, AmatMatrix m) {
  std::string path = dir.file("m.mat");
  AmatPutFile f;
  // Format 1 with no class name, so the file holds only the matrix: a 20-byte header, the name
  // with its terminator, then the elements.
  EXPECT_EQ(amatPutOpen(path.c_str(), 1, transposed, "", nullptr, nullptr, &f), 0) << amatMessage;
  EXPECT_EQ(amatPutMatrix(&f, m), 0) << amatMessage;
  EXPECT_EQ(amatPutClose(&f), 0);
  return readFile(path);
}

// Transposed storage writes the dimensions swapped, 3 then 2, and the elements row by row as 1 3 5
// 2 4 6; normal storage keeps 2, 3 and the column-major order. The header's last word, 2, is the
// name length including its terminator.
TEST(AmatBinaryLayout, DenseHeaderAndElementOrderFollowStorage) {
  TempDir dir;
  struct Case {
    int transposed;
    std::vector<int32_t> header;
    std::vector<double> elements;
  } cases[] = {
      {1, {0, 3, 2, 0, 2}, {1, 3, 5, 2, 4, 6}},
      {0, {0, 2, 3, 0, 2}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    std::string bytes = written(dir, c.transposed, matrixOf("A", 2, 3, doubleMatrix, kOneToSix));
    ASSERT_EQ(bytes.size(), 20u + 2 + 6 * 8) << c.transposed;
    EXPECT_EQ(valuesAt<int32_t>(bytes, 0, 5), c.header) << c.transposed;
    EXPECT_EQ(bytes.substr(20, 2), std::string("A\0", 2));
    EXPECT_EQ(valuesAt<double>(bytes, 22, 6), c.elements) << c.transposed;
  }
}

// Codes 20 for 32-bit integers, 10 for floats and 0 for doubles; inputs given as row pointers are
// written with the same code and element size as the flat forms. The data starts after the header
// and the terminated name.
TEST(AmatBinaryLayout, TypeCodesAndElementSizes) {
  TempDir dir;
  const int32_t ints[] = {1, -2};
  const float floats[] = {1.5f, -2.5f};
  const float row0[] = {1.5f}, row1[] = {-2.5f};
  const float* floatRows[] = {row0, row1};
  const double d0[] = {1.5}, d1[] = {-2.5};
  const double* doubleRows[] = {d0, d1};
  struct Case {
    AmatMatrix m;
    int32_t code;
    size_t elementSize;
  } cases[] = {
      {matrixOf("i", 2, 1, integerMatrix, ints), 20, 4},
      {matrixOf("r", 2, 1, realMatrix, floats), 10, 4},
      {matrixOf("rr", 2, 1, realRowMatrix, floatRows), 10, 4},
      {matrixOf("dr", 2, 1, doubleRowMatrix, doubleRows), 0, 8},
  };
  for (const Case& c : cases) {
    for (int transposed : {0, 1}) {
      std::string bytes = written(dir, transposed, c.m);
      size_t data = 20 + strlen(c.m.name) + 1;
      EXPECT_EQ(wordAt(bytes, 0), c.code) << c.m.name;
      EXPECT_EQ(bytes.size(), data + 2 * c.elementSize) << c.m.name;
      // Only the flat and row-pointer float cases check values, which for a 2 x 1 matrix read the
      // same in either storage.
      if (c.elementSize == 4 && c.code == 10) {
        EXPECT_EQ(valuesAt<float>(bytes, data, 2), (std::vector<float>{1.5f, -2.5f})) << c.m.name;
      }
    }
  }
}

// Rows are padded with blanks to the longest, 4: normal storage writes "ab  " and "abcd" column by
// column, interleaved as "aabb c d", and transposed storage writes each padded row in turn. Code
// 51 marks character data.
TEST(AmatBinaryLayout, CharacterRowsArePaddedWithBlanks) {
  TempDir dir;
  const char* rows[] = {"ab", "abcd"};
  AmatMatrix m = matrixOf("c", 2, 0, charMatrix, rows);
  std::string normal = written(dir, 0, m);
  EXPECT_EQ(valuesAt<int32_t>(normal, 0, 5), (std::vector<int32_t>{51, 2, 4, 0, 2}));
  EXPECT_EQ(normal.substr(22), "aabb c d");
  std::string transposed = written(dir, 1, m);
  EXPECT_EQ(valuesAt<int32_t>(transposed, 0, 5), (std::vector<int32_t>{51, 4, 2, 0, 2}));
  EXPECT_EQ(transposed.substr(22), "ab  abcd");

  // Another pad character, and a null row as an empty one.
  const char* withNull[] = {"xy", nullptr};
  std::string padded;
  {
    std::string path = dir.file("pad.mat");
    AmatPutFile f;
    ASSERT_EQ(amatPutOpen(path.c_str(), 1, 0, "", nullptr, nullptr, &f), 0);
    // amatPutMatrixLen takes the pad character; the null row becomes two pad characters, so "xy"
    // and "\0\0" interleave column by column as x, \0, y, \0.
    ASSERT_EQ(amatPutMatrixLen(&f, matrixOf("c", 2, 0, charMatrix, withNull), '\0'), 0);
    amatPutClose(&f);
    padded = readFile(path);
  }
  EXPECT_EQ(padded.substr(22), std::string("x\0y\0", 4));
}

TEST(AmatBinaryLayout, ClassMatrixIsStoredInNormalOrderInATransposedFile) {
  TempDir dir;
  std::string path = dir.file("t.mat");
  AmatPutFile f;
  ASSERT_EQ(amatPutOpen(path.c_str(), 1, 1, "Atrajectory", "1.1", nullptr, &f), 0) << amatMessage;
  EXPECT_EQ(f.transposed, 1);
  amatPutClose(&f);
  std::string bytes = readFile(path);
  // The header is {51, 4, 11, 0, 7} even though the file is transposed: four rows as long as the
  // longest, "Atrajectory" (11), under the 7-byte name. The last row records binTrans.
  EXPECT_EQ(valuesAt<int32_t>(bytes, 0, 5), (std::vector<int32_t>{51, 4, 11, 0, 7}));
  EXPECT_EQ(bytes, binaryClass({"Atrajectory", "1.1", " ", "binTrans"}));

  // The reader takes transposed storage and the format from the class matrix, not from the caller.
  Reader r(path, "Atrajectory", "1.1");
  ASSERT_EQ(r.rc, 0) << amatMessage;
  EXPECT_EQ(r.file.transposed, 1);
  EXPECT_EQ(r.file.format, 1);
  EXPECT_STREQ(r.file.classMatrix.name, "Aclass");
  ASSERT_EQ(r.file.classMatrix.nrow, 4);
  char** rows = static_cast<char**>(r.file.classMatrix.data);
  EXPECT_STREQ(rows[0], "Atrajectory");
  EXPECT_STREQ(rows[1], "1.1");
  EXPECT_EQ(rows[2], nullptr);  // the blank description, trimmed away
  EXPECT_STREQ(rows[3], "binTrans");
}

TEST(AmatBinaryLayout, RowWiseHeaderIsValidAfterEveryRow) {
  TempDir dir;
  std::string path = dir.file("rows.mat");
  AmatPutFile f;
  ASSERT_EQ(amatPutOpen(path.c_str(), 1, 1, "", nullptr, nullptr, &f), 0);
  ASSERT_EQ(amatPutRinit(&f, "data_2", 5, realMatrix), 0) << amatMessage;
  for (int row = 1; row <= 3; row++) {
    float values[5];
    for (int j = 0; j < 5; j++) values[j] = static_cast<float>(10 * row + j);
    ASSERT_EQ(amatPutRrow(&f, values), 0) << amatMessage;
    // Read while the writer still holds the file open: rewritten and flushed.
    std::string bytes = readFile(path);
    // The header is rewritten after each row: in transposed storage the stored row count, at byte
    // 8, grows with the rows. The 27 bytes are the 20-byte header plus "data_2" with its
    // terminator, and each row adds five 4-byte floats.
    EXPECT_EQ(valuesAt<int32_t>(bytes, 0, 5), (std::vector<int32_t>{10, 5, row, 0, 7})) << row;
    EXPECT_EQ(bytes.size(), 27u + 5 * 4 * row);
    Reader r(path);
    r.file.transposed = 1;  // no class matrix says so here
    Read m(&r, request(voidMatrix));
    ASSERT_EQ(m.rc, 0) << amatMessage;
    EXPECT_EQ(m.m.nrow, row);
    EXPECT_EQ(m.at<float>(row - 1, 4), 10 * row + 4);
  }
  // Closing the row-wise matrix clears rowName, and the final header still reports three rows.
  EXPECT_EQ(amatPutRclose(&f), 0);
  EXPECT_EQ(f.rowName, nullptr);
  EXPECT_EQ(amatPutClose(&f), 0);
  EXPECT_EQ(wordAt(readFile(path), 8), 3);
}

TEST(AmatBinaryLayout, PatchWritesElementOneZeroWithTheNextHeader) {
  for (AmatType type : {realMatrix, doubleMatrix}) {
    TempDir dir;
    std::string path = dir.file("patch.mat");
    AmatPutFile f;
    ASSERT_EQ(amatPutOpen(path.c_str(), 1, 1, "", nullptr, nullptr, &f), 0);
    // Armed before writing a 2 x 2 matrix with time in column 0, the writer records where element
    // (1, 0) lies and stores its type as the matching row type.
    f.patchState = amatPatchArmed;
    const float floats[] = {0, 1e-9f, 7, 8};  // 2 x 2: time in column 0
    const double doubles[] = {0, 1e-9, 7, 8};
    const void* data = type == realMatrix ? static_cast<const void*>(floats) : doubles;
    ASSERT_EQ(amatPutMatrix(&f, matrixOf("data_1", 2, 2, type, data)), 0);
    EXPECT_EQ(f.patchState, amatPatchRecorded);
    EXPECT_EQ(f.patchType, type == realMatrix ? realRowMatrix : doubleRowMatrix);

    ASSERT_EQ(amatPutRinit(&f, "data_2", 1, doubleMatrix), 0);
    f.patchValue = 12.5;
    // Once pending with a value, the next amatPutRrow writes 12.5 over element (1, 0), in place of
    // 1e-9, and clears the patch, while element (1, 1) stays 8.
    f.patchState = amatPatchPending;
    const double row[] = {3};
    ASSERT_EQ(amatPutRrow(&f, row), 0) << amatMessage;
    EXPECT_EQ(f.patchState, amatPatchNone);
    ASSERT_EQ(amatPutRclose(&f), 0);
    ASSERT_EQ(amatPutClose(&f), 0);

    Reader r(path);
    r.file.transposed = 1;  // no class matrix says so here
    Read data1(&r, request(doubleMatrix));
    ASSERT_EQ(data1.rc, 0) << amatMessage;
    EXPECT_EQ(data1.m.type, type);
    double patched = type == realMatrix ? data1.at<float>(1, 0) : data1.at<double>(1, 0);
    EXPECT_EQ(patched, 12.5);
    EXPECT_EQ(type == realMatrix ? data1.at<float>(1, 1) : data1.at<double>(1, 1), 8);
    Read data2(&r, request(doubleMatrix, 1, 1, "data_2"));
    ASSERT_EQ(data2.rc, 0) << amatMessage;
    EXPECT_EQ(data2.at<double>(0, 0), 3);
  }
}

// Recording needs both transposed storage and exactly two rows: a normal file with two rows and a
// transposed file with three rows both leave the state armed.
TEST(AmatBinaryLayout, PatchIsRecordedOnlyForTwoRowsInTransposedStorage) {
  TempDir dir;
  const double three[] = {1, 2, 3};
  struct Case {
    int transposed;
    int32_t nrow;
  } cases[] = {{0, 2}, {1, 3}};
  for (const Case& c : cases) {
    AmatPutFile f;
    ASSERT_EQ(amatPutOpen(dir.file("p.mat").c_str(), 1, c.transposed, "", nullptr, nullptr, &f), 0);
    f.patchState = amatPatchArmed;
    ASSERT_EQ(amatPutMatrix(&f, matrixOf("d", c.nrow, 1, doubleMatrix, three)), 0);
    EXPECT_EQ(f.patchState, amatPatchArmed) << c.transposed << " " << c.nrow;
    amatPutClose(&f);
  }
}

}  // namespace
