/*
 * Implements the Modelica string utilities over 1-based indices. Each scan first checks its start
 * index and skips white space. It then measures the text it can recognise with the C-locale
 * character classes, and only after that copies or converts it. Recognised texts are copied into
 * the calling thread's simple-string pool through copyOf. Numbers are converted with
 * strtol_l/strtod_l when clocale_get yields a locale object, otherwise in the process locale.
 * Errors go through ModelicaFormatError, and the function then keeps its default "not recognised"
 * answer.
 */
#include "runtime/modelica_strings.h"

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <uthash.h>

#include "runtime/c_locale.h"
#include "runtime/modelica_utilities.h"

namespace {

// Numbers of this many characters or more (sign included) are not recognised.
enum { realTextLimit = 100, integerTextLimit = 100 };

// Formatted with the function name, the offending index, the largest valid index (length + 1) and
// the string.
const char* const wrongStartIndex =
    "Wrong call of Utilities.Strings.%s:\n  startIndex = %d (has to be in 1..%d).\n"
    "  string     = \"%s\"\n";
// Formatted with the 1-based index where the number starts (after white space), INT_MIN, INT_MAX
// and the string.
const char* const integerDoesNotFit =
    "Error in Utilities.Strings.scanInteger:\n  the number at index %d does not fit an Integer "
    "(%d..%d).\n  string     = \"%s\"\n";
const char* const realDoesNotFit =
    "Error in Utilities.Strings.scanReal:\n  the number at index %d does not fit a Real "
    "(overflow).\n  string     = \"%s\"\n";

// A text longer than INT_MAX - 1 is reported as INT_MAX - 1, so length + 1, the terminator's
// index, still fits an int.
int textLength(const char* s) {
  size_t n = strlen(s);
  return n > static_cast<size_t>(INT_MAX - 1) ? INT_MAX - 1 : static_cast<int>(n);
}

// The character at 1-based index i of a string whose length is at least i - 1.
inline unsigned char at(const char* s, int i) { return static_cast<unsigned char>(s[i - 1]); }

// A start index of a scan must lie in 1..length+1 (length+1: the terminator).
bool startIndexValid(const char* function, const char* string, int startIndex) {
  // Example: for "abc" the length is 3, so 1..4 are accepted; 4 names the terminator, where a scan
  // finds nothing instead of failing.
  const int length = textLength(string);
  if (startIndex >= 1 && startIndex <= length + 1) return true;
  ModelicaFormatError(wrongStartIndex, function, startIndex, length + 1, string);
  return false;
}

// Expects a valid index; stops at the terminator, whose index is length + 1.
int skipWhiteSpaceFrom(const char* string, int i) {
  while (string[i - 1] != '\0' && clocale_isspace(at(string, i))) ++i;
  return i;
}

// The terminator is no digit, so the run never passes the end; "12a" from index 1 gives 2.
int digitsFrom(const char* string, int i) {
  int n = 0;
  while (clocale_isdigit(at(string, i + n))) ++n;
  return n;
}

// A simple-string copy of length characters of text, or null (already
// reported) when the pool has no room.
const char* copyOf(const char* text, int length) {
  // Null means the pool had no room and exhaustion was already reported.
  char* copy = ModelicaAllocateString(static_cast<size_t>(length));
  if (!copy) return nullptr;
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

}  // namespace

// Checks run in this order: startIndex positive, endIndex not before startIndex, endIndex within
// the length; each failure reports and returns "". Example: "hello" with 2 and 4 copies 3
// characters from string + 1, giving "ell".
const char* ModelicaStrings_substring(const char* string, int startIndex, int endIndex) {
  string = StringNotNull(string);
  // substring("hello", 2, -999) therefore gives "e".
  if (endIndex == -999) endIndex = startIndex;
  const int length = textLength(string);
  if (startIndex <= 0) {
    ModelicaFormatError(
        "Wrong call of Utilities.Strings.substring:\n  startIndex = %d (has to be > 0).\n"
        "  string     = \"%s\"\n",
        startIndex, string);
    return "";
  }
  if (endIndex < startIndex) {
    ModelicaFormatError(
        "Wrong call of  Utilities.Strings.substring:\n  startIndex = %d\n"
        "  endIndex   = %d (>= startIndex required)\n  string     = \"%s\"\n",
        startIndex, endIndex, string);
    return "";
  }
  if (endIndex > length) {
    ModelicaFormatError(
        "Wrong call of Utilities.Strings.substring:\n  endIndex = %d (<= %d required "
        "(=length(string)).\n  string   = \"%s\"\n",
        endIndex, length, string);
    return "";
  }
  const char* part = copyOf(string + startIndex - 1, endIndex - startIndex + 1);
  return part ? part : "";
}

int ModelicaStrings_length(const char* string) { return textLength(StringNotNull(string)); }

// Case-insensitive mode walks both strings byte by byte until they differ or the first one ends,
// so a shorter prefix compares less. The sign of the difference maps to 1, 2 or 3; compare("abc",
// "ABD", 0) stops at c against d and gives 1.
int ModelicaStrings_compare(const char* string1, const char* string2, int caseSensitive) {
  if (!string1 || !string2) return 2;
  int difference;
  if (caseSensitive) {
    difference = strcmp(string1, string2);
  } else {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(string1);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(string2);
    int ca, cb;
    do {
      ca = clocale_tolower(*a++);
      cb = clocale_tolower(*b++);
    } while (ca != '\0' && ca == cb);
    difference = ca - cb;
  }
  return difference < 0 ? 1 : difference == 0 ? 2 : 3;
}

int ModelicaStrings_skipWhiteSpace(const char* string, int i) {
  string = StringNotNull(string);
  if (!startIndexValid("skipWhiteSpace", string, i)) {
    // Reported; a caller that goes on reads inside the string.
    const int length = textLength(string);
    // Example: for "ab", i = 0 yields 1 and i = 7 yields 3.
    return i < 1 ? 1 : length + 1;
  }
  return skipWhiteSpaceFrom(string, i);
}

// An identifier starts with a letter and continues with letters, digits and '_', so a leading
// digit or '_' is not recognised. The outputs are preset so every early return means nothing
// recognised. Example: "  x_1+y" from 1 gives "x_1" and nextIndex 6.
void ModelicaStrings_scanIdentifier(const char* string, int startIndex, int* nextIndex,
                                    const char** identifier) {
  string = StringNotNull(string);
  *nextIndex = startIndex;
  *identifier = "";
  if (!startIndexValid("scanIdentifier", string, startIndex)) return;
  const int i = skipWhiteSpaceFrom(string, startIndex);
  if (!clocale_isalpha(at(string, i))) return;
  int end = i + 1;
  while (clocale_isalnum(at(string, end)) || at(string, end) == '_') ++end;
  const char* copy = copyOf(string + i - 1, end - i);
  if (!copy) return;
  *nextIndex = end;
  *identifier = copy;
}

// Recognises an optional sign (refused with unsignedNumber) and a digit run. A run followed by
// '.', 'e' or 'E' is not recognised here. Example: " -42x" from 1 gives i = 2, sign 1, n = 2,
// nextIndex 5 and the value -42.
void ModelicaStrings_scanInteger(const char* string, int startIndex, int unsignedNumber,
                                 int* nextIndex, int* integerNumber) {
  string = StringNotNull(string);
  *nextIndex = startIndex;
  *integerNumber = 0;
  if (!startIndexValid("scanInteger", string, startIndex)) return;
  const int i = skipWhiteSpaceFrom(string, startIndex);
  const int sign = (at(string, i) == '+' || at(string, i) == '-') ? 1 : 0;
  if (unsignedNumber && sign) return;
  const int n = digitsFrom(string, i + sign);
  // No digits, or sign and digits reaching integerTextLimit characters together, is not
  // recognised.
  if (n == 0 || sign + n >= integerTextLimit) return;
  const unsigned char behind = at(string, i + sign + n);
  if (behind == '.' || behind == 'e' || behind == 'E') return;

  // The digit run ends at a non-digit, so the conversion stops there.
  const char* text = string + i - 1;
  char* end = nullptr;
  // errno is cleared first, so an ERANGE seen afterwards comes from this conversion.
  locale_t c = clocale_get();
  errno = 0;
  const long value = c ? strtol_l(text, &end, 10, c) : strtol(text, &end, 10);
  // The conversion must consume exactly the measured sign and digits.
  if (end != text + sign + n) return;
  // long may be wider than int, so the int range is checked besides ERANGE; "3000000000" is
  // reported, not clamped.
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    ModelicaFormatError(integerDoesNotFit, i, INT_MIN, INT_MAX, string);
    return;
  }
  *nextIndex = i + sign + n;
  *integerNumber = static_cast<int>(value);
}

// Measures the longest prefix of the form [sign] digits [. digits] [e|E [sign] digits] and
// converts only that. An 'e' without exponent digits makes the whole number unrecognised. Example:
// "1.5e3 m" from 1 gives k = 5, the value 1500 and nextIndex 6.
void ModelicaStrings_scanReal(const char* string, int startIndex, int unsignedNumber,
                              int* nextIndex, double* number) {
  string = StringNotNull(string);
  *nextIndex = startIndex;
  *number = 0.0;
  if (!startIndexValid("scanReal", string, startIndex)) return;
  const int i = skipWhiteSpaceFrom(string, startIndex);
  int k = 0;
  if (at(string, i) == '+' || at(string, i) == '-') {
    if (unsignedNumber) return;
    k = 1;
  }
  k += digitsFrom(string, i + k);
  if (at(string, i + k) == '.') {
    ++k;
    k += digitsFrom(string, i + k);
  }
  if (at(string, i + k) == 'e' || at(string, i + k) == 'E') {
    ++k;
    if (at(string, i + k) == '+' || at(string, i + k) == '-') ++k;
    const int exponentDigits = digitsFrom(string, i + k);
    if (exponentDigits == 0) return;
    k += exponentDigits;
  }
  // k includes the sign, so a lone "-" gives k = 1 and passes here. The bound on k keeps the copy
  // within text.
  if (k <= 0 || k >= realTextLimit) return;

  // Converted from a copy so that strtod sees exactly the recognised text.
  char text[realTextLimit];
  memcpy(text, string + i - 1, static_cast<size_t>(k));
  text[k] = '\0';
  char* end = nullptr;
  locale_t c = clocale_get();
  errno = 0;
  const double value = c ? strtod_l(text, &end, c) : strtod(text, &end);
  // Rejects measured texts such as "-" or "." that strtod cannot convert in full.
  if (end != text + k) return;
  // Only overflow to infinity is reported; an underflowing ERANGE keeps the tiny or zero result.
  if (errno == ERANGE && isinf(value)) {
    ModelicaFormatError(realDoesNotFit, i, string);
    return;
  }
  *nextIndex = i + k;
  *number = value;
}

// Returns the text between the quotes without them. Example: "\"ab\" c" from 1 gives i = 1, end =
// 4, the result "ab" and nextIndex 5.
void ModelicaStrings_scanString(const char* string, int startIndex, int* nextIndex,
                                const char** result) {
  string = StringNotNull(string);
  *nextIndex = startIndex;
  *result = "";
  if (!startIndexValid("scanString", string, startIndex)) return;
  const int i = skipWhiteSpaceFrom(string, startIndex);
  if (at(string, i) != '"') return;
  int end = i + 1;
  while (at(string, end) != '\0' && !(at(string, end) == '"' && at(string, end - 1) != '\\')) {
    ++end;
  }
  // An unterminated quote or an empty pair leaves the outputs unchanged.
  if (at(string, end) != '"' || end - i - 1 <= 0) return;
  const char* copy = copyOf(string + i, end - i - 1);
  if (!copy) return;
  *nextIndex = end + 1;
  *result = copy;
}

// The unsigned hash bits are copied into an int, so hashes above INT_MAX come out negative.
int ModelicaStrings_hashString(const char* string) {
  string = StringNotNull(string);
  unsigned hash = 0;
  HASH_JEN(string, strlen(string), hash);
  int value;
  memcpy(&value, &hash, sizeof value);
  return value;
}

// An index outside 1..length+1 gives 0 without any report, unlike the scan functions.
int digitRunLength(const char* string, int i) {
  string = StringNotNull(string);
  if (i < 1 || i > textLength(string) + 1) return 0;
  return digitsFrom(string, i);
}

void toForwardSlashes(char* text) {
  if (!text) return;
  for (; *text; ++text) {
    if (*text == '\\') *text = '/';
  }
}

void toBackslashes(char* text) {
  if (!text) return;
  for (; *text; ++text) {
    if (*text == '/') *text = '\\';
  }
}
