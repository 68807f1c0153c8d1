// Matrix files as model functions use them: reading matrices and variables,
// the list of a file's matrices, writing and appending, and the model errors
// of every failure, raised with nothing left open.

#include "formats/matfile/mat_access.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "fmi/component_fixture.h"
#include "matfile_test_support.h"
#include "runtime/armed_evaluation.h"
#include "runtime/array_values.h"
#include "runtime/temporary_pools.h"

using namespace amattest;

namespace {

// Writes the matrices into a binary file without class matrix.
void writeMatrices(const std::string& path, const std::vector<AmatMatrix>& matrices) {
  AmatPutFile f;
  ASSERT_EQ(amatPutOpen(path.c_str(), 1, 0, "", nullptr, nullptr, &f), 0) << amatMessage;
  // ASSERT in a helper returns only from the helper, so a failed write does not end the calling
  // test by itself.
  for (const AmatMatrix& m : matrices) ASSERT_EQ(amatPutMatrix(&f, m), 0) << amatMessage;
  ASSERT_EQ(amatPutClose(&f), 0);
}

// Opens the file with the reader's default class and collects names until the first read that
// fails; an unreadable file gives an empty list.
std::vector<std::string> matrixNames(const std::string& path) {
  std::vector<std::string> names;
  Reader r(path);
  if (r.rc != 0) return names;
  for (;;) {
    Read m(&r, request());
    if (m.rc != 0) break;
    // The name is copied into the list before Read's destructor frees the matrix, since a request
    // without a name leaves the name owned by Read.
    names.push_back(m.m.name);
  }
  return names;
}

// Runs body inside an armed evaluation of a test instance and returns the
// text of the model error it raised ("" when none).
std::string modelError(EvaluationBody body, void* argument = nullptr) {
  // MessageTargetScope sends the instance's messages into inst.log, where the assertion text of
  // the model error is found.
  TestInstance inst;
  MessageTargetScope target(inst.c);
  bool landed = runArmed(inst.did, body, argument);
  // The thread's did and every mark are reset before the log is read, so nothing pushed inside the
  // body outlives this call.
  ZULPropagateDidToThread(nullptr);
  PopAllMarks();
  std::string text;
  // When several logged messages hold "Failed condition", the last one is kept.
  for (const LoggedMessage& m : inst.log)
    if (m.text.find("Failed condition") != std::string::npos) text = m.text;
  // If the body returned without a model error, the result is "" even if the log holds such a
  // text.
  return landed ? text : "";
}

std::string assertion(const std::string& message, const std::string& condition) {
  // assertion("X", "c") gives "  X\n  Failed condition: c\n"; a message that already ends in a
  // newline, like eof, leaves an empty line before the condition.
  return "  " + message + "\n  Failed condition: " + condition + "\n";
}

class MatAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("m.mat");
    // Three matrices in this order: A 2 x 3 integers, B 2 x 1 doubles and C, one text row of two
    // characters.
    writeMatrices(path, {matrixOf("A", 2, 3, integerMatrix, intsA), matrixOf("B", 2, 1, doubleMatrix, doublesB),
                         matrixOf("C", 1, 2, charMatrix, rowsC)});
  }
  void TearDown() override { PopAllMarks(); }

  TempDir dir;
  std::string path;
  // Column order: {1,4} is the first column, so the matrix read by rows is 1, 2, 3 / 4, 5, 6.
  const int32_t intsA[6] = {1, 4, 2, 5, 3, 6};  // [[1, 2, 3], [4, 5, 6]] column-major
  const double doublesB[2] = {0.5, -1.5};
  const char* rowsC[1] = {"xy"};
};

TEST_F(MatAccess, MatricesSizesAndNames) {
  RealArray a = matReadRealMatrix(path.c_str(), "A", 2, 3);
  ASSERT_EQ(a.ndims, 2);
  // The column-order storage comes back in row order, 1..6, as the model's arrays hold it.
  EXPECT_EQ(std::vector<double>(a.data, a.data + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  IntegerArray size = matReadMatrixSize(path.c_str(), "B");
  EXPECT_EQ(size.data[0], 2);
  EXPECT_EQ(size.data[1], 1);

  StringArray names = matReadMatrixNames(path.c_str());
  ASSERT_EQ(names.ndims, 2);
  ASSERT_EQ(names.dims[0], 3);
  std::vector<std::string> listed(names.data, names.data + 6);
  // A 3 x 2 array read by rows: name, then type; doubles are listed as "Real" and the character
  // matrix as "Unknown".
  EXPECT_EQ(listed, (std::vector<std::string>{"A", "Integer", "B", "Real", "C", "Unknown"}));
}

// Each failure raises its own assertion text. The calls run inside the
// armed evaluation: nothing in them may need a destructor.
struct Paths {
  // The file of setUp with A, B and C.
  const char* file;
  // A path that is never created.
  const char* missing;
  // The file whose size companion does not match its elements.
  const char* sized;
  // A path in a folder that does not exist.
  const char* unwritable;
};

struct FailureCase {
  const char* what;
  // A plain function pointer: captureless lambdas convert to it, so each case gets the paths
  // through its argument instead of a capture.
  void (*call)(const Paths* p);
  std::string message;  // "$F": the file's path
};

TEST_F(MatAccess, FailuresRaiseTheirAssertions) {
  const std::string sized = dir.file("sized.mat");
  // The sizes give 2 * 2 * 3 = 12 elements, while x stores 8, so reading x with three dims must
  // fail the size check.
  const int32_t sizes[3] = {2, 2, 3};
  const double ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  writeMatrices(sized, {matrixOf("x.size", 3, 1, integerMatrix, sizes), matrixOf("x", 8, 1, doubleMatrix, ones)});
  const std::string missing = path + ".no";
  const std::string unwritable = dir.file("no/v.mat");
  const Paths paths = {path.c_str(), missing.c_str(), sized.c_str(), unwritable.c_str()};

  // A name that is not in the file is searched up to the end, so the failure is the end of file
  // met when reading the next header.
  const std::string eof = "Error reading matrix header from file \"$F\":\nEnd-Of-File reached.\n";
  const FailureCase cases[] = {
      {"stored 2 x 3, asked 3 x 2", [](const Paths* p) { matReadRealMatrix(p->file, "A", 3, 2); },
       assertion("Matrix dimension incorrect", "rows==amatrix.nrow && cols==amatrix.ncol")},
      {"a character matrix", [](const Paths* p) { matReadRealMatrix(p->file, "C", 1, 2); },
       assertion("No string matrices allowed",
                 "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix")},
      {"a name not in the file", [](const Paths* p) { matReadRealMatrix(p->file, "Z", 1, 1); },
       assertion(eof, "ret<=1")},
      {"size of a name not in the file", [](const Paths* p) { matReadMatrixSize(p->file, "Z"); },
       assertion(eof, "ret<=1")},
      {"names in a missing file", [](const Paths* p) { matReadMatrixNames(p->missing); },
       assertion("Not possible to open file \"$F.no\": No such file or directory\n", "ret==0")},
      {"a variable in a missing file", [](const Paths* p) { matReadRealArray(p->missing, "A", 2); },
       assertion("Read of matrix failed", "found")},
      {"an Integer variable stored as Real", [](const Paths* p) { matReadIntegerArray(p->file, "B", 1); },
       assertion("Integer matrix required", "amatrix.type==integerMatrix")},
      {"a String variable stored as Integer", [](const Paths* p) { matReadStringScalar(p->file, "A"); },
       assertion("Only string matrices allowed", "amatrix.type == charMatrix")},
      {"a String matrix", [](const Paths* p) { matReadStringArray(p->file, "C", 2); },
       assertion("Current version can only read scalars and vectors", "(ndims<=1)&&(ndims>=1)")},
      {"no dimensions", [](const Paths* p) { matReadRealArray(p->file, "B", 0); },
       assertion("Current version can only read scalars, vectors, and matrices", "(ndims >= 1)")},
      {"a size companion that does not match the elements",
       [](const Paths* p) { matReadRealArray(p->sized, "x", 3); },
       assertion("Size matrix does not match the number of elements",
                 "SizeProduct(ndims, dims)==amatrix.nrow*amatrix.ncol")},
      {"writing a vector",
       [](const Paths* p) {
         double v[2] = {1, 2};
         int dims[1] = {2};
         matWriteRealMatrix(p->file, "v", RealArray{1, dims, v}, 0);
       },
       assertion("Only writing of matrices", "mat.ndims==2")},
      {"writing into a missing folder", [](const Paths* p) { matWriteVariables(p->unwritable, 0); },
       assertion("failed to open output file", "false")},
  };
  // The body takes a single void pointer, so the case and the paths travel together in one Run.
  struct Run {
    const FailureCase* c;
    const Paths* p;
  };
  for (const FailureCase& c : cases) {
    Run run = {&c, &paths};
    // withPath turns "$F" into the path of m.mat; the missing-file case writes "$F.no", which
    // gives the missing path.
    EXPECT_EQ(modelError([](void* a) { static_cast<Run*>(a)->c->call(static_cast<Run*>(a)->p); }, &run),
              withPath(c.message, path))
        << c.what;
  }
}

TEST_F(MatAccess, VariablesRoundTrip) {
  std::string file = dir.file("vars.mat");
  double cube[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int cubeDims[3] = {2, 2, 2};
  int counts[3] = {7, -1, 2};
  int countDims[1] = {3};
  double grid[6] = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
  int gridDims[2] = {2, 3};
  const char* words[3] = {"a", "abc ", ""};
  int wordDims[1] = {3};
  // Seven variables, each as name, kind, number of dims and value; dims 0 pass a scalar by value.
  matWriteVariables(file.c_str(), 7, "x", matReal, 3, RealArray{3, cubeDims, cube}, "n", matInteger, 1,
                    IntegerArray{1, countDims, counts}, "g", matReal, 2, RealArray{2, gridDims, grid}, "w",
                    matString, 1, StringArray{1, wordDims, words}, "r", matReal, 0, 0.25, "i", matInteger, 0,
                    -3, "s", matString, 0, "text");

  // The companion holds the dims; the elements follow in the model's order.
  Reader r(file);
  ASSERT_EQ(r.rc, 0);
  // A variable of three dims is stored as its companion "x.size", a 3 x 1 integer column of its
  // dims, followed by the elements.
  Read size(&r, request());
  EXPECT_STREQ(size.m.name, "x.size");
  EXPECT_EQ(size.m.type, integerMatrix);
  ASSERT_EQ(size.m.nrow, 3);
  EXPECT_EQ(size.at<int32_t>(2, 0), 2);
  Read x(&r, request());
  // The 2 x 2 x 2 elements are stored as one 8 x 1 column.
  EXPECT_EQ(x.m.nrow, 8);
  EXPECT_EQ(x.m.ncol, 1);

  // Reading with three dims takes the dims from the companion, so they come back as {2, 2, 2}.
  RealArray cubeBack = matReadRealArray(file.c_str(), "x", 3);
  ASSERT_EQ(cubeBack.ndims, 3);
  EXPECT_EQ(std::vector<int>(cubeBack.dims, cubeBack.dims + 3), std::vector<int>(cubeDims, cubeDims + 3));
  EXPECT_EQ(std::vector<double>(cubeBack.data, cubeBack.data + 8), std::vector<double>(cube, cube + 8));
  IntegerArray countsBack = matReadIntegerArray(file.c_str(), "n", 1);
  EXPECT_EQ(std::vector<int>(countsBack.data, countsBack.data + 3), std::vector<int>(counts, counts + 3));
  RealArray gridBack = matReadRealArray(file.c_str(), "g", 2);
  EXPECT_EQ(std::vector<int>(gridBack.dims, gridBack.dims + 2), std::vector<int>(gridDims, gridDims + 2));
  EXPECT_EQ(std::vector<double>(gridBack.data, gridBack.data + 6), std::vector<double>(grid, grid + 6));
  // Without a companion the dims beyond the stored two are 1.
  RealArray gridAs3 = matReadRealArray(file.c_str(), "g", 3);
  EXPECT_EQ(std::vector<int>(gridAs3.dims, gridAs3.dims + 3), (std::vector<int>{2, 3, 1}));
  // A companion without a column gives no dims.
  std::string hollow = dir.file("hollow.mat");
  // y.size has three rows but no column, so y's own 4 x 1 shape is used, padded with 1.
  writeMatrices(hollow, {matrixOf("y.size", 3, 0, integerMatrix, nullptr), matrixOf("y", 4, 1, doubleMatrix, cube)});
  RealArray y = matReadRealArray(hollow.c_str(), "y", 3);
  EXPECT_EQ(std::vector<int>(y.dims, y.dims + 3), (std::vector<int>{4, 1, 1}));
  // Texts come back as written, trailing blanks and empty texts included.
  StringArray wordsBack = matReadStringArray(file.c_str(), "w", 1);
  ASSERT_EQ(wordsBack.dims[0], 3);
  EXPECT_EQ(std::vector<std::string>(wordsBack.data, wordsBack.data + 3),
            (std::vector<std::string>{"a", "abc ", ""}));
  EXPECT_EQ(matReadRealScalar(file.c_str(), "r"), 0.25);
  EXPECT_EQ(matReadIntegerScalar(file.c_str(), "i"), -3);
  EXPECT_STREQ(matReadStringScalar(file.c_str(), "s"), "text");
}

TEST_F(MatAccess, AppendingKeepsEveryOtherMatrixAndReplacesTheFileWhole) {
  double m[4] = {1, 2, 3, 4};
  int dims[2] = {2, 2};
  RealArray a = {2, dims, m};
  // The call returns 1 on success; append 1 rewrites the file with the old A dropped.
  ASSERT_EQ(matWriteRealMatrix(path.c_str(), "A", a, 1), 1) << amatMessage;
  // The new A is written last, after the matrices kept from the file.
  EXPECT_EQ(matrixNames(path), (std::vector<std::string>{"B", "C", "A"}));
  RealArray back = matReadRealMatrix(path.c_str(), "A", 2, 2);
  EXPECT_EQ(std::vector<double>(back.data, back.data + 4), (std::vector<double>{1, 2, 3, 4}));
  const char** c = matReadStringArray(path.c_str(), "C", 1).data;
  EXPECT_STREQ(c[0], "xy");

  // Many matrices, a link to the file, and the file's permissions.
  std::string many = dir.file("many.mat");
  std::vector<std::string> names;
  std::vector<AmatMatrix> matrices;
  // 25 matrices named m0 to m24, all with B's data.
  for (int k = 0; k < 25; ++k) names.push_back("m" + std::to_string(k));
  for (const std::string& name : names) matrices.push_back(matrixOf(name.c_str(), 2, 1, doubleMatrix, doublesB));
  writeMatrices(many, matrices);
  chmod(many.c_str(), 0640);
  std::string link = dir.file("link.mat");
  // The append goes through a link to the file.
  ASSERT_EQ(symlink(many.c_str(), link.c_str()), 0);
  ASSERT_EQ(matWriteRealMatrix(link.c_str(), "new", a, 1), 1) << amatMessage;
  names.push_back("new");
  // The new matrix is added to the target file: its 25 matrices stay in order, followed by "new".
  EXPECT_EQ(matrixNames(many), names);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  // The link is still a link, so the target was rewritten and the link was not replaced.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(many.c_str(), &st), 0);
  // The rewritten target keeps its 0640 permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A file that cannot be read completely is left alone.
  std::string damaged = dir.file("damaged.mat");
  std::string bytes = readFile(path);
  // The last 3 bytes are cut off, so the last matrix cannot be read completely.
  writeFile(damaged, bytes.substr(0, bytes.size() - 3));
  // Failing to read the old file returns 0, names the file in the message and leaves its bytes
  // unchanged.
  EXPECT_EQ(matWriteRealMatrix(damaged.c_str(), "A", a, 1), 0);
  EXPECT_NE(std::string(amatMessage).find("damaged.mat"), std::string::npos) << amatMessage;
  EXPECT_EQ(readFile(damaged), bytes.substr(0, bytes.size() - 3));
  // No file with ".mat." in its name is left in the folder after the failed append.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename().string().find(".mat."), std::string::npos) << "left behind: " << entry.path();

  // Without append the file holds the new matrix alone.
  ASSERT_EQ(matWriteRealMatrix(path.c_str(), "A", a, 0), 1);
  EXPECT_EQ(matrixNames(path), (std::vector<std::string>{"A"}));
}

TEST_F(MatAccess, NamesStayWithinTheCountWhenTheFileGrowsBetweenPasses) {
  // A pipe serves one matrix to the counting pass and three to the listing.
  std::string fifo = dir.file("names.txt");
  // The pipe blocks each open until the other side opens too, so the writer's texts are matched
  // with the reader's two passes.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The second text goes out only once the first reader has closed.
  int watch = inotify_init();
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_CLOSE_NOWRITE), 0);
  std::thread writer([&fifo, watch] {
    const std::string contents[2] = {"#1\nint a(1,1)\n 1\n\n",
                                     "#1\nint a(1,1)\n 1\n\nint b(1,1)\n 2\n\nint c(1,1)\n 3\n\n"};
    for (int k = 0; k < 2; ++k) {
      int fd = open(fifo.c_str(), O_WRONLY);
      // If the open fails, the thread ends early and join still returns.
      if (fd < 0) return;
      EXPECT_EQ(write(fd, contents[k].data(), contents[k].size()), static_cast<ssize_t>(contents[k].size()));
      close(fd);
      char event[sizeof(inotify_event) + NAME_MAX + 1];
      // Only after the first text does the writer wait for the reader's close, so the second text,
      // with three matrices, reaches the second pass.
      if (k == 0 && read(watch, event, sizeof event) <= 0) return;
    }
  });
  // The slots after the result's two must stay untouched.
  const char* const untouched = "untouched";
  // Eight slots are filled and then released by PopMark; the check that names.data equals slots
  // shows the result is placed in the same memory.
  PushMark();
  const char** slots = AllocateStringbuffer(8);
  for (int k = 0; k < 8; ++k) slots[k] = untouched;
  PopMark();
  StringArray names = matReadMatrixNames(fifo.c_str());
  writer.join();
  close(watch);
  ASSERT_EQ(names.data, slots);
  // The first pass counted one matrix, so the result has 1 x 2 slots; the three matrices of the
  // second pass would need 6, and slots 2 to 7 must still hold the marker.
  for (int k = 2; k < 8; ++k) EXPECT_EQ(slots[k], untouched) << k;
  ASSERT_EQ(names.dims[0], 1);
  // Only the counted matrix, "a", is listed, with its type in the second slot.
  EXPECT_STREQ(names.data[0], "a");
  EXPECT_STREQ(names.data[1], "Integer");
}

}  // namespace
