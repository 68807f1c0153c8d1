#ifndef TVX_RUNTIME_GUARDED_MATH_H
#define TVX_RUNTIME_GUARDED_MATH_H

// Guarded arithmetic of generated code and compiled functions. An operand
// outside the operation's domain is a runtime error naming the operation, the
// source text of each operand and the operand values; it leaves the
// evaluation. Where no evaluation takes the error, the operation returns 1.0.

// "\nModel error - division by zero: (%.400s) / (%.400s) = (%g) / (%g)\n"
double diverr(const char* numeratorText, double numerator, const char* denominatorText,
              double denominator);
// diverr with the numerator "1.0".
double inverr(const char* text, double value);
// "\nModel error - %s (%.400s) = %s (%g)\n" (function, argument text, function, value)
double domainerr(const char* argumentText, double value, const char* function);
// "\nModel error - power: (%.400s) ^ (%.400s) = (%g) ^ (%g)\n"
double powerr(const char* baseText, double base, const char* exponentText, double exponent);

// a / b; refused for b == 0 exactly (a NaN denominator divides).
double divGuarded(double a, const char* aText, double b, const char* bText);
double invGuarded(double x, const char* text);
// Natural logarithm; refused for x <= 0.
double logGuarded(double x, const char* text);
// pow(a, b); refused for a == 0 with b <= 0, and for a < 0 with a
// non-integral (or NaN) b.
double powGuarded(double a, const char* aText, double b, const char* bText);
double powInt(double x, int n);
// exp(x), with arguments at or above expArgumentLimit taken as the limit.
double expGuarded(double x);

const double expArgumentLimit = 690.8;

// a when a < b, else b (so b when either is NaN).
double scalarMin(double a, double b);
// a when a > b, else b.
double scalarMax(double a, double b);

// Integer to enumeration: value must lie in 1..maxEnumValue (an assertion
// with the given message otherwise).
int integerToEnumeration(int value, int maxEnumValue, const char* message);

#endif
