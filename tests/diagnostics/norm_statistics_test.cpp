// Error-norm statistics: the table, "diagnostics_summary.txt", component
// names, and what happens without the switch or when the file cannot be
// written.

#include <string>
#include <vector>

#include "diagnostics/norm_statistics.h"
#include "report_fixture.h"
#include "runtime/message_sink.h"

namespace {

// A function-local static keeps the sink's captured lines in one place across tests; SetUp empties
// it.
std::vector<std::string>& sinkTexts() {
  static std::vector<std::string> texts;
  return texts;
}
// Keeps only the text; the two integer arguments are not needed here.
void captureSink(const char* text, int, int) { sinkTexts().push_back(text); }

// The file's first line, with the columns of each row in order.
const std::string header =
    "Component;Number;Limit stepsize;Dominate error;Exceeds 10% of error;Simulation time;Simulation terminated\n";

class NormStatistics : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // 0x8000 turns error-norm statistics on; without this bit, printing and resetting do nothing.
    basic.word[BS_messageFlags] = 0x8000;
    sinkTexts().clear();
    setMessageSink(captureSink);
    // Model variables 0..2 (names in the seventh word of each entry); the
    // components 0..2 map to them, from 3 on come iteration variables.
    for (int i = 0; i < 3; ++i) variables[i * 8 + 6] = const_cast<char*>(variableNames[i]);
    // Five components: 0..2 go through indexMap to the model variables, and 3..4 are iteration
    // variables from base 3.
    RuntimeRecord& r = scope.record;
    r.variableTable = variables;
    r.variableCount = 3;
    r.variableIndexMap = indexMap;
    r.variableIndexCount = 3;
    // The iteration variable name is 103 characters long; the table and file show only its first
    // 100.
    iterationNames[0] = const_cast<char*>(longName.c_str());
    r.iterationVariableNames = iterationNames;
    r.iterationVariableCount = 2;
    r.iterationVariableBase = 3;
    r.normStatistics = counts;
    r.normComponentCount = 5;
  }
  void TearDown() override {
    setMessageSink(nullptr);
    ReportTest::TearDown();
  }

  // A name containing ';' and quotes checks the quoting in the semicolon-separated file.
  const char* variableNames[3] = {"pump.p;\"x\"", "x", "tank.level"};
  // Three entries of eight words each, with the name in word 6.
  void* variables[24] = {};
  int indexMap[3] = {2, 1, 0};
  const std::string longName = std::string(100, 'n') + "cut";
  char* iterationNames[2] = {};
  // Three counts per component (limit stepsize, dominate error, exceeds 10%); component 1 is all
  // zero.
  int counts[15] = {1234, 0, 2, 0, 0, 0, 3, 17, 0, 0, 0, 5, 1, 1, 1};
  InTemporaryDirectory folder;
};

TEST_F(NormStatistics, TableAndSummaryFile) {
  // Only the header goes to the run output; the rows go to the message sink, and the file is
  // written as well.
  printNormStatistics(2.5);
  EXPECT_EQ("  Limit stepsize, Dominate error, Exceeds 10% of error, Component (#number)\n", output());
  const std::string cut(100, 'n');
  // Component 1 is skipped because its counts are all zero. Component 0 maps through indexMap[0] =
  // 2 to tank.level; component 4 has no stored name and falls back to "Iteration variable".
  // Numbers are 1-based.
  const std::vector<std::string> rows = {
      "  1234  0 2 tank.level (#  1) ",
      "     3 17 0 pump.p;\"x\" (#  3) ",
      "     0  0 5 " + cut + " (#  4) ",
      "     1  1 1 Iteration variable (#  5) ",
  };
  EXPECT_EQ(rows, sinkTexts());
  // Quotes in a name are doubled, so ';' inside it stays in its column.
  EXPECT_EQ(header +
                "\"tank.level\";1;1234;0;2\n"
                "\"pump.p;\"\"x\"\"\";3;3;17;0\n"
                "\"" + cut + "\";4;0;0;5\n"
                "\"Iteration variable\";5;1;1;1\n"
                ";;;;;2.5;1\n",
            fileText("diagnostics_summary.txt"));
}

TEST_F(NormStatistics, ZeroCountsStillWriteTheFile) {
  // The reset zeroes all 15 words (5 components × 3), so no rows are printed, but the file still
  // gets its header and final line.
  resetNormStatistics();
  for (int c : counts) EXPECT_EQ(0, c);
  printNormStatistics(0.1);
  EXPECT_EQ("", output());
  EXPECT_TRUE(sinkTexts().empty());
  EXPECT_EQ(header + ";;;;;0.1;1\n", fileText("diagnostics_summary.txt"));
  // A direct call returns 1 on success and writes the given flag (0) and time (1e-17).
  EXPECT_EQ(1, writeDiagnosticsSummary(0, 1e-17));
  EXPECT_EQ(header + ";;;;;1e-17;0\n", fileText("diagnostics_summary.txt"));
}

TEST_F(NormStatistics, NothingWithoutTheSwitchOrTable) {
  // 0x7fff lacks the 0x8000 bit, so the reset below leaves counts[0] at 1234.
  basic.word[BS_messageFlags] = 0x7fff;
  printNormStatistics(1);
  resetNormStatistics();
  EXPECT_EQ(1234, counts[0]);
  basic.word[BS_messageFlags] = 0x8000;
  // With the switch on but no table, nothing is printed and no file is created.
  scope.record.normStatistics = nullptr;
  printNormStatistics(1);
  EXPECT_EQ("", output());
  EXPECT_TRUE(sinkTexts().empty());
  EXPECT_EQ("<missing>", fileText("diagnostics_summary.txt"));
}

TEST_F(NormStatistics, UnwritableFileIsReported) {
  const std::string report = "Could not write to file \"diagnostics_summary.txt\": ";
  // Writes fail (the device is full).
  std::filesystem::create_symlink("/dev/full", "diagnostics_summary.txt");
  EXPECT_EQ(0, writeDiagnosticsSummary(1, 1));
  EXPECT_EQ(report + "No space left on device.\n", output());
  // With a first argument of 0, the failure still returns 0 but is not reported.
  EXPECT_EQ(0, writeDiagnosticsSummary(0, 1));
  EXPECT_EQ("", output());
  // It cannot be opened.
  std::filesystem::remove("diagnostics_summary.txt");
  // A directory with the file's name cannot be opened for writing.
  std::filesystem::create_directory("diagnostics_summary.txt");
  EXPECT_EQ(0, writeDiagnosticsSummary(1, 1));
  EXPECT_EQ(report + "Is a directory.\n", output());
  EXPECT_EQ(0, writeDiagnosticsSummary(0, 1));
  EXPECT_EQ("", output());
}

TEST_F(NormStatistics, NamesOutsideTheTables) {
  // indexMap[1] = 3 points past the three variables, so the name is empty rather than read out of
  // range.
  indexMap[1] = 3;  // past the variable table
  EXPECT_EQ("", std::string(variableName(1)));
  EXPECT_EQ("", std::string(variableName(-1)));
  EXPECT_EQ("", std::string(variableName(3)));  // past the index map
  EXPECT_EQ("pump.p;\"x\"", std::string(variableName(2)));
  // Component 5 is iteration index 2, one past the two names, so the fallback name is used.
  EXPECT_EQ("Iteration variable", std::string(iterationVariableName(5)));  // past the names
  // With a negative base, components resolve as model variables: 0 goes through indexMap[0] = 2 to
  // tank.level, and 4 lies past the index map.
  scope.record.iterationVariableBase = -1;
  EXPECT_EQ("tank.level", std::string(iterationVariableName(0)));
  EXPECT_EQ("", std::string(iterationVariableName(4)));
}

}  // namespace
