/*
 * Turns reals, integers, booleans and enumeration values into simple pooled strings for model
 * code, and joins two strings. Each conversion first checks its width and precision, or its
 * model-given format text. It then formats into a 100-byte stack buffer and copies the result into
 * a new pool string. A refused check raises an assertion and answers "", as does a refused pool
 * allocation.
 */
#include "runtime/string_conversion.h"

#include <math.h>
#include <string.h>

#include "runtime/c_locale.h"
#include "runtime/errors.h"
#include "runtime/temporary_pools.h"

namespace {

enum {
  conversionBufferSize = 100,
  // Fields above this are refused, and readField stops accumulating once past it.
  formatFieldLimit = 99,  // largest width or precision a format text may give
  formatTextLimit = 32    // longest format text taken (flags may repeat)
};

const char* const widthCondition = "minwidth<40";
const char* const widthPrecisionCondition = "precision<40 && minwidth<40";
const char* const negativeWidthCondition = "minwidth>=0";
const char* const fitsCondition = "buf[99]=='\\0'";
const char* const formatCondition =
    "format is one conversion: flags, width, precision and one of e E f g G d i";
const char* const integerValueCondition = "x is finite and within the range of the d and i formats";

// A new simple string holding the first len characters of text; "" when the
// pool refused and no evaluation took the error.
const char* poolCopy(const char* text, size_t len) {
  // The terminator goes at s[len], one past the len characters asked for.
  char* s = AllocateSimpleString(len);
  if (!s) return "";
  memcpy(s, text, len);
  s[len] = '\0';
  return s;
}

const char* bufferToPool(const char* buffer, int n) {
  // A negative snprintf result yields an empty pool string; otherwise the buffer, at most 99
  // characters after truncation, is copied.
  if (n < 0) return poolCopy("", 0);
  size_t len = strlen(buffer);
  return poolCopy(buffer, len);
}

// False after raising the refusal (which only returns when nothing is armed).
bool widthsAllowed(int minwidth, int precision, bool hasPrecision) {
  if (hasPrecision) {
    // With a precision, either field reaching conversionLimit fails under the combined condition
    // text, before the sign of the width is checked.
    if (!(precision < conversionLimit && minwidth < conversionLimit)) {
      TarvexAssert(0, widthPrecisionCondition, "");
      return false;
    }
  } else if (!(minwidth < conversionLimit)) {
    TarvexAssert(0, widthCondition, "");
    return false;
  }
  if (minwidth < 0) {
    TarvexAssert(0, negativeWidthCondition, "");
    return false;
  }
  return true;
}

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at *p (saturating above the field limit).
int readField(const char** p) {
  int value = 0;
  while (isDigit(**p)) {
    // Once the value exceeds 99 further digits are skipped, so "12345" reads as 123 and no int can
    // overflow.
    if (value <= formatFieldLimit) value = value * 10 + (**p - '0');
    ++*p;
  }
  return value;
}

enum FormatCheck { formatGood, formatBad, formatTooWide };

// Checks a model-supplied format text (without its '%') and tells its
// conversion character.
FormatCheck checkNumberFormat(const char* format, char* conversion) {
  // Texts longer than 32 characters are refused outright; a leading '%' is refused too, being
  // neither flag, digit nor conversion.
  if (strlen(format) > formatTextLimit) return formatBad;
  const char* p = format;
  while (isFlag(*p)) ++p;
  int width = readField(&p);
  int precision = 0;
  if (*p == '.') {
    ++p;
    precision = readField(&p);
  }
  char c = *p;
  if (!(c == 'e' || c == 'E' || c == 'f' || c == 'g' || c == 'G' || c == 'd' || c == 'i'))
    return formatBad;
  // The conversion must be the last character: "10.3f" gives width 10, precision 3 and 'f', while
  // "10.3fx" is bad.
  if (p[1] != '\0') return formatBad;
  *conversion = c;
  // Oversized fields are told apart from a malformed text so the caller asserts the buffer
  // condition instead.
  if (width > formatFieldLimit || precision > formatFieldLimit) return formatTooWide;
  return formatGood;
}

}  // namespace

const char* StringConcatenate(const char* a, const char* b) {
  // A null operand counts as empty.
  if (!a) a = "";
  if (!b) b = "";
  size_t la = strlen(a);
  size_t lb = strlen(b);
  char* s = AllocateSimpleString(la + lb);
  if (!s) return "";
  memcpy(s, a, la);
  memcpy(s + la, b, lb);
  s[la + lb] = '\0';
  return s;
}

const char* RealToStringWidth(double x, int minwidth, int precision) {
  if (!widthsAllowed(minwidth, precision, true)) return "";
  char buffer[conversionBufferSize];
  int n = clocale_snprintf(buffer, sizeof buffer, "%*.*g", minwidth, precision, x);
  return bufferToPool(buffer, n);
}

const char* RealToString(double x, int leftJustified, int minwidth, int precision) {
  if (!widthsAllowed(minwidth, precision, true)) return "";
  char buffer[conversionBufferSize];
  int n = leftJustified
              ? clocale_snprintf(buffer, sizeof buffer, "%-*.*g", minwidth, precision, x)
              : clocale_snprintf(buffer, sizeof buffer, "%*.*g", minwidth, precision, x);
  return bufferToPool(buffer, n);
}

const char* RealToStringDefault(double x, int leftJustified, int minwidth) {
  // Precision 6 is the printf default for %g.
  return RealToString(x, leftJustified, minwidth, 6);
}

const char* IntegerToString(int i, int leftJustified, int minwidth) {
  // No precision is given, so only the width is limited and checked for sign.
  if (!widthsAllowed(minwidth, 0, false)) return "";
  char buffer[conversionBufferSize];
  int n = leftJustified ? clocale_snprintf(buffer, sizeof buffer, "%-*d", minwidth, i)
                        : clocale_snprintf(buffer, sizeof buffer, "%*d", minwidth, i);
  return bufferToPool(buffer, n);
}

const char* IntegerToStringWidth(int i, int minwidth, int precision) {
  if (!widthsAllowed(minwidth, precision, true)) return "";
  char buffer[conversionBufferSize];
  int n = clocale_snprintf(buffer, sizeof buffer, "%*.*d", minwidth, precision, i);
  return bufferToPool(buffer, n);
}

const char* BooleanToString(int b, int leftJustified, int minwidth) {
  if (!widthsAllowed(minwidth, 0, false)) return "";
  const char* text = b ? "true" : "false";
  char buffer[conversionBufferSize];
  int n = leftJustified ? clocale_snprintf(buffer, sizeof buffer, "%-*s", minwidth, text)
                        : clocale_snprintf(buffer, sizeof buffer, "%*s", minwidth, text);
  return bufferToPool(buffer, n);
}

const char* EnumerationToString(int x, int leftJustified, int minwidth, StringArray names) {
  if (!widthsAllowed(minwidth, 0, false)) return "";
  // Indices are 1-based; a wrong rank, missing dims or data, or x outside 1..dims[0] asserts.
  if (!(names.ndims == 1 && names.dims && x >= 1 && x <= names.dims[0] && names.data)) {
    TarvexAssert(0, "names.ndims==1 && x>=1 && x<=names.dims[0]", "");
    return "";
  }
  const char* name = names.data[x - 1] ? names.data[x - 1] : "";
  // Sized to the padded name, so a long name is kept whole.
  size_t len = strlen(name);
  if (len < static_cast<size_t>(minwidth)) len = static_cast<size_t>(minwidth);
  char* s = AllocateSimpleString(len);
  if (!s) return "";
  if (leftJustified)
    clocale_snprintf(s, len + 1, "%-*s", minwidth, name);
  else
    clocale_snprintf(s, len + 1, "%*s", minwidth, name);
  return s;
}

const char* RealToStringFormat(double x, const char* format) {
  char conversion = 0;
  // A null format is checked as empty, which fails for want of a conversion.
  FormatCheck check = checkNumberFormat(format ? format : "", &conversion);
  if (check == formatBad) {
    TarvexAssert(0, formatCondition, "");
    return "";
  }
  if (check == formatTooWide) {
    TarvexAssert(0, fitsCondition, "");
    return "";
  }
  // The text is checked, so it is "%" + flags, width, precision and one conversion.
  char conversionText[2 * conversionBufferSize];
  char buffer[conversionBufferSize];
  int n;
  if (conversion == 'd' || conversion == 'i') {
    double r = round(x);
    // Only values inside the long long range, about ±9.22e18, are formatted.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) {
      TarvexAssert(0, integerValueCondition, "");
      return "";
    }
    // body is the format without its conversion letter, so "08d" becomes "%08lld" and takes the
    // rounded long long.
    size_t body = strlen(format) - 1;
    clocale_snprintf(conversionText, sizeof conversionText, "%%%.*sll%c", static_cast<int>(body),
                     format, conversion);
    n = clocale_snprintf(buffer, sizeof buffer, conversionText, static_cast<long long>(r));
  } else {
    // Real conversions take the checked text unchanged behind a '%'.
    clocale_snprintf(conversionText, sizeof conversionText, "%%%s", format);
    n = clocale_snprintf(buffer, sizeof buffer, conversionText, x);
  }
  // n counts what the full text would need, so a result of 100 or more characters, such as %f of
  // 1e300, is refused rather than truncated.
  if (n < 0 || n >= conversionBufferSize) {
    TarvexAssert(0, fitsCondition, "");
    return "";
  }
  return poolCopy(buffer, static_cast<size_t>(n));
}
