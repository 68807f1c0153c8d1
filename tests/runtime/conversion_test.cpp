// String() conversions and the "C"-locale formatters and scanners.

#include <gtest/gtest.h>

#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "runtime/c_locale.h"
#include "runtime/guarded_math.h"
#include "runtime/string_conversion.h"
#include "runtime/temporary_pools.h"

namespace {

// Expected text of the second logged message, log[1], after a refused conversion.
std::string failedCondition(const std::string& condition) {
  return "  \n  Failed condition: " + condition + "\n";
}

TEST(StringConversion, FormatsAsGeneratedCodeExpects) {
  struct Case {
    const char* name;
    // A plain function pointer, so each case must be a lambda without captures.
    std::string (*convert)();
    const char* expected;
  };
  const char* twoNames[] = {"first", "bc"};
  // Static so the captureless lambdas can reach the names without capturing them.
  static int dims[] = {2};
  static StringArray names;
  names = {1, dims, twoNames};
  // RealToString takes value, left flag, width and significant digits; RealToStringWidth value,
  // width and precision; the others a left flag and width; the format form a conversion without %.
  // -2.25 to 2 digits is -2.2, padded to 7.
  const Case cases[] = {
      {"String(0.1)", [] { return std::string(RealToStringDefault(0.1, 0, 0)); }, "0.1"},
      {"range-check value", [] { return std::string(RealToStringWidth(101325, 1, 10)); }, "101325"},
      {"ten digits", [] { return std::string(RealToStringWidth(1.0 / 3, 1, 10)); }, "0.3333333333"},
      {"left justified", [] { return std::string(RealToString(1.5, 1, 6, 3)); }, "1.5   "},
      {"right justified", [] { return std::string(RealToString(-2.25, 0, 7, 2)); }, "   -2.2"},
      {"integer padded", [] { return std::string(IntegerToString(-7, 0, 4)); }, "  -7"},
      {"integer left", [] { return std::string(IntegerToString(42, 1, 4)); }, "42  "},
      {"integer precision", [] { return std::string(IntegerToStringWidth(5, 4, 3)); }, " 005"},
      {"boolean left", [] { return std::string(BooleanToString(1, 1, 6)); }, "true  "},
      {"boolean right", [] { return std::string(BooleanToString(0, 0, 6)); }, " false"},
      {"enumeration", [] { return std::string(EnumerationToString(2, 0, 5, names)); }, "   bc"},
      {"enumeration left", [] { return std::string(EnumerationToString(1, 1, 0, names)); }, "first"},
      {"format f", [] { return std::string(RealToStringFormat(3.14159, ".2f")); }, "3.14"},
      {"format e", [] { return std::string(RealToStringFormat(3.14159, "10.3e")); }, " 3.142e+00"},
      {"format flags", [] { return std::string(RealToStringFormat(2.5, "-+8G")); }, "+2.5    "},
      {"format d rounds", [] { return std::string(RealToStringFormat(2.6, "d")); }, "3"},
      {"format i padded", [] { return std::string(RealToStringFormat(-2, "05i")); }, "-0002"},
      {"concatenation", [] { return std::string(StringConcatenate("ab", "cd")); }, "abcd"},
  };
  // Each result is copied into a std::string before the pools are released.
  for (const Case& c : cases) EXPECT_EQ(c.convert(), c.expected) << c.name;
  PopAllMarks();
}

TEST(StringConcatenate, TwoEmptyStringsTakeOneByte) {
  // The string pool's position; concatenating two empty strings moves it by the terminator alone.
  char* before = GetStringMark();
  const char* s = StringConcatenate("", "");
  EXPECT_STREQ(s, "");
  EXPECT_EQ(GetStringMark() - before, 1);
  PopAllMarks();
}

TEST(EnumerationToString, LongNameIsKeptWhole) {
  std::string longName(150, 'n');
  const char* data[] = {longName.c_str()};
  int dims[] = {1};
  StringArray names = {1, dims, data};
  // The 150-character name exceeds width 30 and comes back whole, neither cut nor padded.
  EXPECT_EQ(std::string(EnumerationToString(1, 0, 30, names)), longName);
  EXPECT_EQ(std::string(EnumerationToString(1, 1, 0, names)), longName);
  PopAllMarks();
}

// One refused conversion and the condition its error must name; runArmed gets the entry through
// its void* argument.
struct Refusal {
  const char* name;
  void (*convert)();
  std::string condition;
};

// File scope lets the captureless lambdas in refusals use them; twoByOne gives the names a second
// dimension.
const char* oneName[] = {"only"};
int oneDim[] = {1};
int twoByOne[] = {1, 1};

// Widths or precisions of 40 or more, negative widths, indices outside 1..n, a non-vector name
// list, results over 99 characters and values unfit for d and i are refused.
const Refusal refusals[] = {
    {"precision 40", [] { RealToStringWidth(1, 1, 40); }, "precision<40 && minwidth<40"},
    {"width 40", [] { RealToString(1, 0, 40, 3); }, "precision<40 && minwidth<40"},
    {"integer precision 40", [] { IntegerToStringWidth(1, 2, 40); },
     "precision<40 && minwidth<40"},
    {"integer width 40", [] { IntegerToString(1, 0, 40); }, "minwidth<40"},
    {"boolean width 40", [] { BooleanToString(1, 0, 40); }, "minwidth<40"},
    {"negative width", [] { IntegerToString(1, 1, -1000000); }, "minwidth>=0"},
    {"negative real width", [] { RealToStringWidth(1, -500, 3); }, "minwidth>=0"},
    {"negative boolean width", [] { BooleanToString(1, 0, -200); }, "minwidth>=0"},
    {"enumeration index 0", [] { EnumerationToString(0, 0, 0, {1, oneDim, oneName}); },
     "names.ndims==1 && x>=1 && x<=names.dims[0]"},
    {"enumeration index 2", [] { EnumerationToString(2, 0, 0, {1, oneDim, oneName}); },
     "names.ndims==1 && x>=1 && x<=names.dims[0]"},
    {"enumeration matrix", [] { EnumerationToString(1, 0, 0, {2, twoByOne, oneName}); },
     "names.ndims==1 && x>=1 && x<=names.dims[0]"},
    {"result over 99", [] { RealToStringFormat(1e300, "f"); }, "buf[99]=='\\0'"},
    {"width over 99", [] { RealToStringFormat(1, "120g"); }, "buf[99]=='\\0'"},
    {"precision over 99", [] { RealToStringFormat(1, ".4000000000f"); }, "buf[99]=='\\0'"},
    {"NaN as integer", [] { RealToStringFormat(NAN, "d"); },
     "x is finite and within the range of the d and i formats"},
    {"huge integer", [] { RealToStringFormat(1e30, "i"); },
     "x is finite and within the range of the d and i formats"},
};

// Specs the checker refuses, among them a leading %, a second conversion, trailing text, length
// modifiers, a * width, letters outside e E f g G d i, and the empty string.
const char* const badFormats[] = {"s",  "%g", "g%s", ".2f %d", "lg", "*g", "", ".2f extra",
                                  "Lf", "%",  "a",  "5.2",    "x",  "n", "g\n", "--------------------------------------g"};

const std::string formatCondition =
    "format is one conversion: flags, width, precision and one of e E f g G d i";

TEST(StringConversion, RefusalsAreRuntimeErrorsNamingTheCondition) {
  // A fresh instance per case, so its log and error flag start empty.
  for (const Refusal& r : refusals) {
    TestInstance inst;
    MessageTargetScope target(inst.c);
    // landed must be true: the refusal ends the armed run, then log[1] names the condition and the
    // error flag is 1.
    bool landed = runArmed(inst.did, [](void* a) { static_cast<const Refusal*>(a)->convert(); },
                           const_cast<Refusal*>(&r));
    EXPECT_TRUE(landed) << r.name;
    ASSERT_GE(inst.log.size(), 2u) << r.name;
    EXPECT_EQ(inst.log[1].text, failedCondition(r.condition)) << r.name;
    EXPECT_EQ(inst.did->errorFlag, 1) << r.name;
    // The thread keeps no pointer to the instance destroyed at the end of the iteration.
    ZULPropagateDidToThread(nullptr);
  }
  for (const char* format : badFormats) {
    TestInstance inst;
    MessageTargetScope target(inst.c);
    bool landed = runArmed(
        inst.did, [](void* f) { RealToStringFormat(1.5, static_cast<const char*>(f)); },
        const_cast<char*>(format));
    EXPECT_TRUE(landed) << format;
    ASSERT_GE(inst.log.size(), 2u) << format;
    EXPECT_EQ(inst.log[1].text, failedCondition(formatCondition)) << format;
    ZULPropagateDidToThread(nullptr);
  }
  PopAllMarks();
}

TEST(StringConversion, RefusalOutsideAnEvaluationReportsAndGivesEmptyText) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  // Attached with no armed evaluation, so each refusal is only reported: the call returns an empty
  // string and the flag is set.
  ZULPropagateDidToThread(inst.did);
  EXPECT_STREQ(RealToStringWidth(1, 1, 40), "");
  EXPECT_STREQ(IntegerToString(3, 0, -80), "");
  EXPECT_STREQ(RealToStringFormat(1, "s"), "");
  EXPECT_EQ(inst.did->errorFlag, 1);
  ZULPropagateDidToThread(nullptr);
  PopAllMarks();
}

TEST(CLocale, ScannersAreBoundedAndReadDots) {
  char word[clocaleWordSize];
  std::string longWord(400, 'w');
  // A 400-character word is stored as its first 255 characters.
  EXPECT_EQ(clocale_sscanf_word(longWord.c_str(), word), 1);
  EXPECT_EQ(strlen(word), 255u);
  int consumed = 0;
  // consumed counts the characters read, leading blanks included: two spaces and abc make 5.
  EXPECT_EQ(clocale_sscanf_wordn("  abc def", word, &consumed), 1);
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(consumed, 5);

  char path[clocaleIncludeSize];
  EXPECT_EQ(clocale_sscanf_include("#include \"dir/file.h\"", path), 1);
  EXPECT_STREQ(path, "dir/file.h");
  std::string longInclude = "#include \"" + std::string(2000, 'p') + "\"";
  // The quoted path is kept to its first 1023 characters.
  EXPECT_EQ(clocale_sscanf_include(longInclude.c_str(), path), 1);
  EXPECT_EQ(strlen(path), 1023u);

  char op[3];
  char rest[clocaleWordSize];
  // The operator takes at most two characters, so ">=>=" splits into ">=" and a remaining word
  // ">=".
  EXPECT_EQ(clocale_sscanf_relation(" >=>= x", op, rest), 2);
  EXPECT_STREQ(op, ">=");
  EXPECT_STREQ(rest, ">=");

  int a = 0, b = 0, c = 0;
  // Each field accepts C integer prefixes: 0x10 is 16 and 010 is octal 8.
  EXPECT_EQ(clocale_sscanf_i3slash("1/0x10/010", &a, &b, &c), 3);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 16);
  EXPECT_EQ(c, 8);
  double x = 0;
  char ch = 0;
  EXPECT_EQ(clocale_sscanf_lgc("2.5e-3 q", &x, &ch), 2);
  EXPECT_DOUBLE_EQ(x, 2.5e-3);
  EXPECT_EQ(ch, 'q');
  // A null input gives EOF rather than a match count.
  EXPECT_EQ(clocale_sscanf_lg(nullptr, &x), EOF);

  char text[] = "  1.25\n-3.5 7 8.75";
  FILE* stream = fmemopen(text, strlen(text), "r");
  ASSERT_NE(stream, nullptr);
  double y = 0, z = 0;
  // Values are read across blanks and newlines; after the last one the stream yields EOF.
  EXPECT_EQ(clocale_fscanf_double(stream, &x), 1);
  EXPECT_EQ(x, 1.25);
  EXPECT_EQ(clocale_fscanf_double3(stream, &x, &y, &z), 3);
  EXPECT_EQ(x, -3.5);
  EXPECT_EQ(z, 8.75);
  EXPECT_EQ(clocale_fscanf_double(stream, &x), EOF);
  fclose(stream);
}

TEST(CLocale, CharacterTestsTakeAnyIntSafely) {
  // For values such as -100 or 100000, which the standard ctype functions leave undefined, these
  // give false or return the value unchanged.
  EXPECT_TRUE(clocale_isspace('\t'));
  EXPECT_TRUE(clocale_isdigit('7'));
  EXPECT_FALSE(clocale_isalpha(0xE4));  // not a letter in the "C" locale
  EXPECT_FALSE(clocale_isalpha(-100));  // a negative char value
  EXPECT_FALSE(clocale_isspace(100000));
  EXPECT_EQ(clocale_toupper('q'), 'Q');
  EXPECT_EQ(clocale_tolower('Q'), 'q');
  EXPECT_EQ(clocale_toupper(-100), -100);
  EXPECT_EQ(clocale_toupper(EOF), EOF);
  // Overflow clamps to INT_MAX, and reading stops at the first non-digit.
  EXPECT_EQ(clocale_atoi("99999999999"), 2147483647);
  EXPECT_EQ(clocale_atoi(" -12x"), -12);
}

TEST(CLocale, BoundedFormatterAlwaysTerminates) {
  char small[6];
  // The return is the full length, 8, while only 5 characters and the terminator are stored.
  EXPECT_EQ(clocale_snprintf(small, sizeof small, "%s", "abcdefgh"), 8);
  EXPECT_STREQ(small, "abcde");
  EXPECT_EQ(clocale_snprintf(small, sizeof small, "%.2f", 0.5), 4);
  EXPECT_STREQ(small, "0.50");
}

TEST(CLocale, CreatedOnceWhenManyThreadsAskFirstTogether) {
  const int threads = 16;
  for (int round = 0; round < 20; ++round) {
    // Frees the shared locale so the next clocale_get must create it again.
    clocale_free();
    int before = clocale_creations();
    std::atomic<int> waiting{threads};
    std::vector<locale_t> seen(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      // A spin barrier: each thread waits until all have started, so their first calls race.
      pool.emplace_back([&, i] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        seen[i] = clocale_get();
      });
    }
    for (std::thread& t : pool) t.join();
    // Exactly one creation per round, and every thread saw the same non-null locale.
    ASSERT_EQ(clocale_creations() - before, 1) << "round " << round;
    for (locale_t l : seen) EXPECT_EQ(l, seen[0]);
    EXPECT_NE(seen[0], static_cast<locale_t>(0));
  }
}

// A locale whose decimal separator is a comma, when the machine has one.
const char* commaLocale() {
  // The first name newlocale accepts is returned once the probe is freed; nullptr lets callers
  // skip.
  static const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                           "fr_FR.utf8",  "nl_NL.UTF-8", "ru_RU.UTF-8",
                                           "es_ES.UTF-8", "it_IT.UTF-8", "pt_BR.UTF-8"};
  for (const char* name : candidates) {
    locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (!l) continue;
    freelocale(l);
    return name;
  }
  return nullptr;
}

// Every formatter and scanner must write and read dots under any locale; RealToString results are
// released at the end.
void expectDotFormatting(const char* where) {
  char buffer[64];
  clocale_snprintf(buffer, sizeof buffer, "%g %.2f", 1.5, 0.25);
  EXPECT_STREQ(buffer, "1.5 0.25") << where;
  clocale_sprintf(buffer, "%g", -2.5);
  EXPECT_STREQ(buffer, "-2.5") << where;
  EXPECT_STREQ(RealToStringDefault(0.1, 0, 0), "0.1") << where;
  EXPECT_STREQ(RealToStringFormat(3.25, ".3e"), "3.250e+00") << where;
  EXPECT_EQ(clocale_atof("2.5"), 2.5) << where;
  double x = 0;
  EXPECT_EQ(clocale_sscanf_lg("3.75", &x), 1) << where;
  EXPECT_EQ(x, 3.75) << where;
  float f = 0;
  EXPECT_EQ(clocale_sscanf_gcomma(" 0.5,", &f), 1) << where;
  EXPECT_EQ(f, 0.5f) << where;
  char* text = nullptr;
  size_t size = 0;
  // open_memstream gathers the output in a malloc'd buffer, complete after fclose and released
  // with free.
  FILE* stream = open_memstream(&text, &size);
  clocale_fprintf(stream, "%g", 4.5);
  fclose(stream);
  EXPECT_STREQ(text, "4.5") << where;
  free(text);
  PopAllMarks();
}

TEST(CLocale, DecimalPointUnderACommaLocale) {
  const char* name = commaLocale();
  if (!name) GTEST_SKIP() << "no comma-decimal locale installed on this machine";

  // The process locale, as an importer sets it.
  ASSERT_NE(setlocale(LC_ALL, name), nullptr);
  ASSERT_STREQ(localeconv()->decimal_point, ",");
  char plain[32];
  snprintf(plain, sizeof plain, "%g", 1.5);
  // Plain snprintf really prints a comma here, so the dots checked next come from the clocale
  // functions.
  ASSERT_STREQ(plain, "1,5");  // the fixture really has a comma locale
  expectDotFormatting("process locale");
  // Back to "C" before trying a locale set for this thread only.
  setlocale(LC_ALL, "C");

  // The calling thread's own locale.
  locale_t comma = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  locale_t previous = uselocale(comma);
  expectDotFormatting("thread locale");
  // Passing 0 to uselocale only queries: after the calls the thread still has the comma locale.
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), comma);  // put back after each call
  uselocale(previous);
  freelocale(comma);
}

TEST(GuardedMath, ErrorValuesUseDotsUnderACommaLocale) {
  const char* name = commaLocale();
  if (!name) GTEST_SKIP() << "no comma-decimal locale installed on this machine";
  ASSERT_NE(setlocale(LC_ALL, name), nullptr);
  TestInstance inst;
  MessageTargetScope target(inst.c);
  // Division by zero in an armed run; its model error message must show the operands with dots.
  EXPECT_TRUE(runArmed(inst.did, [](void*) { divGuarded(0.5, "a", 0, "b"); }));
  // Restored at once so the checks and later tests do not run under the comma locale.
  setlocale(LC_ALL, "C");
  ASSERT_GE(inst.log.size(), 2u);
  EXPECT_EQ(inst.log[1].text, "\nModel error - division by zero: (a) / (b) = (0.5) / (0)\n");
  ZULPropagateDidToThread(nullptr);
}

}  // namespace
