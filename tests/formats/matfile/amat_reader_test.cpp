// The reader's result codes and messages: opening and class checks,
// requests, damaged files, and conversions of stored values.

#include <math.h>

#include <climits>

#include "matfile_test_support.h"

using namespace amattest;

namespace {

// UTF-8 byte-order mark. A text file may start with it before "#1", but a file holding only the
// mark still fails at its first character with code 5.
const std::string kBom = "\xEF\xBB\xBF";

// Builds a text file whose first matrix is a 3-row char "Aclass" holding the class, the version
// and a one-blank description row, followed by an empty line.
std::string textClass(const std::string& cls, const std::string& version) {
  // The declared width is the longest of class and version, and never below 1. For "Atrajectory"
  // and "1.1" it is 11, giving "char Aclass(3,11)".
  size_t width = std::max(cls.size(), std::max(version.size(), size_t(1)));
  return "#1\nchar Aclass(3," + std::to_string(width) + ")\n" + cls + "\n" + version + "\n \n\n";
}

// Typed wrappers, so that a braced list of literals is taken as float or double elements before it
// goes to bytesOf.
std::string floats(std::vector<float> v) { return bytesOf(v); }
std::string doubles(std::vector<double> v) { return bytesOf(v); }

// Each case opens a file with a required class and version, then checks the open code, the message
// and the stream. The codes seen are 1 when the first matrix is numeric, 2 for a wrong or misnamed
// class, 3 for a wrong version, and 4 or 5 when the start of the file cannot be read.
TEST(AmatReader, OpenCodesAndMessages) {
  const std::string x = "double x(1,1)\n 2\n\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* cls;
    const char* version;
    int rc;
    const char* message;  // empty: not checked
  } cases[] = {
      {"byte-order mark, then #1", kBom + "#1\n" + x, "NoClass", nullptr, 0, ""},
      {"#2", "#2\n" + x, "NoClass", nullptr, 5,
       "Error reading format and version information in first line of \n"
       "file \"$F\": \"#1\" expected, but \"#2\" found.\n"},
      {"ends after #", "#", "NoClass", nullptr, 4,
       "Error reading matrix header from file \"$F\":\nEnd-Of-File reached.\n"},
      {"empty", "", "NoClass", nullptr, 5,
       "Error reading first character from file \"$F\":\nEnd-Of-File reached.\n"},
      {"mark alone", kBom, "NoClass", nullptr, 5,
       "Error reading first character from file \"$F\":\nEnd-Of-File reached.\n"},
      {"text without class matrix", "#1\n", "Atrajectory", nullptr, 4,
       "Error reading matrix header from file \"$F\":\nEnd-of-File reached\n"},
      {"class and version", textClass("Atrajectory", "1.1"), "Atrajectory", "1.1", 0, ""},
      {"any version", textClass("Atrajectory", "1.1"), "Atrajectory", nullptr, 0, ""},
      {"wrong version", textClass("Atrajectory", "1.1"), "Atrajectory", "1.0", 3,
       "Not possible to read matrices from file \"$F\",\n"
       "because the version number  (= \"1.1\") does not correspond to\n"
       "the required version number (= \"1.0\").\n"
       "Note, that the version number is stored in the second row\n"
       "of the first matrix \"Aclass\" on file.\n"},
      {"wrong class", textClass("Other", "1.1"), "Atrajectory", nullptr, 2,
       "Not possible to read matrices from file \"$F\",\n"
       "because the class name (= \"Other\") does not correspond to\n"
       "the required class name (= \"Atrajectory\").\n"
       "Note, that the class name is stored in the first row\n"
       "of the first matrix \"Aclass\" on file.\n"},
      {"null class", textClass("Other", "1.1"), nullptr, nullptr, 2, ""},
      {"first matrix named class", "#1\nchar class(3,1)\nA\nB\nC\n", "A", "B", 0, ""},
      {"first matrix misnamed", "#1\nchar foo(3,1)\nA\nB\nC\n", "A", nullptr, 2,
       "Not possible to read matrices from file \"$F\",\n"
       "because the first matrix on file (=\"foo\")\n"
       "has not the name \"class\" or \"Aclass\".\n"},
      {"first matrix numeric", "#1\n" + x, "A", nullptr, 1, ""},
      {"class matrix of two rows", binaryClass({"A", "B"}), "A", nullptr, 5,
       "Not possible to read matrices from file \"$F\",\n"
       "because matrix \"Aclass\" has less than 3 rows.\n"
       "(in the first row the class-name, in the second row\n"
       "the version-number and in the third row the description text\n"
       "must be stored)\n"},
      {"binary class", binaryClass({"A", "1", "d", "binNormal"}), "A", "1", 0, ""},
      {"cut binary class", binaryClass({"A", "1", "d"}).substr(0, 28), "A", nullptr, 5, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file("f.mat");
    writeFile(path, c.bytes);
    // Reader keeps the open code in rc and the handle in file, as used below.
    Reader r(path, c.cls, c.version);
    EXPECT_EQ(r.rc, c.rc) << c.what << ": " << amatMessage;
    // An empty expected message means only the code is checked. Otherwise "$F" is replaced by the
    // path before the whole text is compared.
    if (c.message[0]) {
      EXPECT_EQ(amatMessage, withPath(c.message, path)) << c.what;
    }
    // A failed open must leave no stream behind, and a successful one must keep it.
    EXPECT_EQ(r.file.stream != nullptr, c.rc == 0) << c.what;
  }
  AmatGetFile f;
  // A file that does not exist gives code 5, with the system's error text after the path.
  EXPECT_EQ(amatGetOpen(dir.file("missing").c_str(), "NoClass", nullptr, &f), 5);
  EXPECT_EQ(amatMessage, withPath("Not possible to open file \"$F\": No such file or directory\n",
                                  dir.file("missing")));
  // Filling the handle with a 0xA5 pattern shows that a null path still resets the stream to null,
  // so the amatGetClose that follows is given no stale stream.
  memset(&f, 0xA5, sizeof f);
  EXPECT_EQ(amatGetOpen(nullptr, "NoClass", nullptr, &f), 4);
  EXPECT_STREQ(amatMessage, "Unexpected null-pointer");
  EXPECT_EQ(f.stream, nullptr);
  amatGetClose(&f);
}

// A marked text file with a whole-line comment and comments after values still opens as format 0,
// and the two values of x(1,2) may sit on separate lines. The second read meets the end with code
// 3 and the text wording "End-of-File reached", which has no final period, unlike the binary
// wording.
TEST(AmatReader, AMarkedTextFileReadsItsMatrices) {
  TempDir dir;
  std::string path = dir.file("bom.txt");
  writeFile(path, kBom + "#1\n# comment line\ndouble x(1,2) # row comment\n 2 # more\n -3.5\n\n");
  Reader r(path);
  ASSERT_EQ(r.rc, 0) << amatMessage;
  EXPECT_EQ(r.file.format, 0);
  Read m(&r, request());
  ASSERT_EQ(m.rc, 0) << amatMessage;
  EXPECT_STREQ(m.m.name, "x");
  EXPECT_EQ(m.m.type, doubleMatrix);
  EXPECT_EQ(m.at<double>(0, 1), -3.5);
  Read end(&r, request());
  EXPECT_EQ(end.rc, 3);
  EXPECT_EQ(amatMessage,
            withPath("Error reading matrix header from file \"$F\":\nEnd-of-File reached\n", path));
}

// Files of data matrices (no class matrix) and what requests make of them.
TEST(AmatReader, RequestsCodesAndMessages) {
  // A 150-byte name. Requesting its first 100 bytes matches, while requesting all 150 is refused
  // with code 2.
  const std::string name150(150, 'n');
  const std::string name100 = name150.substr(0, 100);
  struct Case {
    const char* what;
    std::string bytes;
    // The requested type, dimensions and name. A positive dimension demands exactly that size, a
    // negative one sets an upper bound (-5 means at most 5), and 0 accepts any size. A non-null
    // name demands that name.
    AmatMatrix req;
    int rc;
    const char* message;  // empty: not checked
  } cases[] = {
      {"any", binaryMatrix(0, 2, 1, "x", doubles({1, 2})), request(), 0, ""},
      {"cut header", std::string(10, '\0'), request(), 4, ""},
      {"at most 5 rows of 5", binaryMatrix(0, 5, 1, "x", doubles({1, 2, 3, 4, 5})),
       request(voidMatrix, -5), 0, ""},
      {"at most 5 rows of 6", binaryMatrix(0, 6, 1, "x", doubles({1, 2, 3, 4, 5, 6})),
       request(voidMatrix, -5), 2,
       "Error when reading matrix \"x(6,1)\" from file \"$F\",\nbecause row dimension <= 5 "
       "required.\n"},
      {"at most 1 column", binaryMatrix(0, 1, 2, "x", doubles({1, 2})), request(voidMatrix, 0, -1),
       2,
       "Error when reading matrix \"x(1,2)\" from file \"$F\",\nbecause column dimension <= 1 "
       "required.\n"},
      {"exactly 2 rows", binaryMatrix(0, 1, 1, "x", doubles({1})), request(voidMatrix, 2), 2,
       "Error when reading matrix \"x(1,1)\" from file \"$F\",\nbecause row dimension = 2 "
       "required.\n"},
      {"exactly 4 columns", binaryMatrix(0, 1, 1, "x", doubles({1})), request(voidMatrix, 1, 4), 2,
       "Error when reading matrix \"x(1,1)\" from file \"$F\",\nbecause column dimension = 4 "
       "required.\n"},
      {"zero rows", binaryMatrix(0, 0, 3, "z", ""), request(), 0,
       "Error when reading matrix \"z(0,3)\" from file \"$F\",\nbecause number of matrix elements "
       "is zero.\n"},
      {"zero rows in text", "#1\nint z(0,3)\n\n", request(), 0,
       "Error when reading matrix \"z(0,3)\" from file \"$F\",\nbecause number of matrix elements "
       "is zero.\n"},
      {"required name", binaryMatrix(0, 1, 1, "x", doubles({1})), request(voidMatrix, 0, 0, "y"), 2,
       "Error when reading matrix \"x\" from file \"$F\",\nbecause matrix-name = \"y\" "
       "required.\n"},
      {"required name in text", "#1\nint x(1,1)\n 1\n", request(voidMatrix, 0, 0, "y"), 2,
       "Error scanning the following declaration on file \"$F\":\nint x(1,1)\n"
       "Name of matrix is wrong, should be \"y\".\n"},
      {"150-byte name, first 100 required", binaryMatrix(0, 1, 1, name150, doubles({1})),
       request(voidMatrix, 0, 0, name100.c_str()), 0, ""},
      {"150-byte name, all required", binaryMatrix(0, 1, 1, name150, doubles({1})),
       request(voidMatrix, 0, 0, name150.c_str()), 2, ""},
      {"char wanted", binaryMatrix(0, 1, 1, "x", doubles({1})), request(charMatrix), 2,
       "Error when reading matrix \"x(1,1)\" from file \"$F\",\n"
       "because matrix should be of type \"char\" and not of type \"double\".\n"},
      {"number wanted", binaryMatrix(51, 1, 1, "c", "a"), request(integerMatrix), 2,
       "Error when reading matrix \"c(1,1)\" from file \"$F\",\n"
       "because matrix should be of type \"integer\", \"real\" or \"double\"\nand not of type "
       "\"char\".\n"},
      {"type 7 wanted", binaryMatrix(0, 1, 1, "x", doubles({1})), request(static_cast<AmatType>(7)),
       4,
       "Error should never occur when reading matrix \"x(1,1)\"\nfrom file \"$F\" (matrix->type = "
       "7)\n"},
      {"unknown text type", "#1\nlong x(1,1)\n 1\n", request(), 4,
       "Error scanning the following declaration on file \"$F\":\nlong x(1,1)\n"
       "Expected is: <type> <name> (<row_dimension>, <column_dimension>)\n"
       "where <type> is \"integer\", \"real\", \"double\" or \"char\" and\n<name> is the name of "
       "the matrix.\n"},
      {"blank before the dimensions", "#1\nint x (1,1)\n 1\n", request(), 4, ""},
      {"not a number", "#1\nint x(1,2)\n 1 abc\n", request(), 4,
       "Error when reading numeric data of matrix \"x(1,2)\" from file\n\"$F\"\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file("f.mat");
    writeFile(path, c.bytes);
    Reader r(path);
    // The default open must succeed for every file, so only the read itself is under test.
    ASSERT_EQ(r.rc, 0) << c.what << ": " << amatMessage;
    Read m(&r, c.req);
    EXPECT_EQ(m.rc, c.rc) << c.what << ": " << amatMessage;
    // In the zero-element cases the read returns 0, yet amatMessage still holds the zero-elements
    // note, and that note is what gets compared.
    if (c.message[0]) {
      EXPECT_EQ(amatMessage, withPath(c.message, path)) << c.what;
    }
    if (m.rc != 0) {
      // A refused request is left as it was.
      EXPECT_EQ(m.m.name, c.req.name) << c.what;
      // A refused matrix gets no data.
      EXPECT_EQ(m.m.data, nullptr) << c.what;
    }
  }
}

// Three copies of the same 1x2 matrix with type code 10 are read with different requests, then a
// 0x3 matrix. The float literals and the float data here match the 32-bit precision flag 1 named
// in the damaged-file messages.
TEST(AmatReader, ResultingTypesAndDimensions) {
  TempDir dir;
  std::string path = dir.file("f.mat");
  writeFile(path, binaryMatrix(10, 1, 2, "f", floats({2.7f, -2.7f})) +
                      binaryMatrix(10, 1, 2, "f", floats({2.7f, -2.7f})) +
                      binaryMatrix(10, 1, 2, "f", floats({2.7f, -2.7f})) +
                      binaryMatrix(0, 0, 3, "z", ""));
  Reader r(path);
  // Asking for doubles from 32-bit storage returns realMatrix, so the stored precision is kept
  // rather than widened.
  Read asDouble(&r, request(doubleMatrix));
  ASSERT_EQ(asDouble.rc, 0);
  EXPECT_EQ(asDouble.m.type, realMatrix);
  // Integer conversion truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
  Read asInteger(&r, request(integerMatrix));
  ASSERT_EQ(asInteger.rc, 0);
  EXPECT_EQ(asInteger.m.type, integerMatrix);
  EXPECT_EQ(asInteger.at<int32_t>(0, 0), 2);
  EXPECT_EQ(asInteger.at<int32_t>(0, 1), -2);
  // A row request also keeps the float form, as realRowMatrix, with data as an array of row
  // pointers. For this one-row matrix, rowsWanted is expected to be 10 and nextRow 1.
  Read asRows(&r, request(doubleRowMatrix));
  ASSERT_EQ(asRows.rc, 0);
  EXPECT_EQ(asRows.m.type, realRowMatrix);
  EXPECT_EQ(asRows.m.rowsWanted, 10);
  EXPECT_EQ(asRows.m.nextRow, 1);
  EXPECT_EQ(static_cast<float**>(asRows.m.data)[0][1], -2.7f);
  // Zero rows are accepted, and data is still not null.
  Read empty(&r, request());
  ASSERT_EQ(empty.rc, 0);
  EXPECT_EQ(empty.m.nrow, 0);
  EXPECT_EQ(empty.m.ncol, 3);
  EXPECT_NE(empty.m.data, nullptr);
  // In a binary file, reading past the last matrix gives code 3 with the binary wording
  // "End-Of-File reached.".
  Read end(&r, request());
  EXPECT_EQ(end.rc, 3);
  EXPECT_EQ(
      amatMessage,
      withPath("Error reading matrix header from file \"$F\":\nEnd-Of-File reached.\n", path));
}

// A 3x4 character matrix with type code 51 is read twice. With a last argument of 1, trailing
// blanks and NULs are cut, a row of only blanks becomes a null row, and ncol drops to 2, the
// longest kept row. With 0 the blanks stay and ncol stays 4, though row 2 still reads as "c"
// because it ends at its first NUL.
TEST(AmatReader, TrimmingOfBinaryCharacterRows) {
  TempDir dir;
  std::string path = dir.file("c.mat");
  // Rows "ab  ", "    " and "c\0\0\0", stored in normal order.
  std::string rows[] = {std::string("ab  "), std::string("    "), std::string("c\0\0\0", 4)};
  std::string payload;
  // Level-4 data is column by column, so the payload takes character j of each row in turn: 'a', '
  // ', 'c', then 'b', ' ', NUL, and so on.
  for (int j = 0; j < 4; j++)
    for (const auto& row : rows) payload.push_back(row[j]);
  // Two identical copies, one for each read.
  writeFile(path, binaryMatrix(51, 3, 4, "c", payload) + binaryMatrix(51, 3, 4, "c", payload));
  Reader r(path);
  Read trimmed(&r, request(charMatrix), 1);
  ASSERT_EQ(trimmed.rc, 0);
  EXPECT_STREQ(trimmed.row(0), "ab");
  EXPECT_EQ(trimmed.row(1), nullptr);
  EXPECT_STREQ(trimmed.row(2), "c");
  EXPECT_EQ(trimmed.m.ncol, 2);
  Read kept(&r, request(charMatrix), 0);
  ASSERT_EQ(kept.rc, 0);
  EXPECT_STREQ(kept.row(0), "ab  ");
  EXPECT_STREQ(kept.row(1), "    ");
  EXPECT_STREQ(kept.row(2), "c");
  EXPECT_EQ(kept.m.ncol, 4);
}

// Sizes in a file are data: each damaged header is refused with code 4
// before anything is allocated or read.
TEST(AmatReader, DamagedFilesAreRefused) {
  // The sizes are chosen to overflow. 65536 x 65536 is 2^32 elements, past a 32-bit int. INT_MAX x
  // INT_MAX x 8 bytes is about 3.7e19, past 2^64 (about 1.8e19). 1000 x 1000 doubles need 8000000
  // bytes where only 16 are stored. The type codes give the flags named in the messages: 1000 has
  // a thousands digit, 2 a type flag of 2, 30 a precision flag of 3, and 11 a precision flag of 1
  // on a character matrix. A sixth binaryMatrix argument sets the stored name length, here -3 or
  // INT_MAX.
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;  // empty: not checked
    // Set for numeric matrices, so that a doubleRowMatrix request is also made against the same
    // damage.
    bool numeric;         // also asked for as row matrix
  } cases[] = {
      {"negative rows", binaryMatrix(0, -1, 2, "x", ""),
       "Wrong row dimension (= -1) of matrix \"x\" on file \"$F\".\nDimension must be >= 0.\n",
       true},
      {"negative columns", binaryMatrix(0, 2, -1, "x", ""),
       "Wrong column dimension (= -1) of matrix \"x\" on file \"$F\".\nDimension must be >= 0.\n",
       true},
      {"product overflow", binaryMatrix(0, 65536, 65536, "x", ""),
       "Error when reading numeric data of matrix \"x(65536,65536)\" from file\n\"$F\"\n", true},
      {"bytes beyond 64 bits", binaryMatrix(0, INT_MAX, INT_MAX, "x", ""),
       "Error when reading numeric data of matrix \"x(2147483647,2147483647)\" from file\n\"$F\"\n", true},
      {"more elements than bytes", binaryMatrix(0, 1000, 1000, "x", doubles({1, 2})),
       "Error when reading numeric data of matrix \"x(1000,1000)\" from file\n\"$F\"\n", true},
      {"one element short", binaryMatrix(20, 2, 2, "x", bytesOf(std::vector<int32_t>{1, 2, 3})), "",
       true},
      {"rows without elements", binaryMatrix(51, 1 << 30, 0, "x", ""),
       "Error when reading matrix \"x(1073741824,0)\" from file \"$F\",\n"
       "because the file holds fewer elements than the dimensions require.\n",
       false},
      {"numeric rows without elements", binaryMatrix(0, 1 << 30, 0, "x", ""), "", true},
      {"character rows cut", binaryMatrix(51, 2, 2, "x", "ab"),
       "Error reading data of text matrix \"x(2,2)\" from file \"$F\":\nEnd-Of-File reached.\n",
       false},
      {"negative name length", binaryMatrix(0, 1, 1, "", doubles({1}), -3),
       "Wrong length of matrix name (= -3) on file \"$F\".\nLength must be >= 0.\n", true},
      {"name longer than the file", binaryMatrix(0, 1, 1, "x", "", INT_MAX),
       "Error reading matrix header from file \"$F\":\nEnd-Of-File reached.\n", true},
      {"thousands digit", binaryMatrix(1000, 1, 1, "x", doubles({1})),
       "Cannot read matrix from file \"$F\".\n"
       "The file has incorrect format (note that binary files must be saved with '-v4' in "
       "MATLAB).\n",
       true},
      {"sparse", binaryMatrix(2, 1, 1, "x", doubles({1})),
       "Wrong type flag (= 2) of matrix \"x\" on file \"$F\".\n"
       "The type flag must be 0 (= numeric matrix) or 1 (= character matrix).\n",
       true},
      {"16-bit numbers", binaryMatrix(30, 1, 1, "x", doubles({1})),
       "Wrong precision flag (= 3) of numeric matrix \"x\" on file \"$F\"\nFlag must be 0 (= "
       "64-bit) or 1 (32-bit).\n",
       true},
      {"32-bit characters", binaryMatrix(11, 1, 1, "x", "abcd"),
       "Wrong precision flag (= 1) of character matrix \"x(1,1)\"\n"
       "on file \"$F\".\nFlag must be 0 (= 64-bit) or 5 (= 8-bit unsigned integer).\n",
       false},
      {"text dimension beyond int", "#1\ndouble x(99999999999,1)\n 1\n", "", true},
      {"text product overflow", "#1\ndouble x(100000,100000)\n 1\n", "", true},
      {"text elements beyond the file", "#1\ndouble x(1000,1000)\n 1 2\n",
       "Error reading matrix header from file \"$F\":\nEnd-of-File reached\n", true},
      {"text elements beyond the file, a bad one first", "#1\ndouble x(1000,1000)\n 1 z 2\n",
       "Error when reading numeric data of matrix \"x(1000,1000)\" from file\n\"$F\"\n", true},
      {"text rows beyond the file", "#1\nchar x(100000,2)\nab\n",
       "Error reading data of text matrix \"x(100000,2)\" from file \"$F\":\nEnd-Of-File "
       "reached.\n",
       false},
      // The file ends where the comment-skipping looks for the third number.
      {"text numbers cut", "#1\nint x(1,3)\n 1 2 # no third\n",
       "Error reading matrix header from file \"$F\":\nEnd-of-File reached\n", true},
      {"text rows cut", "#1\nchar x(3,2)\nab\ncd",
       "Error reading data of text matrix \"x(3,2)\" from file \"$F\":\nEnd-Of-File reached.\n",
       false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file("f.mat");
    writeFile(path, c.bytes);
    // The file is opened afresh for each request, so every attempt starts at the damaged matrix.
    for (AmatType type : {voidMatrix, doubleRowMatrix}) {
      if (type == doubleRowMatrix && !c.numeric) continue;
      Reader r(path);
      ASSERT_EQ(r.rc, 0) << c.what;
      Read m(&r, request(type));
      // Every damaged file gives code 4, which is distinct from the 2 of a refused request and the
      // 3 of end of file.
      EXPECT_EQ(m.rc, 4) << c.what;
      if (c.message[0]) {
        EXPECT_EQ(amatMessage, withPath(c.message, path)) << c.what;
      }
      // Nothing is left in data after a refusal.
      EXPECT_EQ(m.m.data, nullptr) << c.what;
    }
  }
}

// Both names are stored with length 3 and no terminating NUL. The reader ends each name after
// three bytes, so a plain read yields "abc" and a request for "abc" matches the second matrix,
// whose value is 5.
TEST(AmatReader, NameWithoutItsNulEndsAtItsLength) {
  TempDir dir;
  std::string path = dir.file("f.mat");
  writeFile(path, binaryMatrix(0, 1, 1, "abc", doubles({4}), 3) +
                      binaryMatrix(0, 1, 1, "abc", doubles({5}), 3));
  Reader r(path);
  Read any(&r, request());
  ASSERT_EQ(any.rc, 0) << amatMessage;
  EXPECT_STREQ(any.m.name, "abc");
  EXPECT_EQ(any.at<double>(0, 0), 4);
  Read named(&r, request(voidMatrix, 0, 0, "abc"));
  ASSERT_EQ(named.rc, 0) << amatMessage;
  EXPECT_EQ(named.at<double>(0, 0), 5);
}

TEST(AmatReader, OutOfRangeValuesAreClamped) {
  TempDir dir;
  std::string path = dir.file("f.mat");
  writeFile(path, binaryMatrix(0, 1, 4, "d", doubles({1e20, -1e20, NAN, -2.9})) +
                      binaryMatrix(1, 1, 5, "c", doubles({97, 98.9, 300, -5, 99})));
  Reader r(path);
  Read ints(&r, request(integerMatrix));
  ASSERT_EQ(ints.rc, 0);
  EXPECT_EQ(ints.at<int32_t>(0, 0), INT32_MAX);
  EXPECT_EQ(ints.at<int32_t>(0, 1), INT32_MIN);
  EXPECT_EQ(ints.at<int32_t>(0, 2), 0);
  EXPECT_EQ(ints.at<int32_t>(0, 3), -2);
  // Characters stored as doubles: 300 becomes 255, -5 a NUL that ends the row.
  Read chars(&r, request(charMatrix), 0);
  ASSERT_EQ(chars.rc, 0) << amatMessage;
  // 97 gives 'a', and 98.9 truncates to 98, 'b'. The 99 after the NUL is not part of the row.
  EXPECT_STREQ(chars.row(0), "ab\xff");

  // The text reader clamps an int matrix the same way: 1e20 becomes INT32_MAX, -3.9 becomes -3,
  // and nan becomes 0.
  std::string text = dir.file("t.txt");
  writeFile(text, "#1\nint x(1,3)\n 1e20 -3.9 nan\n");
  Reader t(text);
  Read fromText(&t, request());
  ASSERT_EQ(fromText.rc, 0) << amatMessage;
  EXPECT_EQ(fromText.at<int32_t>(0, 0), INT32_MAX);
  EXPECT_EQ(fromText.at<int32_t>(0, 1), -3);
  EXPECT_EQ(fromText.at<int32_t>(0, 2), 0);
}

// When data already points at caller storage of matching size and type, the read fills that array
// and leaves the pointer unchanged. The reader still sets m.name, which the test then frees.
TEST(AmatReader, CallerStorageIsFilled) {
  TempDir dir;
  std::string path = dir.file("f.mat");
  writeFile(path, binaryMatrix(20, 2, 1, "i", bytesOf(std::vector<int32_t>{3, 4})));
  Reader r(path);
  int32_t storage[2] = {0, 0};
  AmatMatrix m = matrixOf(nullptr, 2, 1, integerMatrix, storage);
  ASSERT_EQ(amatReadMatrix(&r.file, &m, 1), 0) << amatMessage;
  EXPECT_EQ(m.data, storage);
  EXPECT_EQ(storage[1], 4);
  free(m.name);
}

}  // namespace
