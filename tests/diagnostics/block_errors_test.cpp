// Numbered block errors: the choice of text, the formatting of its arguments
// and fixed-length texts, and the message written.

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "diagnostics/block_errors.h"
#include "fmi/component_fixture.h"
#include "runtime/run_record_fixture.h"

namespace {

using Texts = std::vector<std::pair<int, std::string>>;

// Each test gets a fresh run record whose log output is captured as (message type, text) pieces;
// message() then picks the message body out of those pieces.
class BlockErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // The redirect is set before the captured pieces are cleared, so a test sees only the pieces
    // its own calls produce.
    scope.record.logRedirect = recordRedirect;
    redirected().clear();
  }
  // The message text of the last call (the piece after any header).
  std::string message() const {
    const Texts& texts = redirected();
    // `i-- > 0` tests before it decrements, so i runs from size()-1 down to 0 without unsigned
    // wraparound. The trailing "\n" piece and any header starting with "\n... " are skipped. For
    // the three pieces in UndefinedBlockAsAnError this returns "DSblock ab is not defined.\n".
    for (size_t i = texts.size(); i-- > 0;)
      if (texts[i].second != "\n" && texts[i].second.rfind("\n... ", 0) != 0)
        return texts[i].second;
    // Nothing captured, or only headers and newlines, gives an empty string.
    return "";
  }

  RunRecordScope scope;
};

// Type 2 produces three pieces, all with type 2: the "Error message" header, the text, and a lone
// newline. The name "ab  " with length 4 loses its trailing blanks.
TEST_F(BlockErrors, UndefinedBlockAsAnError) {
  const int type = 2, number = 1011;
  // Text 1011 takes only a name, so null real and integer lists are enough here.
  dserru_(&type, &number, nullptr, nullptr, "ab  ", 4);
  const Texts expected = {
      {2, "\n... Error message from prog\n"}, {2, "DSblock ab is not defined.\n"}, {2, "\n"}};
  EXPECT_EQ(expected, redirected());
}

TEST_F(BlockErrors, NumbersOutsideTheTableGiveTextZero) {
  // 1000 maps to index 0, and 1054 is one past the last text. The expected words carry the number
  // exactly as passed, including 77, 0 and -3.
  for (int number : {77, 101, 1000, 1054, 0, -3}) {
    const int type = 0;
    // The expected text shows the passed number, not 99, so text 0 does not take its number from
    // the integer list.
    const int unused[] = {99};
    dserru_(&type, &number, nullptr, unused, nullptr, 0);
    EXPECT_EQ("No error text available (wrong error number " + std::to_string(number) + ").\n",
              message());
  }
}

// Every text with its conversions filled in order, each kind from its own
// argument list: integers 11, 12, ..., reals 0.5, 1.5, ..., and the fixed-length
// names "n1", "n2", ... padded to 8 characters.
TEST_F(BlockErrors, EveryTextFormatsItsArguments) {
  // These counts limit how many conversions of each kind a text may hold for this loop to stay
  // inside the arrays: six %d, two %e and three %s.
  const int integers[] = {11, 12, 13, 14, 15, 16};
  const double reals[] = {0.5, 1.5};
  // Three 8-character fields. With length 8, each %s takes the next field with its trailing blanks
  // removed, so "n1      " becomes "n1".
  const char names[] = "n1      n2      n3      ";
  for (int number = 1001; number <= 1053; ++number) {
    // The table index is the error number minus 1000, so 1001 reads entry 1.
    const char* format = dserruText(number - 1000);
    ASSERT_NE(nullptr, format);
    std::string expected;
    int nextInteger = 0, nextReal = 0, nextName = 0;
    for (const char* p = format; *p; ++p) {
      if (*p != '%') {
        expected += *p;
        continue;
      }
      char value[64];
      // Only %d, %e and %s are accepted; any other conversion in a table text fails the test for
      // that number.
      switch (*++p) {
        case 'd': snprintf(value, sizeof value, "%d", integers[nextInteger++]); break;
        // For example, 0.5 gives "5.000000e-01".
        case 'e': snprintf(value, sizeof value, "%e", reals[nextReal++]); break;
        // "n<k>" is rebuilt here rather than cut from names, because that is what trimming a field
        // should leave.
        case 's': snprintf(value, sizeof value, "n%d", ++nextName); break;
        default: FAIL() << number;
      }
      expected += value;
    }
    const int type = 0;
    dserru_(&type, &number, reals, integers, names, 8);
    EXPECT_EQ(expected, message()) << number;
  }
  // Numbers without a text of their own keep their number in text 0's words.
  for (int number : {12, 13, 14, 20, 28, 29, 30, 44, 49, 50})
    EXPECT_EQ("No error text available (wrong error number " + std::to_string(number) + ").\n",
              dserruText(number));
  // 53 is the last entry; index 54 lies past the table and gives null rather than text 0.
  EXPECT_EQ(nullptr, dserruText(54));
}

TEST_F(BlockErrors, TextsOfTheTable) {
  const int integers[] = {3, 7, 9};
  const double reals[] = {-2.5};
  // Type 1 selects the "Warning message" header that is checked below.
  const int type = 1;
  struct Case {
    int number;
    const char* text;
    int textLength;
    std::string expected;
  };
  // With textLength 0, names are NUL-terminated strings laid one after another. In 1041, "real"
  // fills the first %s and "gain" the second. Integers are consumed in order: in 1041 they give 3,
  // then 7, then 9. In 1016 the real -2.5 appears as -2.500000e+00.
  const Case cases[] = {
      {1016, nullptr, 0,
       "Warning in DSblock utility subroutine BLO3DD:\nArgument DVAL (=-2.500000e+00) must be "
       "greater than 0.0D0\nfor TYPE = 3. Call of BLO3DD is ignored.\n"},
      {1048, "out\0", 0,
       "Error in DSblock utility subroutine BLO3Sx:\nDefinition of signal \"out\" is rejected "
       "since for this signal\ncategory already 3 elements defined, which is the maximum.\nYou "
       "have to modify your blockB subroutine correspondingly.\n"},
      {1041, "real\0gain\0", 0,
       "Error in DSblock utility subroutine BLO3Rx:\nDefinition of real parameter gain with "
       "its\n3 array elements is rejected, since more\nparameter elements defined as required\n"
       "(number of already defined parameter elements: 7,\n maximum number of parameter "
       "elements        : 9).\nYou have to modify your blockB subroutine correspondingly.\n"},
      {1053, nullptr, 0,
       "Error in DSblock auxiliary subroutine BLOLUB:\nNo more logical unit numbers "
       "available\n(maximum number of unit numbers: 3).\n"},
  };
  for (const Case& c : cases) {
    dserru_(&type, &c.number, reals, integers, c.text, c.textLength);
    EXPECT_EQ(c.expected, message()) << c.number;
    // Each call ends with header, text and newline, so the header is the third piece from the end.
    EXPECT_EQ((std::pair<int, std::string>(1, "\n... Warning message from prog\n")),
              redirected()[redirected().size() - 3]);
  }
}

TEST_F(BlockErrors, FormatArguments) {
  const int integers[] = {5};
  const double reals[] = {0.25};
  struct Case {
    const char* format;
    const char* text;
    int textLength;
    bool withArrays;
    std::string expected;
  };
  // "    " trims to " ", and a negative length yields an empty name. A null text leaves %s as
  // written, and null arrays leave %d and %e as written. "%%", an unknown "%x" and a final lone
  // '%' are all copied unchanged.
  const Case cases[] = {
      {"[%s]", "ab  ", 4, true, "[ab]"},
      {"[%s]", "    ", 4, true, "[ ]"},             // the first character stays
      {"[%s]", "ab \0", 4, true, "[ab ]"},          // a final NUL ends the trimming
      {"[%s]", "a\0b ", 4, true, "[a]"},
      {"[%s|%s]", "ab  cd  ", 4, true, "[ab|cd]"},  // fixed-length texts one after another
      {"[%s|%s]", "one\0two", 0, true, "[one|two]"},
      {"[%s]", "abc", -2, true, "[]"},
      {"[%s]", nullptr, 0, true, "[%s]"},
      {"[%d %e]", nullptr, 0, false, "[%d %e]"},
      {"[%d %e]", nullptr, 0, true, "[5 2.500000e-01]"},
      {"100%% %x%", nullptr, 0, true, "100%% %x%"},
  };
  for (const Case& c : cases) {
    dserruFormat(0, "test", c.format, c.withArrays ? reals : nullptr,
                 c.withArrays ? integers : nullptr, c.text, c.textLength);
    EXPECT_EQ(c.expected, message()) << c.format;
  }
  const std::string longName(3000, 'n');
  dserruFormat(0, "test", "%s!", nullptr, nullptr, longName.c_str(), 0);
  // The message is cut at 1999 characters, so the "!" after the 3000-character name never appears.
  EXPECT_EQ(std::string(1999, 'n'), message());
}


// A model library opens no log stream: the numbered error still reaches the
// importer, at the severity of its message type.
TEST(BlockErrorsWithoutLog, ReachTheImporter) {
  // There is no log redirect here. With the importer target set, the message reaches inst.log as a
  // single entry with no header or newline pieces, and type 2 maps to fmi2Error.
  RunRecordScope scope;
  TestInstance inst;
  MessageTargetScope target(inst.c);
  const int type = 2, number = 1011;
  dserru_(&type, &number, nullptr, nullptr, "ab  ", 4);
  ASSERT_EQ(1u, inst.log.size());
  EXPECT_EQ(fmi2Error, inst.log[0].status);
  EXPECT_EQ("DSblock ab is not defined.\n", inst.log[0].text);
}
}  // namespace
