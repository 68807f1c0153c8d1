/*
 * Guards the arithmetic of generated code. Each guarded operation tests its operands and, outside
 * the domain, calls an error builder. The builder formats the operation, the operands' source
 * texts and their values into one message for TarvexError, then yields 1.0.
 */
#include "runtime/guarded_math.h"

#include <math.h>

#include "runtime/c_locale.h"
#include "runtime/errors.h"

namespace {

enum { errorTextSize = 1000 };

}  // namespace

double diverr(const char* numeratorText, double numerator, const char* denominatorText,
              double denominator) {
  char text[errorTextSize];
  // Each source text is cut at 400 characters, so both texts together with the fixed words and the
  // two %g values stay within the 1000-byte buffer.
  clocale_snprintf(text, sizeof text,
                   "\nModel error - division by zero: (%.400s) / (%.400s) = (%g) / (%g)\n",
                   numeratorText ? numeratorText : "", denominatorText ? denominatorText : "",
                   numerator, denominator);
  TarvexError(text);
  return 1.0;
}

double inverr(const char* text, double value) { return diverr("1.0", 1, text, value); }

double domainerr(const char* argumentText, double value, const char* function) {
  if (!function) function = "";
  char text[errorTextSize];
  clocale_snprintf(text, sizeof text, "\nModel error - %s (%.400s) = %s (%g)\n", function,
                   argumentText ? argumentText : "", function, value);
  TarvexError(text);
  return 1.0;
}

double powerr(const char* baseText, double base, const char* exponentText, double exponent) {
  char text[errorTextSize];
  clocale_snprintf(text, sizeof text, "\nModel error - power: (%.400s) ^ (%.400s) = (%g) ^ (%g)\n",
                   baseText ? baseText : "", exponentText ? exponentText : "", base, exponent);
  TarvexError(text);
  return 1.0;
}

double divGuarded(double a, const char* aText, double b, const char* bText) {
  if (b == 0) return diverr(aText, a, bText, b);
  return a / b;
}

double invGuarded(double x, const char* text) {
  if (x == 0) return inverr(text, x);
  return 1 / x;
}

double logGuarded(double x, const char* text) {
  if (x <= 0) return domainerr(text, x, "Modelica.Math.log");
  return log(x);
}

double powGuarded(double a, const char* aText, double b, const char* bText) {
  // Refused: 0 ^ 0 and 0 ^ -1; (-8) ^ (1/3), since floor(1/3) differs from 1/3; and a NaN exponent
  // of a negative base, because floor(NaN) != NaN holds. (-2) ^ 3 passes and gives -8.
  if (a == 0) {
    if (b <= 0) return powerr(aText, a, bText, b);
  } else if (a < 0 && floor(b) != b) {
    return powerr(aText, a, bText, b);
  }
  return pow(a, b);
}

double powInt(double x, int n) { return pow(x, static_cast<double>(n)); }

// A NaN argument takes the cap too: only an argument below the limit is used as given.
double expGuarded(double x) { return exp(x < expArgumentLimit ? x : expArgumentLimit); }

double scalarMin(double a, double b) { return a < b ? a : b; }

double scalarMax(double a, double b) { return a > b ? a : b; }

int integerToEnumeration(int value, int maxEnumValue, const char* message) {
  // The value is returned unchanged; the assertion is given the condition's text along with the
  // message.
  TarvexAssert(value >= 1 && value <= maxEnumValue, "toConvert >= 1 && toConvert <= maxEnumValue",
               message);
  return value;
}
