// The "#1" text format character by character: widths, number forms,
// clamps, line breaks, row comments, escapes and row-wise dimensions.

#include <float.h>
#include <math.h>

#include <climits>

#include "matfile_test_support.h"

using namespace amattest;

namespace {

// The text one matrix is written as (without the "#1" line).
std::string textOf(AmatMatrix m, const char* comment = nullptr,
                   const char* const* rowComments = nullptr, int indent = 0) {
  // Writes m alone to a fresh text file with an empty class. The file then starts with m itself
  // right after "#1", and everything after that line is returned.
  TempDir dir;
  std::string path = dir.file("m.txt");
  AmatPutFile f;
  EXPECT_EQ(amatPutOpen(path.c_str(), 0, 0, "", nullptr, nullptr, &f), 0) << amatMessage;
  EXPECT_EQ(amatPutMatrixComment(&f, m, comment, rowComments, indent), 0) << amatMessage;
  EXPECT_EQ(amatPutClose(&f), 0);
  std::string text = readFile(path);
  EXPECT_EQ(text.substr(0, 3), "#1\n");
  return text.substr(3);
}

// Whole values print in integer form when short enough, and other values print in E form with 17
// significant digits for doubles and 8 for floats. So 9999999 stays an integer while 10000000 does
// not, and float 100000 stays one while 100001 does not. Infinities clamp to the largest finite
// value, and an integer among E values is padded to the same 24-character width.
TEST(AmatTextFormat, NumberWidthsAndForms) {
  const double column[] = {1, -20, 300};
  const int32_t ints[] = {7, -12};
  const int32_t intMin[] = {INT_MIN, 5};
  const double mixed[] = {0.5, 3, 1e6};
  const double wide[] = {9999999, 10000000};  // 7 digits, then 8
  const float floats[] = {2, 0.1f, -100000, 100001, INFINITY, -1.5f};
  const double bounds[] = {-INFINITY, 100000, -7};
  struct Case {
    AmatMatrix m;
    const char* text;
  } cases[] = {
      {matrixOf("c", 3, 1, doubleMatrix, column), "double c(3,1)\n    1\n  -20\n  300\n\n"},
      {matrixOf("i", 1, 2, integerMatrix, ints), "int i(1,2)\n   7 -12\n\n"},
      {matrixOf("m", 1, 2, integerMatrix, intMin), "int m(1,2)\n -2147483648           5\n\n"},
      {matrixOf("x", 3, 1, doubleMatrix, mixed),
       "double x(3,1)\n  5.0000000000000000E-01\n       3                \n  "
       "1.0000000000000000E+06\n\n"},
      {matrixOf("w", 1, 2, doubleMatrix, wide),
       "double w(1,2)\n  9999999  1.0000000000000000E+07\n\n"},
      {matrixOf("f", 2, 3, realMatrix, floats),
       "float f(2,3)\n       2        -100000         3.4028235E+38\n"
       "  1.0000000E-01  1.0000100E+05 -1.5000000E+00\n\n"},
      {matrixOf("b", 1, 3, doubleMatrix, bounds),
       "double b(1,3)\n -1.7976931348623157E+308  100000 -7\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.m), c.text) << c.m.name;
}

TEST(AmatTextFormat, LongRowsContinueOnNewLines) {
  int32_t ints[8];
  float floats[6];
  double halves[4], digits[25];
  for (int k = 0; k < 8; k++) ints[k] = k + 1;
  for (int k = 0; k < 6; k++) floats[k] = 0.5f;
  for (double& h : halves) h = 0.5;
  // With 3 characters per value, 23 values fill 69 characters and the 24th reaches 72. The 25th
  // value, 4, therefore starts the next line.
  for (int k = 0; k < 25; k++) digits[k] = k % 10;
  // Three halves make 72 characters, so the fourth goes on a new line.
  std::string h = "  5.0000000000000000E-01";
  std::string d;
  for (int k = 0; k < 24; k++) d += "  " + std::to_string(k % 10);
  std::string five;
  for (int k = 0; k < 5; k++) five += "  5.0000000E-01";
  struct Case {
    AmatMatrix m;
    std::string text;
  } cases[] = {
      // int: 7 values a line, float: 5, with a four-blank indent.
      {matrixOf("i", 1, 8, integerMatrix, ints), "int i(1,8)\n 1 2 3 4 5 6 7\n     8\n\n"},
      {matrixOf("f", 1, 6, realMatrix, floats),
       "float f(1,6)\n" + five + "\n      5.0000000E-01\n\n"},
      // double: a new line once a row passes 70 characters (24 per value,
      // w + 2 in an integer column), no indent.
      {matrixOf("h", 1, 4, doubleMatrix, halves),
       "double h(1,4)\n" + h + h + h + "\n" + h + "\n\n"},
      {matrixOf("d", 1, 25, doubleMatrix, digits), "double d(1,25)\n" + d + "\n  4\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.m), c.text) << c.m.name;
}

// The header comment comes before the declaration. With indent 4, each row name follows "#" after
// its value, with the backslash and newline escaped. An empty comment adds no line, and indent 0
// writes each name directly after its value.
TEST(AmatTextFormat, CommentsAndRowComments) {
  const int32_t v[] = {1, 2};
  const char* names[] = {"Time", "a\\b\nc"};
  EXPECT_EQ(textOf(matrixOf("dataInfo", 2, 1, integerMatrix, v), "# head", names, 4),
            "# head\nint dataInfo(2,1)\n 1   # Time\n 2   # a\\\\b\\nc\n\n");
  EXPECT_EQ(textOf(matrixOf("dataInfo", 2, 1, integerMatrix, v), "", names, 0),
            "int dataInfo(2,1)\n 1Time\n 2a\\b\nc\n\n");
}

// A null row is written as an empty line. The declared width 5 is that of "plain", the longest row
// before escaping, and reading turns the escapes back into the original bytes.
TEST(AmatTextFormat, CharacterRowsAreEscapedAndReadBack) {
  const char* rows[] = {"a\\b", nullptr, "x\ny", "plain"};
  AmatMatrix m = matrixOf("s", 4, 0, charMatrix, rows);
  EXPECT_EQ(textOf(m), "char s(4,5)\na\\\\b\n\nx\\ny\nplain\n\n");

  TempDir dir;
  std::string path = dir.file("s.txt");
  ASSERT_EQ(amatWriteFile(path.c_str(), 0, m), 0) << amatMessage;
  Reader r(path);
  ASSERT_EQ(r.rc, 0) << amatMessage;
  Read s(&r, request(charMatrix));
  ASSERT_EQ(s.rc, 0) << amatMessage;
  ASSERT_EQ(s.m.nrow, 4);
  EXPECT_STREQ(s.row(0), "a\\b");
  EXPECT_STREQ(s.row(1), "");  // never null in text files
  EXPECT_STREQ(s.row(2), "x\ny");
  EXPECT_STREQ(s.row(3), "plain");
  EXPECT_EQ(s.m.ncol, 5);
}

// A given width smaller than the longest row is raised to it (2 becomes 10), and a larger one is
// kept (12).
TEST(AmatTextFormat, CharacterDeclarationCoversTheLongestRow) {
  const char* rows[] = {"abcdefghij"};
  EXPECT_EQ(textOf(matrixOf("s", 1, 2, charMatrix, rows)), "char s(1,10)\nabcdefghij\n\n");
  EXPECT_EQ(textOf(matrixOf("s", 1, 12, charMatrix, rows)), "char s(1,12)\nabcdefghij\n\n");
}

// The class, version and description become three char rows of width 11. The text file reads back
// with transposed 0 even though 1 was passed.
TEST(AmatTextFormat, ClassMatrixHasThreeRows) {
  TempDir dir;
  std::string path = dir.file("c.txt");
  AmatPutFile f;
  ASSERT_EQ(amatPutOpen(path.c_str(), 0, 1, "Atrajectory", "1.1", "my run", &f), 0);
  amatPutClose(&f);
  EXPECT_EQ(readFile(path), "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nmy run\n\n");
  Reader r(path, "Atrajectory", "1.1");
  EXPECT_EQ(r.rc, 0) << amatMessage;
  EXPECT_EQ(r.file.transposed, 0);
}

// amatPutRinit writes the declaration with blanks after it, and each amatPutRrow appends one row.
// After the first row the declaration already reads (1,3). After 12 rows it reads (12,3) with one
// blank fewer, so the line keeps its length.
TEST(AmatTextFormat, RowWiseDimensionsAreRewrittenOverThePlaceholder) {
  TempDir dir;
  std::string path = dir.file("rows.txt");
  AmatPutFile f;
  ASSERT_EQ(amatPutOpen(path.c_str(), 0, 1, "", nullptr, nullptr, &f), 0);
  ASSERT_EQ(amatPutRinit(&f, "data_2", 3, doubleMatrix), 0) << amatMessage;
  const double row[] = {1.5, -2, 1e10};
  // Rows print in the 8-digit E form even for a double matrix.
  std::string line = "  1.5000000E+00 -2.0000000E+00  1.0000000E+10\n";
  for (int k = 1; k <= 12; k++) {
    ASSERT_EQ(amatPutRrow(&f, row), 0) << amatMessage;
    if (k == 1) {
      // " (0,3)" and 29 blanks hold the dimensions; readable while still open.
      EXPECT_EQ(readFile(path), "#1\ndouble data_2(1,3) " + std::string(29, ' ') + "\n" + line);
      Reader r(path);
      Read m(&r, request(doubleMatrix));
      ASSERT_EQ(m.rc, 0) << amatMessage;
      EXPECT_EQ(m.m.nrow, 1);
      EXPECT_EQ(m.at<double>(0, 2), 1e10);
    }
  }
  ASSERT_EQ(amatPutRclose(&f), 0);
  ASSERT_EQ(amatPutClose(&f), 0);
  std::string text = readFile(path);
  std::string expected = "#1\ndouble data_2(12,3) " + std::string(28, ' ') + "\n";
  for (int k = 0; k < 12; k++) expected += line;
  EXPECT_EQ(text, expected + "\n");

  Reader r(path);
  // The 12 rows read back as a doubleRowMatrix with nextRow at 12.
  Read m(&r, request(doubleRowMatrix, 12, 3, "data_2"));
  ASSERT_EQ(m.rc, 0) << amatMessage;
  EXPECT_EQ(m.m.type, doubleRowMatrix);
  EXPECT_EQ(m.m.nextRow, 12);
  EXPECT_EQ(static_cast<double**>(m.m.data)[11][1], -2);
}

// A float row of six values puts five on the first line and the sixth on a line indented by four
// blanks.
TEST(AmatTextFormat, RowWiseFloatRowsBreakAfterFiveValues) {
  TempDir dir;
  std::string path = dir.file("rows.txt");
  AmatPutFile f;
  ASSERT_EQ(amatPutOpen(path.c_str(), 0, 1, "", nullptr, nullptr, &f), 0);
  ASSERT_EQ(amatPutRinit(&f, "r", 6, realRowMatrix), 0);
  const float row[] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(amatPutRrow(&f, row), 0);
  amatPutClose(&f);
  std::string text = readFile(path);
  EXPECT_NE(text.find("float r(1,6) "), std::string::npos) << text;
  EXPECT_NE(text.find("  5.0000000E+00\n      6.0000000E+00\n"), std::string::npos) << text;
}

}  // namespace
