// The end of a standalone run inside the process: the terminal block call,
// closing the run's result file and the status files. (The terminations
// themselves end the process; the console tests run them in a child.)

#include <string>

#include "diagnostics/run_end.h"
#include "formats/matfile/matfile_test_support.h"
#include "report_fixture.h"

namespace {

class RunEnd : public ReportTest {
 protected:
  // Each test gets a fresh working directory, so the status and result files it checks are its
  // own.
  InTemporaryDirectory folder;
};

int blockCalls = 0;
// Counts calls through the record's block function to show it was reached exactly once.
void countBlockCall(RuntimeRecord*) { ++blockCalls; }

TEST_F(RunEnd, TerminalBlockCall) {
  int status = -1;
  const int mode = 3;
  // The record has no block function, so each of these block numbers gives status 999 and one
  // error text, while the call itself returns 0.
  for (int block : {2, 0, -1}) {
    EXPECT_EQ(0, callDSblock(&block, &mode, &status));
    EXPECT_EQ(999, status) << block;
  }
  const std::string error = "\n... Error message from prog\nNo error text available (wrong error number 101).\n\n";
  EXPECT_EQ(error + error + error, output());

  // With interface version 2 and a block function set, block 1 is passed to that function, and
  // status 0 comes back with no output.
  scope.record.blockInterfaceVersion = 2;
  scope.record.blockFunction = countBlockCall;
  blockCalls = 0;
  const int block = 1;
  callDSblock(&block, &mode, &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(1, blockCalls);
  EXPECT_EQ("", output());
}

TEST_F(RunEnd, StatusFiles) {
  const int finished = 1, failed = 0;
  // Success writes "success." and "status." and returns 1.
  EXPECT_EQ(1, writeStatusFiles(&finished));
  EXPECT_EQ("Finished\n", fileText("success."));
  EXPECT_EQ("Finished\n", fileText("status."));
  EXPECT_EQ("<missing>", fileText("failure."));
  // Failure writes "failure." and overwrites "status.", but the earlier "success." is left in
  // place.
  EXPECT_EQ(1, writeStatusFiles(&failed));
  EXPECT_EQ("Failed\n", fileText("failure."));
  EXPECT_EQ("Failed\n", fileText("status."));
  EXPECT_EQ("Finished\n", fileText("success."));
  EXPECT_EQ("", output());
}

TEST_F(RunEnd, StatusFilesThatCannotBeWritten) {
  // "status." is a directory, so that write fails: "failure." is still written, the call returns 0
  // and the error is reported.
  std::filesystem::create_directory("status.");
  const int failed = 0;
  EXPECT_EQ(0, writeStatusFiles(&failed));
  EXPECT_EQ("Failed\n", fileText("failure."));
  EXPECT_EQ("Could not write to file \"status.\": Is a directory.\n", output());
  std::filesystem::create_symlink("/dev/full", "full.");
  // The open succeeds but the write fails; the system's error text is appended to the report.
  EXPECT_EQ(0, writeLineToFile("full.", "Failed"));
  EXPECT_EQ("Could not write to file \"full.\": No space left on device.\n", output());
}

TEST_F(RunEnd, NoStatusFilesWhileOutputIsSuppressed) {
  // While output is suppressed, the call still returns 1 but writes no file.
  scope.record.outputSuppressed = 1;
  const int finished = 1;
  EXPECT_EQ(1, writeStatusFiles(&finished));
  EXPECT_EQ("<missing>", fileText("success."));
  EXPECT_EQ("<missing>", fileText("status."));
}

// A short counter table: only the words it has are cleared.
TEST_F(RunEnd, ClearsTheRunCountersWithinTheTable) {
  // runStatisticsCount words, all 7; closing clears words 3, 4 and 6 of each group of seven (3, 4,
  // 6, 10, 11, 13, 17, 18, 20).
  int counters[runStatisticsCount];
  for (int& c : counters) c = 7;
  RuntimeRecord& r = scope.record;
  r.runStatistics = counters;
  r.runStatisticsLength = runStatisticsCount;
  r.resultFileActive = 1;
  closeResultFile(0, 0);
  const int expected[runStatisticsCount] = {7, 7, 7, 0, 0, 7, 0, 7, 7, 7, 0, 0, 7, 0, 7, 7, 7, 0, 0, 7, 0};
  for (int i = 0; i < runStatisticsCount; ++i) EXPECT_EQ(expected[i], counters[i]) << i;

  // A table of exactly 9 words: only 3, 4 and 6 lie inside it, and 10 and 11 are past its end.
  int* nine = new int[9];
  for (int i = 0; i < 9; ++i) nine[i] = 7;
  r.runStatistics = nine;
  r.runStatisticsLength = 9;
  // Closing an active result file clears the counters, so the active flag is set again for the
  // second call.
  r.resultFileActive = 1;
  closeResultFile(0, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(i == 3 || i == 4 || i == 6 ? 0 : 7, nine[i]) << i;
  delete[] nine;
}

// The run's trajectory: "data_1" written whole, "data_2" row by row.
struct RunTrajectory {
  // Holds the open writer state and work buffers that closeResultFile releases.
  RunResultFile result{};
  const char* names[2] = {"Time", "x"};
  const char* descriptions[2] = {"", ""};
  int32_t info[8] = {0, 1, 1, 2, 0, 0, -1, -1};
  float data1[4] = {0.0f, 2.0f, 5.0f, 5.0f};
  float row[2] = {0.5f, 1.0f};

  explicit RunTrajectory(const char* path) {
    Atrajectory& t = result.trajectory;
    EXPECT_EQ(0, atrajInit(&t, 2, atrajRealData));
    t.name.nrow = t.description.nrow = t.info.nrow = 2;
    t.name.data = names;
    t.description.data = descriptions;
    t.info.data = info;
    // data_1 is a whole 2×2 matrix; data_2 has rows of two values, appended one at a time.
    t.data[0].nrow = t.data[0].ncol = 2;
    t.data[0].data = data1;
    t.data[1].nrow = 1;
    t.data[1].ncol = 2;
    result.rowIndex = 1;
    // Opens the file and writes the matrices before data_2; the row below is data_2's first.
    EXPECT_EQ(0, atrajPutOpen(path, &t, 1, 1, &result.file)) << amatMessage;
    EXPECT_EQ(0, atrajPutRow(&result.file, row));
    // Heap buffers, so the test can see closeResultFile free them and null their pointers.
    result.workBuffers[0] = malloc(16);
    result.workBuffers[1] = malloc(16);
  }
  // Only the trajectory is freed here; the stream and work buffers are left to closeResultFile.
  ~RunTrajectory() { atrajFree(&result.trajectory); }
};

TEST_F(RunEnd, ClosesTheResultFileOnce) {
  RunTrajectory run("run.mat");
  RuntimeRecord& r = scope.record;
  r.resultFile = &run.result;
  r.resultFileActive = r.resultFileOpen = 1;
  // Closing stores the end time 12.5, closes the stream, frees the buffers and clears the active
  // flag.
  closeResultFile(1, 12.5);
  EXPECT_EQ(nullptr, run.result.file.stream);
  EXPECT_EQ(nullptr, run.result.workBuffers[0]);
  EXPECT_EQ(0, r.resultFileActive);
  EXPECT_EQ("", output());
  // The flag is already 0, so this call does nothing and the time 13 is never written.
  closeResultFile(1, 13);  // nothing left to close

  amattest::Reader reader("run.mat", "Atrajectory", "1.1");
  ASSERT_EQ(0, reader.rc) << amatMessage;
  // Skips the three matrices written before data_1.
  for (int k = 0; k < 3; ++k) amattest::Read skipped(&reader, amattest::request());
  amattest::Read data1(&reader, amattest::request(realMatrix));
  ASSERT_EQ(0, data1.rc);
  EXPECT_EQ(12.5f, data1.at<float>(1, 0));  // the end time
  amattest::Read data2(&reader, amattest::request(realMatrix));
  ASSERT_EQ(0, data2.rc);
  // data_2 holds just the one row written in RunTrajectory.
  EXPECT_EQ(1, data2.m.nrow);
}

TEST_F(RunEnd, ResultFileFailureIsAnError) {
  RunTrajectory run("run.mat");
  RuntimeRecord& r = scope.record;
  r.resultFile = &run.result;
  r.resultFileActive = 1;
  // A writer state the library refuses makes the close fail, which is reported as a run error, but
  // the stream is still closed.
  run.result.file.format = 5;  // a writer state the file library refuses
  closeResultFile(0, 0);
  const std::string text = output();
  EXPECT_EQ(0, text.find("\n... Error message from prog\nError should never occur when writing matrix")) << text;
  EXPECT_EQ(nullptr, run.result.file.stream);
}

}  // namespace
