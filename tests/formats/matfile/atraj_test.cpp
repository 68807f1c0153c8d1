// Trajectories: the record's set-up and its refusals, whole and row-wise
// trajectory files, the text file's signal directory, and the ownership of
// the data a caller puts into a trajectory.

#include "formats/matfile/atraj.h"

#include "matfile_test_support.h"

using namespace amattest;

namespace {

// A trajectory of two signals over caller-owned (static) storage.
struct TwoSignals {
  Atrajectory traj;
  const char* names[2] = {"Time", "x"};
  const char* descriptions[2] = {"Time in seconds", "a state"};
  // Eight ints in column order for a 2 x 4 matrix: columns {0,1}, {1,2}, {0,0}, {-1,-1}. Time (row
  // 0) has 0 in the first column, the abscissa of every data matrix; x (row 1) is column 2 of
  // data_1.
  int32_t info[8] = {0, 1, 1, 2, 0, 0, -1, -1};  // column-major rows {0,1,0,-1}, {1,2,0,-1}
  // Column order 2 x 2: column 0 holds the times 0 and 2, column 1 holds x, 5 at both times.
  float data1[4] = {0.0f, 2.0f, 5.0f, 5.0f};      // 2 x 2: time and x at start and end
  // One row of two floats for data_2, refilled before each atrajPutRow call in the row-wise test.
  float row[2] = {0, 0};

  // atrajInit creates the four matrix records with their names; the constructor then points name,
  // description, info and both data matrices at the struct's own arrays, two rows each, except
  // data_2 with a single row.
  explicit TwoSignals(int kind = atrajRealData) {
    EXPECT_EQ(atrajInit(&traj, 2, kind), 0);
    // One row per signal in each of the three directory matrices.
    traj.name.nrow = traj.description.nrow = traj.info.nrow = 2;
    traj.name.data = names;
    traj.description.data = descriptions;
    traj.info.data = info;
    traj.data[0].nrow = 2;
    traj.data[0].ncol = 2;
    traj.data[0].data = data1;
    traj.data[1].nrow = 1;
    traj.data[1].ncol = 2;
    traj.data[1].data = row;
  }
  ~TwoSignals() { atrajFree(&traj); }
};

TEST(Atrajectory, InitAndResizeRefusals) {
  // No record: nothing to set up, and no message.
  amatMessage[0] = '\0';
  EXPECT_EQ(atrajInit(nullptr, 1, atrajRealData), 0);
  EXPECT_STREQ(amatMessage, "");

  Atrajectory traj;
  // A negative count gives 1 and leaves the record with no data matrices.
  EXPECT_EQ(atrajInit(&traj, -1, atrajRealData), 1);
  EXPECT_STREQ(amatMessage, "Input argument nData=-1 of function atrajInit must be >= 0.\n");
  EXPECT_EQ(traj.nData, 0);
  EXPECT_EQ(traj.data, nullptr);

  // The row-wise kind gives data matrices of type doubleRowMatrix, numbered from 1: the second
  // one, data[1], is "data_2".
  ASSERT_EQ(atrajInit(&traj, 2, atrajDoubleRowData), 0);
  EXPECT_STREQ(traj.name.name, "name");
  EXPECT_STREQ(traj.description.name, "description");
  EXPECT_STREQ(traj.info.name, "dataInfo");
  EXPECT_EQ(traj.info.type, integerMatrix);
  EXPECT_EQ(traj.info.ncol, 4);
  ASSERT_EQ(traj.nData, 2);
  EXPECT_STREQ(traj.data[1].name, "data_2");
  EXPECT_EQ(traj.data[1].type, doubleRowMatrix);

  // A resize is refused while nData is 2; with -4 the message is about the negative argument, so
  // that check comes first. A new count of 0 is accepted even with nData still 2.
  EXPECT_EQ(atrajResize(&traj, 3, atrajRealData), 1);
  EXPECT_STREQ(amatMessage, "traj->nData (=2) of function atrajResize must be zero.\n");
  EXPECT_EQ(atrajResize(&traj, -4, atrajRealData), 1);
  EXPECT_STREQ(amatMessage, "Input argument nDataNew=-4 of function atrajResize must be >= 0.\n");
  EXPECT_EQ(atrajResize(&traj, 0, atrajRealData), 0);
  // After the free, nData is 0 and the matrix names are null.
  atrajFree(&traj);
  EXPECT_EQ(traj.nData, 0);
  EXPECT_EQ(traj.name.name, nullptr);
}

TEST(Atrajectory, NegativeIndexWritesTheWholeTrajectoryInNormalStorage) {
  TempDir dir;
  std::string path = dir.file("whole.mat");
  TwoSignals t;
  AmatPutFile f;
  // Index -1 writes every matrix in normal storage and closes the file within the same call.
  ASSERT_EQ(atrajPutOpen(path.c_str(), &t.traj, -1, 1, &f), 0) << amatMessage;
  EXPECT_EQ(f.stream, nullptr);  // closed

  // Opening as class "Atrajectory" version "1.1" succeeds only if the file's class matrix fits
  // that request.
  Reader r(path, "Atrajectory", "1.1");
  ASSERT_EQ(r.rc, 0) << amatMessage;
  EXPECT_EQ(r.file.transposed, 0);
  // The class matrix is read as rows of text; row 3 gives the storage, "binNormal" here.
  EXPECT_STREQ(static_cast<char**>(r.file.classMatrix.data)[3], "binNormal");
  // request() takes the next matrix whatever its name, so the matrices come back in the order
  // written: name, description, dataInfo, data_1, data_2.
  Read names(&r, request());
  ASSERT_EQ(names.rc, 0);
  EXPECT_STREQ(names.m.name, "name");
  EXPECT_STREQ(names.row(1), "x");
  Read descriptions(&r, request());
  EXPECT_STREQ(descriptions.row(0), "Time in seconds");
  Read info(&r, request());
  ASSERT_EQ(info.rc, 0);
  // Row 1 (x) of dataInfo names data_1 and column 2, as in the caller's info array.
  EXPECT_EQ(info.at<int32_t>(1, 0), 1);
  EXPECT_EQ(info.at<int32_t>(1, 1), 2);
  EXPECT_EQ(info.at<int32_t>(0, 3), -1);
  Read data1(&r, request());
  ASSERT_EQ(data1.rc, 0);
  EXPECT_EQ(data1.at<float>(1, 0), 2.0f);
  Read data2(&r, request());
  ASSERT_EQ(data2.rc, 0);
  EXPECT_STREQ(data2.m.name, "data_2");
  EXPECT_EQ(data2.m.nrow, 1);
}

TEST(Atrajectory, RowWiseDataMatrixWithTheEndValuePatch) {
  TempDir dir;
  std::string path = dir.file("rows.mat");
  TwoSignals t;
  AmatPutFile f;
  // Index 1 makes data[1] (data_2) the row-wise matrix; data_1 is written whole before it.
  ASSERT_EQ(atrajPutOpen(path.c_str(), &t.traj, 1, 1, &f), 0) << amatMessage;
  // "data_1" had two rows: the position of its end row is recorded.
  EXPECT_EQ(f.patchState, amatPatchRecorded);
  // Rows k = 1..3 hold (0.5k, 10k); the last is (1.5, 30), checked after the read-back.
  for (int k = 1; k <= 3; ++k) {
    t.row[0] = 0.5f * k;
    t.row[1] = 10.0f * k;
    ASSERT_EQ(atrajPutRow(&f, t.row), 0) << amatMessage;
  }
  // Setting patchValue with the pending state makes the close write 12.5 into the recorded end row
  // of data_1, in place of its time 2.
  f.patchValue = 12.5;
  f.patchState = amatPatchPending;
  // The close also strips the data pointers of the matrices up to the row-wise one, leaving the
  // caller's arrays as they were.
  ASSERT_EQ(atrajPutClose(&f, &t.traj, 1), 0) << amatMessage;
  EXPECT_EQ(f.stream, nullptr);
  // The data matrices up to the row-wise one keep only their names; the
  // caller's storage is still the caller's.
  EXPECT_STREQ(t.traj.data[0].name, "data_1");
  EXPECT_EQ(t.traj.data[0].data, nullptr);
  EXPECT_EQ(t.traj.data[1].data, nullptr);
  // The patch changes only the file: the caller's data1 still holds the end time 2.
  EXPECT_EQ(t.data1[1], 2.0f);
  EXPECT_STREQ(t.names[0], "Time");

  Reader r(path, "Atrajectory", "1.1");
  ASSERT_EQ(r.rc, 0) << amatMessage;
  EXPECT_EQ(r.file.transposed, 1);
  // A row-wise file stores its class matrix with "binTrans" as the fourth row and a blank third
  // row.
  const std::string classMatrix = binaryClass({"Atrajectory", "1.1", " ", "binTrans"});
  EXPECT_EQ(readFile(path).substr(0, classMatrix.size()), classMatrix);
  // Each Read is destroyed at the end of its iteration, which skips name, description and
  // dataInfo.
  for (int k = 0; k < 3; ++k) Read skipped(&r, request());
  Read data1(&r, request(realMatrix));
  ASSERT_EQ(data1.rc, 0);
  // End row of data_1: the time is the patched 12.5, x keeps 5.
  EXPECT_EQ(data1.at<float>(1, 0), 12.5f);
  EXPECT_EQ(data1.at<float>(1, 1), 5.0f);
  Read data2(&r, request(realMatrix));
  ASSERT_EQ(data2.rc, 0) << amatMessage;
  // data_2 has as many rows as were written, 3, not the single row it started with.
  ASSERT_EQ(data2.m.nrow, 3);
  EXPECT_EQ(data2.at<float>(2, 0), 1.5f);
  EXPECT_EQ(data2.at<float>(2, 1), 30.0f);
}

TEST(Atrajectory, TextFileCarriesTheSignalDirectoryComment) {
  TempDir dir;
  std::string path = dir.file("traj.txt");
  // The double kind needs double storage, so both data pointers are set to local double arrays;
  // data_1's type is set to doubleMatrix by hand.
  TwoSignals t(atrajDoubleData);
  double data1[4] = {0, 2, 5, 5};
  t.traj.data[0].data = data1;
  t.traj.data[0].type = doubleMatrix;
  double row[2] = {0, 0};
  t.traj.data[1].data = row;
  AmatPutFile f;
  // Format 0 writes the whole trajectory as text.
  ASSERT_EQ(atrajPutOpen(path.c_str(), &t.traj, -1, 0, &f), 0) << amatMessage;
  std::string text = readFile(path);
  const std::string comment =
      "\n# Matrix with 4 columns defining the data of the signals:\n#\n"
      "# dataInfo(i,1)=    j: name i data is stored in matrix \"data_j\".\n"
      "#                      (1,1)=0, means that name(1) is used as abscissa\n"
      "#                      for ALL data matrices!\n#\n"
      "# dataInfo(i,2)=    k: name i data is stored in column abs(k) of matrix\n"
      "#                      data_j with sign(k) used as sign.\n#\n"
      "# dataInfo(i,3)=    0: Linear interpolation of the column data\n"
      "#              = 1..4: Piecewise convex hermite spline interpolation\n"
      "#                      of the column data. Curve is differentiable upto\n"
      "#                      order 1..4. The spline is defined by a polygon.\n"
      "#                      It touches the polygon in the middle of every segment\n"
      "#                      and at the beginning and final point. Between such\n"
      "#                      points the spline is convex. The polygon is also the\n"
      "#                      convex envelope of the spline.\n#\n"
      "# dataInfo(i,4)=   -1: name i is not defined outside of the defined time range\n"
      "#              =    0: Keep first/last value outside of time range\n"
      "#              =    1: Linear interpolation through first/last two points outside\n"
      "#                      of time range.\n#";
  // The literal's length is pinned, so a changed character in it shows up here as well as in the
  // search below.
  EXPECT_EQ(comment.size(), 1201u);
  // In text, each dataInfo row ends with "# " and the name of its signal.
  const std::string directory = comment +
      "\nint dataInfo(2,4)\n"
      "  0  1  0 -1   # Time\n"
      "  1  2  0 -1   # x\n\n";
  EXPECT_NE(text.find(directory), std::string::npos) << text;
  // The class matrix of three rows starts at offset 3, after the file's first three characters.
  EXPECT_EQ(text.find("char Aclass(3,"), 3u) << text;

  Reader r(path, "Atrajectory", "1.1");
  ASSERT_EQ(r.rc, 0) << amatMessage;
  for (int k = 0; k < 2; ++k) Read skipped(&r, request());
  // Asking by name, type and size (integer, 2 x 4, "dataInfo") still finds the matrix after the
  // two skipped ones.
  Read info(&r, request(integerMatrix, 2, 4, "dataInfo"));
  ASSERT_EQ(info.rc, 0) << amatMessage;
  EXPECT_EQ(info.at<int32_t>(0, 3), -1);
}

}  // namespace
