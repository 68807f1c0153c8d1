// Every element type written and read back, in binary files of both storage
// orders and in text files, element by element; the binary files are also
// loaded by an independent level-4 reader where one is installed.

#include <float.h>
#include <stdio.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "matfile_test_support.h"

using namespace amattest;

namespace {

// Every sample matrix is 3x4, stored column by column.
const int kRows = 3, kCols = 4;

// One matrix of each type; values chosen to survive the text forms exactly
// (integers, and decimals that their printed digits give back).
struct Samples {
  // The integers include INT_MAX and INT_MIN. The floats include 3.4e38 near FLT_MAX, and 100000
  // and 100001, which the text writer prints in different forms.
  int32_t ints[kRows * kCols] = {0, -1, INT_MAX, INT_MIN, 7, 123456, -99, 42, 5, 6, 7, 8};
  float floats[kRows * kCols] = {0.5f, -1.25f, 3.4e38f, -1e-30f, 100000, 100001,
                                 2,    0.1f,   -7,      1e10f,   3,      4};
  double doubles[kRows * kCols] = {0.5, -1.25, 1e300,   -1e-300,           1.0 / 3, 1e7,
                                   2,   -3,    9999999, 3.141592653589793, DBL_MAX, -DBL_MIN};
  // The longest row, "alpha!", sets the width to 6. The middle row is empty, and the last row
  // holds a backslash and a newline that the text form must escape.
  const char* text[kRows] = {"alpha!", "", "x\\y\nz"};
  float floatRowData[kRows][kCols];
  double doubleRowData[kRows][kCols];
  float* floatRows[kRows];
  double* doubleRows[kRows];

  // Copies the column-major samples into row arrays: element (i,j) sits at i + j * kRows, so row
  // 1, column 2 takes index 7, which is 0.1f and -3. The row pointers refer to this object's own
  // arrays.
  Samples() {
    for (int i = 0; i < kRows; i++) {
      for (int j = 0; j < kCols; j++) {
        floatRowData[i][j] = floats[i + j * kRows];
        doubleRowData[i][j] = doubles[i + j * kRows];
      }
      floatRows[i] = floatRowData[i];
      doubleRows[i] = doubleRowData[i];
    }
  }

  // Six matrices, one per type, in the order they are written and read back. The char matrix is
  // given 0 columns, so its width is left to the writer.
  std::vector<AmatMatrix> all() const {
    return {matrixOf("i", kRows, kCols, integerMatrix, ints),
            matrixOf("f", kRows, kCols, realMatrix, floats),
            matrixOf("d", kRows, kCols, doubleMatrix, doubles),
            matrixOf("c", kRows, 0, charMatrix, text),
            matrixOf("fr", kRows, kCols, realRowMatrix, floatRows),
            matrixOf("dr", kRows, kCols, doubleRowMatrix, doubleRows)};
  }
};

// Returns element (i,j) as a double for comparison. Flat types use the column-major index i + j *
// nrow, and row types use the row pointer, then the column. The default case covers
// doubleRowMatrix, the only other type passed here.
double element(const AmatMatrix& m, int i, int j) {
  switch (m.type) {
    case integerMatrix:
      return static_cast<const int32_t*>(m.data)[i + j * m.nrow];
    case realMatrix:
      return static_cast<const float*>(m.data)[i + j * m.nrow];
    case doubleMatrix:
      return static_cast<const double*>(m.data)[i + j * m.nrow];
    case realRowMatrix:
      return static_cast<float* const*>(m.data)[i][j];
    default:
      return static_cast<double* const*>(m.data)[i][j];
  }
}

// A null row pointer counts as an empty row.
std::string rowText(const AmatMatrix& m, int i) {
  const char* row = static_cast<char* const*>(m.data)[i];
  return row ? row : "";
}

// Writes the samples into one file after a class matrix.
std::string writeSamples(const TempDir& dir, const std::string& name, int format, int transposed,
                         const Samples& s) {
  std::string path = dir.file(name);
  AmatPutFile f;
  // Opens with class "Atest" and version "1". Format 1 is binary and 0 is text, and transposed
  // selects the binary storage order.
  EXPECT_EQ(amatPutOpen(path.c_str(), format, transposed, "Atest", "1", nullptr, &f), 0)
      << amatMessage;
  for (const AmatMatrix& m : s.all()) EXPECT_EQ(amatPutMatrix(&f, m), 0) << amatMessage;
  EXPECT_EQ(amatPutClose(&f), 0) << amatMessage;
  return path;
}

TEST(AmatRoundTrip, EveryTypeInEveryFormat) {
  TempDir dir;
  Samples s;
  struct Form {
    const char* file;
    int format, transposed;
  } forms[] = {{"normal.mat", 1, 0}, {"transposed.mat", 1, 1}, {"text.txt", 0, 0}};
  // Each form is written, then read through a class-checked open. The transposed flag seen on
  // reading must equal the one written; the text form uses 0.
  for (const Form& form : forms) {
    std::string path = writeSamples(dir, form.file, form.format, form.transposed, s);
    Reader r(path, "Atest", "1");
    ASSERT_EQ(r.rc, 0) << form.file << ": " << amatMessage;
    EXPECT_EQ(r.file.transposed, form.transposed);
    for (const AmatMatrix& original : s.all()) {
      // Every request demands the exact type, rows, columns and name. The char request leaves
      // columns at 0 because its width is decided on writing.
      Read back(&r, request(original.type, original.nrow,
                            original.type == charMatrix ? 0 : original.ncol, original.name));
      ASSERT_EQ(back.rc, 0) << form.file << " " << original.name << ": " << amatMessage;
      EXPECT_EQ(back.m.type, original.type) << form.file << " " << original.name;
      ASSERT_EQ(back.m.nrow, kRows);
      if (original.type == charMatrix) {
        // The char width on reading is that of the longest row, "alpha!".
        EXPECT_EQ(back.m.ncol, 6) << form.file;
        for (int i = 0; i < kRows; i++)
          EXPECT_EQ(rowText(back.m, i), s.text[i]) << form.file << " row " << i;
        continue;
      }
      for (int i = 0; i < kRows; i++) {
        for (int j = 0; j < kCols; j++) {
          EXPECT_EQ(element(back.m, i, j), element(original, i, j))
              << form.file << " " << original.name << "(" << i << "," << j << ")";
        }
      }
    }
    // After all six matrices, the next read reports the end with code 3.
    Read end(&r, request());
    EXPECT_EQ(end.rc, 3) << form.file;
  }
}

// A Python with SciPy: the one on the path, else the system's own.
std::string independentReader() {
  // Tries python3 on the PATH first, then the fixed system path. An exit status of 0 from the
  // probe means scipy.io was imported.
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    std::string probe = std::string(python) + " -c 'import scipy.io' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

// Prints every matrix of each file as "file name kind rows cols values...",
// values column by column; characters as their codes.
const char kLoader[] = R"(
import sys
import scipy.io
for path in sys.argv[1:]:
    for name, value in sorted(scipy.io.loadmat(path, chars_as_strings=False).items()):
        if name.startswith('__'):
            continue
        kind = value.dtype.kind + str(value.dtype.itemsize)
        cells = value.flatten(order='F')
        text = [str(ord(c)) if value.dtype.kind == 'U' else repr(c.item()) for c in cells]
        print(path, name, kind, value.shape[0], value.shape[1], ' '.join(text))
)";

// One matrix as the loader prints it: numpy kind and item size, shape, and values in column order.
struct Loaded {
  std::string kind;
  int rows = 0, cols = 0;
  std::vector<double> values;
};

// Runs the loader once over all files and keys each result as "path name". Standard error is
// merged into the output, so a failing script's text appears in the pclose check. If popen fails,
// an empty map is returned, and the caller's lookups then report it.
std::map<std::string, Loaded> loadIndependently(const std::string& python, const TempDir& dir,
                                                const std::vector<std::string>& files) {
  std::string script = dir.file("load.py");
  writeFile(script, kLoader);
  std::string command = python + " " + script;
  for (const auto& f : files) command += " " + f;
  std::map<std::string, Loaded> out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  std::string all;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, p)) all += buffer;
  EXPECT_EQ(pclose(p), 0) << all;
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string file, name;
    Loaded l;
    in >> file >> name >> l.kind >> l.rows >> l.cols;
    // strtod reads both the repr() numbers and the character codes.
    for (std::string v; in >> v;) l.values.push_back(strtod(v.c_str(), nullptr));
    out[file + " " + name] = l;
  }
  return out;
}

TEST(AmatRoundTrip, BinaryFilesLoadInAnIndependentReader) {
  std::string python = independentReader();
  if (python.empty()) {
    GTEST_SKIP()
        << "python3 with SciPy is not installed: the binary files are not checked against an "
           "independent level-4 reader";
  }
  TempDir dir;
  Samples s;
  std::vector<std::string> files = {writeSamples(dir, "normal.mat", 1, 0, s),
                                    writeSamples(dir, "transposed.mat", 1, 1, s)};
  std::map<std::string, Loaded> loaded = loadIndependently(python, dir, files);
  // Row matrices load as their flat float or double kinds, and characters load as 4-byte unicode.
  const std::map<AmatType, std::string> kinds = {{integerMatrix, "i4"}, {realMatrix, "f4"},
                                                 {doubleMatrix, "f8"},  {charMatrix, "U4"},
                                                 {realRowMatrix, "f4"}, {doubleRowMatrix, "f8"}};
  for (int transposed : {0, 1}) {
    const std::string& file = files[transposed];
    for (const AmatMatrix& m : s.all()) {
      auto found = loaded.find(file + " " + m.name);
      ASSERT_NE(found, loaded.end()) << file << " " << m.name;
      const Loaded& l = found->second;
      EXPECT_EQ(l.kind, kinds.at(m.type)) << m.name;
      // The stored matrix is the transpose in transposed storage.
      int cols = m.type == charMatrix ? 6 : kCols;
      // Worked case: the char matrix in transposed storage has 6 stored rows and 3 stored columns.
      int storedRows = transposed ? cols : kRows, storedCols = transposed ? kRows : cols;
      ASSERT_EQ(l.rows, storedRows) << file << " " << m.name;
      ASSERT_EQ(l.cols, storedCols) << file << " " << m.name;
      ASSERT_EQ(l.values.size(), static_cast<size_t>(kRows * cols));
      for (int r = 0; r < storedRows; r++) {
        for (int c = 0; c < storedCols; c++) {
          // Maps a stored position back to the sample's (i,j), swapping the indices in transposed
          // storage.
          int i = transposed ? c : r, j = transposed ? r : c;
          double expected;
          if (m.type == charMatrix) {
            std::string row = s.text[i];
            // Rows shorter than the width load padded with blanks, so the empty middle row gives
            // six codes of 32.
            expected = j < static_cast<int>(row.size()) ? static_cast<unsigned char>(row[j]) : ' ';
          } else {
            expected = element(m, i, j);
          }
          // The loader's values are column-major over the stored shape.
          EXPECT_EQ(l.values[r + c * storedRows], expected)
              << file << " " << m.name << "(" << i << "," << j << ")";
        }
      }
    }
    // The class matrix, in normal order in both files: its last row,
    // "binNormal" or "binTrans", is the longest.
    const Loaded& aclass = loaded[file + " Aclass"];
    std::string storage = transposed ? "binTrans" : "binNormal";
    ASSERT_EQ(aclass.rows, 4) << file;
    ASSERT_EQ(aclass.cols, static_cast<int>(storage.size())) << file;
    for (size_t j = 0; j < storage.size(); j++)
      EXPECT_EQ(aclass.values[3 + 4 * j], storage[j]) << file;
  }
}

}  // namespace
