// The writer's refusals and failures: arguments, types, standard output,
// row-wise preconditions, and writes that fail on a full device.

#include "matfile_test_support.h"

using namespace amattest;

namespace {

const double kOne[] = {1};

// Every case goes to the same open handle, and the zero-element writes after the loop still return
// 0 on it, so a refused matrix leaves the file usable.
TEST(AmatWriter, RefusedArgumentsAndTypes) {
  TempDir dir;
  std::string path = dir.file("w.mat");
  AmatPutFile f;
  // Format 1 and storage 0 with an empty class name open a binary file in normal storage, the same
  // call writeMatrices uses for a file without class matrix.
  ASSERT_EQ(amatPutOpen(path.c_str(), 1, 0, "", nullptr, nullptr, &f), 0);
  struct Case {
    AmatMatrix m;
    // Expected return code: 1 for a refused matrix, with a message naming the matrix and the file,
    // and 4 for a null pointer, with no path in the message.
    int rc;
    // Expected amatMessage, with "$F" replaced by the path through withPath; it is also streamed
    // as the failure note of the return-code check.
    const char* message;
  } cases[] = {
      {matrixOf("v", 1, 2, voidMatrix, kOne), 1,
       "Error when writing matrix \"v(1,2)\" to file \"$F\":\n"
       "The datatype of the matrix is not specified (matrix.type = voidMatrix).\n"},
      {matrixOf("t", 1, 1, static_cast<AmatType>(9), kOne), 1,
       "Error should never occur when writing matrix \"t(1,1)\" to\nfile \"$F\" (matrix.type = "
       "9)\n"},
      {matrixOf(nullptr, 1, 1, doubleMatrix, kOne), 4, "Unexpected null-pointer"},
      {matrixOf("d", 1, 1, doubleMatrix, nullptr), 4, "Unexpected null-pointer"},
      {matrixOf("d", -1, 1, doubleMatrix, kOne), 1,
       "Error when writing matrix \"d(-1,1)\" to file \"$F\":\nDimensions must be >= 0.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(amatPutMatrix(&f, c.m), c.rc) << c.message;
    EXPECT_EQ(amatMessage, withPath(c.message, path));
  }
  // Matrices without elements need no data.
  EXPECT_EQ(amatPutMatrix(&f, matrixOf("e", 0, 3, doubleMatrix, nullptr)), 0);
  // With zero rows (0 x 3) or zero rows and columns (0 x 0) there is no element to read, so a null
  // data pointer is accepted here, while the 1 x 1 case above gives 4.
  EXPECT_EQ(amatPutMatrix(&f, matrixOf("c", 0, 0, charMatrix, nullptr)), 0);
  EXPECT_EQ(amatPutClose(&f), 0);
  // Closing twice returns 0 both times; after the close the handle refuses writes with 4.
  EXPECT_EQ(amatPutClose(&f), 0);  // already closed
  EXPECT_EQ(amatPutMatrix(&f, matrixOf("d", 1, 1, doubleMatrix, kOne)), 4);
  // A null output record is refused with 4, like a null handle in the next check.
  EXPECT_EQ(amatPutOpen(path.c_str(), 1, 0, "", nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(amatPutMatrix(nullptr, matrixOf("d", 1, 1, doubleMatrix, kOne)), 4);
}

TEST(AmatWriter, RowWisePreconditions) {
  TempDir dir;
  std::string normal = dir.file("n.mat");
  AmatPutFile f;
  ASSERT_EQ(amatPutOpen(normal.c_str(), 1, 0, "", nullptr, nullptr, &f), 0);
  // Storage 0 (binNormal) refuses row-wise writing with 1; storage 1 (binTrans) is required, as
  // the reopening of t.mat shows.
  EXPECT_EQ(amatPutRinit(&f, "r", 2, doubleMatrix), 1);
  EXPECT_EQ(amatMessage, "In order to write matrix \"r\" row-wise to file \"" + normal +
                             "\",\nthe file has to be opened with \"bstruct = binTrans\" and not\n"
                             "with \"bstruct = binNormal\" (function amatPutOpen).\n");
  // The return value is ignored; the close only releases n.mat before the same record is reopened
  // on t.mat.
  amatPutClose(&f);

  std::string path = dir.file("t.mat");
  ASSERT_EQ(amatPutOpen(path.c_str(), 1, 1, "", nullptr, nullptr, &f), 0);
  // The message prints the refused type by its number (integerMatrix is 1) and accepts only
  // realMatrix or doubleMatrix.
  EXPECT_EQ(amatPutRinit(&f, "r", 2, integerMatrix), 1);
  EXPECT_EQ(amatMessage,
            "Wrong argument \"type\" (= 1) in function amatPutRinit,\n"
            "when initializing writing of matrix \"r\" to file \"" +
                path + "\".\n(type = realMatrix or doubleMatrix required).\n");
  EXPECT_EQ(amatPutRinit(&f, nullptr, 2, doubleMatrix), 4);
  // No row-wise matrix has been started, since both Rinit calls above failed, so a row is refused
  // with 4, while Rclose in the same state returns 0.
  EXPECT_EQ(amatPutRrow(&f, kOne), 4);  // no row-wise matrix started
  EXPECT_EQ(amatPutRclose(&f), 0);
  // A format outside 0 and 1 is set directly on the record, and Rinit rejects it with 1; format is
  // set back to 1 before the next Rinit.
  f.format = 2;
  EXPECT_EQ(amatPutRinit(&f, "r", 1, doubleMatrix), 1);
  EXPECT_EQ(amatMessage, "Error should never occur when writing matrix \"r\" to\nfile \"" + path +
                             "\" (file.format = 2)\n");
  f.format = 1;
  ASSERT_EQ(amatPutRinit(&f, "r", 1, doubleRowMatrix), 0);
  // doubleRowMatrix is accepted and recorded as the row type doubleMatrix.
  EXPECT_EQ(f.rowType, doubleMatrix);
  EXPECT_EQ(amatPutRrow(&f, nullptr), 4);
  // Close returns 0 even while a row-wise matrix is open, and it clears rowName.
  EXPECT_EQ(amatPutClose(&f), 0);
  EXPECT_EQ(f.rowName, nullptr);
}

TEST(AmatWriter, StandardOutput) {
  AmatPutFile f;
  // Capture starts before the open, so everything the writer prints is in the text compared at the
  // end.
  testing::internal::CaptureStdout();
  // An empty path with format 0 writes text to standard output: the record shows no file (isFile
  // 0) and no path.
  ASSERT_EQ(amatPutOpen("", 0, 1, "", nullptr, nullptr, &f), 0);
  EXPECT_EQ(f.isFile, 0);
  EXPECT_EQ(f.path, nullptr);
  EXPECT_EQ(amatPutRinit(&f, "r", 2, doubleMatrix), 1);
  EXPECT_STREQ(amatMessage,
               "Not possible to use functions amatPutRxxx, in order to write\n"
               "matrix \"r\" row-wise, because output stream is no file, but stdout.\n");
  const int32_t v[] = {5};
  EXPECT_EQ(amatPutMatrix(&f, matrixOf("i", 1, 1, integerMatrix, v)), 0);
  EXPECT_EQ(amatPutClose(&f), 0);
  // Standard output stays open.
  EXPECT_GE(fputs("after\n", stdout), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "#1\nint i(1,1)\n 5\n\nafter\n");
}

TEST(AmatWriter, OpenFailures) {
  TempDir dir;
  std::string path = dir.file("no/such/folder.mat");
  AmatPutFile f;
  // The folder does not exist, so the open fails with 1, the system's error text is part of the
  // message, and stream stays null.
  EXPECT_EQ(amatPutOpen(path.c_str(), 1, 0, "A", "1", nullptr, &f), 1);
  EXPECT_EQ(amatMessage,
            "Error opening file \"" + path +
                "\": No such file or directory, please make sure it is a valid file name and the "
                "running process have write access to the current working directory\n");
  EXPECT_EQ(f.stream, nullptr);
  EXPECT_EQ(amatWriteFile(path.c_str(), 1, matrixOf("d", 1, 1, doubleMatrix, kOne)), 1);
}

// Every write to /dev/full fails once the stream's buffer goes out: no
// failure may come back as success.
TEST(AmatWriter, FailedWritesAreReported) {
  const char* full = "/dev/full";
  // Systems without a writable /dev/full skip the test instead of failing it.
  if (access(full, W_OK) != 0) GTEST_SKIP() << "no " << full << " on this system";

  // The class matrix, flushed by nothing but the close.
  AmatPutFile f;
  // The open succeeds because the class matrix "A" version "1" is still in the stream's buffer;
  // the failure appears only when the close flushes it.
  EXPECT_EQ(amatPutOpen(full, 1, 0, "A", "1", nullptr, &f), 0);
  EXPECT_EQ(amatPutClose(&f), 1);
  EXPECT_EQ(amatMessage,
            std::string("Error when closing file \"/dev/full\":\nNo space left on device\n"));

  EXPECT_EQ(amatWriteFile(full, 0, matrixOf("d", 1, 1, doubleMatrix, kOne)), 1);

  // A matrix larger than the buffer fails while it is written.
  std::vector<double> big(100000, 1.5);
  ASSERT_EQ(amatPutOpen(full, 1, 0, "", nullptr, nullptr, &f), 0);
  // 1000 x 100 = 100000 doubles, 800000 bytes, so the write error is seen inside amatPutMatrix,
  // which reports 1 with the matrix and the system's error text.
  EXPECT_EQ(amatPutMatrix(&f, matrixOf("big", 1000, 100, doubleMatrix, big.data())), 1);
  EXPECT_EQ(amatMessage,
            std::string("Error when writing matrix \"big(1000,100)\" to file \"/dev/full\":\n"
                        "No space left on device\n"));
  amatPutClose(&f);
  // Format 0 writes the same matrix as text and also reports 1.
  ASSERT_EQ(amatPutOpen(full, 0, 0, "", nullptr, nullptr, &f), 0);
  EXPECT_EQ(amatPutMatrix(&f, matrixOf("big", 1000, 100, doubleMatrix, big.data())), 1);
  amatPutClose(&f);

  // Row-wise: the header rewrite after the row fails.
  for (int format : {0, 1}) {
    ASSERT_EQ(amatPutOpen(full, format, 1, "", nullptr, nullptr, &f), 0);
    ASSERT_EQ(amatPutRinit(&f, "r", 1, doubleMatrix), 0);
    EXPECT_EQ(amatPutRrow(&f, kOne), 1) << format;
    EXPECT_EQ(amatMessage,
              std::string("Error when writing matrix \"r\" row-wise to file \"/dev/full\":\n"
                          "No space left on device\n"))
        << format;
    // The row still counts as written, although the header rewrite after it failed.
    EXPECT_EQ(f.rowsWritten, 1);
    // The close of the row-wise matrix also reports the failure with 1.
    EXPECT_EQ(amatPutRclose(&f), 1) << format;
    amatPutClose(&f);
  }
}

}  // namespace
