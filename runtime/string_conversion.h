#ifndef TVX_RUNTIME_STRING_CONVERSION_H
#define TVX_RUNTIME_STRING_CONVERSION_H

// String() of generated code and string concatenation. Results are new simple
// strings of the calling thread (runtime/temporary_pools.h), formatted in the
// "C" locale. Widths and precisions must be below 40 and widths not negative;
// a refusal is a runtime error (a failed assertion with an empty message),
// and where no evaluation takes the error the result is "".

#include "runtime/array_types.h"

enum { conversionLimit = 40 };  // widths and precisions must stay below it

const char* StringConcatenate(const char* a, const char* b);

// "%*.*g"
const char* RealToStringWidth(double x, int minwidth, int precision);
// "%-*.*g" when leftJustified, else "%*.*g"
const char* RealToString(double x, int leftJustified, int minwidth, int precision);
// String(x): six significant digits.
const char* RealToStringDefault(double x, int leftJustified, int minwidth);
// "%-*d" or "%*d"
const char* IntegerToString(int i, int leftJustified, int minwidth);
// "%*.*d"
const char* IntegerToStringWidth(int i, int minwidth, int precision);
// "true" or "false", padded like "%-*s" or "%*s"
const char* BooleanToString(int b, int leftJustified, int minwidth);
// names[x] (1-based) of a vector of names, padded like "%-*s" or "%*s".
const char* EnumerationToString(int x, int leftJustified, int minwidth, StringArray names);
// String(x, format = f): "%" f, where f is one numeric conversion: flags
// "-+ #0", a width, a precision and one of e E f g G d i (d and i print x
// rounded to the nearest integer). The result must fit 99 characters.
const char* RealToStringFormat(double x, const char* format);

#endif
