// String functions of the Modelica utility library.

#include "runtime/modelica_strings.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <uthash.h>

#include <string>
#include <vector>

#include "modelica_utility_fixture.h"
#include "runtime/modelica_bridges.h"

namespace {

TEST(ModelicaStringFunctions, SubstringAndItsWrongCalls) {
  UtilityCapture capture;
  struct Case {
    const char* string;
    int start, end;
    const char* result;  // null: the error below
    const char* error;
  } cases[] = {
      {"abc", 2, -999, "b", nullptr},
      {"abc", 1, 3, "abc", nullptr},
      {"abc", 3, 3, "c", nullptr},
      {"abc", 0, 1, nullptr,
       "Wrong call of Utilities.Strings.substring:\n  startIndex = 0 (has to be > 0).\n"
       "  string     = \"abc\"\n"},
      {"abc", 3, 2, nullptr,
       "Wrong call of  Utilities.Strings.substring:\n  startIndex = 3\n"
       "  endIndex   = 2 (>= startIndex required)\n  string     = \"abc\"\n"},
      {"abc", 2, 4, nullptr,
       "Wrong call of Utilities.Strings.substring:\n  endIndex = 4 (<= 3 required "
       "(=length(string)).\n  string   = \"abc\"\n"},
      {"abc", 4, -999, nullptr,
       "Wrong call of Utilities.Strings.substring:\n  endIndex = 4 (<= 3 required "
       "(=length(string)).\n  string   = \"abc\"\n"},
  };
  // An endIndex of -999 returns the one character at startIndex. The 4, -999 case shows that a
  // startIndex past the length is then reported as an endIndex error.
  for (const Case& c : cases) {
    const char* result = nullptr;
    const std::string error =
        capture.error([&] { result = ModelicaStrings_substring(c.string, c.start, c.end); });
    if (c.result) {
      EXPECT_EQ(error, "") << c.start << " " << c.end;
      EXPECT_STREQ(result, c.result) << c.start << " " << c.end;
    } else {
      EXPECT_EQ(error, c.error) << c.start << " " << c.end;
    }
  }
}

TEST(ModelicaStringFunctions, CompareAndLength) {
  struct Case {
    const char *a, *b;
    int caseSensitive, result;
  } cases[] = {
      {"abc", "ABD", 0, 1},     {"abc", "ABD", 1, 3}, {"Water", "water", 0, 2},
      {"Water", "water", 1, 1}, {"abc", "ab", 1, 3},  {"ab", "abc", 0, 1},
      {"", "", 1, 2},           {nullptr, "x", 1, 2}, {"x", nullptr, 0, 2},
  };
  // The cases give 1 for less, 2 for equal and 3 for greater. Case-insensitively "abc" < "ABD";
  // case-sensitively 'a' > 'A'. A null argument gives 2.
  for (const Case& c : cases) {
    EXPECT_EQ(ModelicaStrings_compare(c.a, c.b, c.caseSensitive), c.result)
        << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null") << " " << c.caseSensitive;
  }
  EXPECT_EQ(ModelicaStrings_length("four"), 4);
  EXPECT_EQ(ModelicaStrings_length(""), 0);
}

TEST(ModelicaStringFunctions, WhiteSpaceDigitsAndSlashes) {
  // Indices are 1-based. Positions 1, 2 and 4 are spaces and 3 is a tab, so the first non-blank is
  // at 5.
  EXPECT_EQ(ModelicaStrings_skipWhiteSpace("  \t x", 1), 5);
  EXPECT_EQ(ModelicaStrings_skipWhiteSpace("x", 1), 1);
  // "   " from 2 reaches the terminator at index 4.
  EXPECT_EQ(ModelicaStrings_skipWhiteSpace("   ", 2), 4);  // the terminator
  // Index 3 is '1', so the run "1234" has length 4; index 7 is 'c', so the run has length 0.
  EXPECT_EQ(digitRunLength("ab1234c", 3), 4);
  EXPECT_EQ(digitRunLength("ab1234c", 7), 0);
  EXPECT_EQ(digitRunLength("12", 9), 0);  // beyond the string: nothing read
  // Both conversions work in place, and each undoes the other.
  char path[] = "a\\b/c\\";
  toForwardSlashes(path);
  EXPECT_STREQ(path, "a/b/c/");
  toBackslashes(path);
  EXPECT_STREQ(path, "a\\b\\c\\");
}

struct IntegerScan {
  const char* string;
  int start, unsignedNumber, next, value;
};

TEST(ModelicaStringFunctions, ScanInteger) {
  // Leading zeros keep long numbers in range: 99 characters are converted,
  // 100 (sign included) are not recognised.
  const std::string digits99 = std::string(98, '0') + "7";
  const std::string signed100 = "-" + digits99;
  // next is the 1-based index after the number, or the start index with value 0 when nothing is
  // recognised. A following '.' or 'e' refuses the number while 'x' ends it, a sign apart from its
  // digits is refused, and unsignedNumber refuses any sign.
  const IntegerScan cases[] = {
      {digits99.c_str(), 1, 0, 100, 7},
      {signed100.c_str(), 1, 0, 1, 0},
      {" 12.5", 1, 0, 1, 0},
      {" -12x", 1, 0, 5, -12},
      {" -12", 1, 1, 1, 0},
      {"+7", 1, 0, 3, 7},
      {"42", 1, 1, 3, 42},
      {"1e5", 1, 0, 1, 0},
      {"abc", 1, 0, 1, 0},
      {"x 99 ", 2, 0, 5, 99},
      {"", 1, 0, 1, 0},
      {"- 3", 1, 0, 1, 0},
      {"2147483647", 1, 0, 11, INT_MAX},
      {"-2147483648", 1, 0, 12, INT_MIN},
  };
  for (const IntegerScan& c : cases) {
    int next = -1, value = -1;
    ModelicaStrings_scanInteger(c.string, c.start, c.unsignedNumber, &next, &value);
    EXPECT_EQ(next, c.next) << "'" << c.string << "'";
    EXPECT_EQ(value, c.value) << "'" << c.string << "'";
    // The bridge form must give the same results as the form with output pointers.
    const ScanIntegerResult r = bridgeScanInteger(c.string, c.start, c.unsignedNumber);
    EXPECT_EQ(r.nextIndex, c.next);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(ModelicaStringFunctions, ScanReal) {
  const struct {
    const char* string;
    int start, unsignedNumber, next;
    double value;
  } cases[] = {
      {" 1.5e-3 ", 1, 0, 8, 1.5e-3},
      {"1e", 1, 0, 1, 0},
      {"-2.5", 1, 0, 5, -2.5},
      {"-2.5", 1, 1, 1, 0},
      {".5x", 1, 0, 3, 0.5},
      {"7.", 1, 0, 3, 7.0},
      {".", 1, 0, 1, 0},
      {"1E+2", 1, 0, 5, 100},
      {"0x10", 1, 0, 2, 0},
      {"nan", 1, 0, 1, 0},
      {"12 34", 3, 0, 6, 34},
      {"1e-400", 1, 0, 7, 0.0},
  };
  // "1e" and "." are refused, "7." is accepted, "0x10" reads only the 0, "nan" is refused, and
  // 1e-400 underflows to 0 without error.
  for (const auto& c : cases) {
    int next = -1;
    double value = -1;
    ModelicaStrings_scanReal(c.string, c.start, c.unsignedNumber, &next, &value);
    EXPECT_EQ(next, c.next) << "'" << c.string << "'";
    EXPECT_EQ(value, c.value) << "'" << c.string << "'";
  }
  // The "C" locale: a comma never separates decimals.
  int next = 0;
  double value = 0;
  ModelicaStrings_scanReal("3,5", 1, 0, &next, &value);
  // The scan stops at the comma after "3".
  EXPECT_EQ(next, 2);
  EXPECT_EQ(value, 3.0);
}

TEST(ModelicaStringFunctions, ScanStringAndIdentifier) {
  const struct {
    const char* string;
    int next;
    const char* value;
  } strings[] = {
      {"  \"abc\" rest", 8, "abc"}, {"\"\"", 1, ""},  // an empty quoted text is not recognised
      {"\"a\\\"b\"", 7, "a\\\"b"},  {"\"open", 1, ""}, {"abc", 1, ""},
  };
  // next points past the closing quote. An escaped quote is kept as written, with its backslash,
  // and a text with no closing quote is refused.
  for (const auto& c : strings) {
    const ScanStringResult r = bridgeScanString(c.string, 1);
    EXPECT_EQ(r.nextIndex, c.next) << c.string;
    EXPECT_STREQ(r.value, c.value) << c.string;
  }
  const struct {
    const char* string;
    int next;
    const char* value;
  } identifiers[] = {
      {"  ab_1+c", 7, "ab_1"}, {"_x", 1, ""}, {"9a", 1, ""}, {"x", 2, "x"}, {"", 1, ""},
  };
  // An identifier must start with a letter, so "_x" and "9a" are refused; "x" gives next 2, just
  // past its end.
  for (const auto& c : identifiers) {
    const ScanStringResult r = bridgeScanIdentifier(c.string, 1);
    EXPECT_EQ(r.nextIndex, c.next) << c.string;
    EXPECT_STREQ(r.value, c.value) << c.string;
  }
  // Frees the pool strings returned by the scans.
  PopAllMarks();
}

// A start index outside the string is refused before anything is read, and a
// number that does not fit is reported instead of clamped.
TEST(ModelicaStringFunctions, ScansCheckTheStartIndexAndReportNumbersThatDoNotFit) {
  UtilityCapture capture;
  int next = 0, integer = 0;
  double real = 0;
  const char* text = nullptr;
  // Valid start indices are 1 to length + 1, the terminator included; for "12" that is 1..3.
  const struct {
    const char* what;
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {"integer at 0", [&] { ModelicaStrings_scanInteger("12", 0, 0, &next, &integer); },
       "Wrong call of Utilities.Strings.scanInteger:\n  startIndex = 0 (has to be in 1..3).\n"
       "  string     = \"12\"\n"},
      {"real beyond the terminator", [&] { ModelicaStrings_scanReal("1.5", 5, 0, &next, &real); },
       "Wrong call of Utilities.Strings.scanReal:\n  startIndex = 5 (has to be in 1..4).\n"
       "  string     = \"1.5\"\n"},
      {"string far beyond", [&] { ModelicaStrings_scanString("\"a\"", 1000, &next, &text); },
       "Wrong call of Utilities.Strings.scanString:\n  startIndex = 1000 (has to be in 1..4).\n"
       "  string     = \"\"a\"\"\n"},
      {"identifier negative", [&] { ModelicaStrings_scanIdentifier("ab", -3, &next, &text); },
       "Wrong call of Utilities.Strings.scanIdentifier:\n  startIndex = -3 (has to be in 1..3).\n"
       "  string     = \"ab\"\n"},
      {"skipWhiteSpace", [&] { next = ModelicaStrings_skipWhiteSpace("ab", 4); },
       "Wrong call of Utilities.Strings.skipWhiteSpace:\n  startIndex = 4 (has to be in 1..3).\n"
       "  string     = \"ab\"\n"},
      {"integer too large",
       [&] { ModelicaStrings_scanInteger(" 2147483648", 1, 0, &next, &integer); },
       "Error in Utilities.Strings.scanInteger:\n  the number at index 2 does not fit an Integer "
       "(-2147483648..2147483647).\n  string     = \" 2147483648\"\n"},
      {"integer far too large",
       [&] { ModelicaStrings_scanInteger("-99999999999999999999999", 1, 0, &next, &integer); },
       "Error in Utilities.Strings.scanInteger:\n  the number at index 1 does not fit an Integer "
       "(-2147483648..2147483647).\n  string     = \"-99999999999999999999999\"\n"},
      {"real overflow", [&] { ModelicaStrings_scanReal("x 1e400", 2, 0, &next, &real); },
       "Error in Utilities.Strings.scanReal:\n  the number at index 3 does not fit a Real "
       "(overflow).\n  string     = \"x 1e400\"\n"},
      {"start at the terminator is fine",
       [&] { ModelicaStrings_scanInteger("12", 3, 0, &next, &integer); }, ""},
  };
  // The last case gives "": a start exactly at the terminator is accepted.
  for (const auto& c : cases) {
    EXPECT_EQ(capture.error(c.call), c.error) << c.what;
  }
  // Without an evaluation to take the error the scan answers "not recognised".
  ZULPropagateDidToThread(nullptr);
  // Clears the log so the log holds only what the unattached scans below produce.
  capture.inst.log.clear();
  // The number does not fit, but with no evaluation attached the scan only returns next at the
  // start index and value 0.
  ModelicaStrings_scanInteger("99999999999", 1, 0, &next, &integer);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(integer, 0);
  // Start 9 lies past "abc", and the scan answers next 9 and value 0 without raising an error.
  ModelicaStrings_scanReal("abc", 9, 0, &next, &real);
  EXPECT_EQ(next, 9);
  EXPECT_EQ(real, 0.0);
}

// An entry for a uthash table keyed by name.
struct HashedName {
  const char* name;
  UT_hash_handle hh;
};

TEST(ModelicaStringFunctions, HashIsUthashsOwn) {
  // The texts are empty, short, of lengths 11, 12 and 13, a dotted name, and one holding bytes
  // above 0x7f.
  const char* const texts[] = {"",
                               "a",
                               "abcdefghijk",
                               "abcdefghijkl",
                               "abcdefghijklm",
                               "Modelica.Media.Air.MoistAir",
                               "\xff\xfe high bytes"};
  HashedName entries[sizeof texts / sizeof texts[0]];
  HashedName* table = nullptr;
  for (size_t k = 0; k < sizeof texts / sizeof texts[0]; ++k) {
    entries[k].name = texts[k];
    // Adding the entries makes uthash compute each key's hash into hh.hashv, which the loop below
    // compares with ModelicaStrings_hashString.
    HASH_ADD_KEYPTR(hh, table, entries[k].name, strlen(entries[k].name), &entries[k]);
  }
  for (size_t k = 0; k < sizeof texts / sizeof texts[0]; ++k) {
    const unsigned own = entries[k].hh.hashv;
    EXPECT_EQ(static_cast<unsigned>(ModelicaStrings_hashString(texts[k])), own) << texts[k];
  }
  // Empties the table bookkeeping; the entries live on the stack and are not freed.
  HASH_CLEAR(hh, table);
  // A hash with the top bit set comes back as a negative Integer.
  bool sawNegative = false;
  // Tries up to 64 number texts until one hashes to a negative Integer, which happens when the
  // unsigned hash has its top bit set.
  for (int k = 0; k < 64 && !sawNegative; ++k)
    sawNegative = ModelicaStrings_hashString(std::to_string(k).c_str()) < 0;
  EXPECT_TRUE(sawNegative);
}

}  // namespace
