#ifndef TVX_MODELICA_STRING_EQUALITY_H
#define TVX_MODELICA_STRING_EQUALITY_H

// "Modelica.Utilities.Strings.isEqual": 1 when the two texts are equal (the
// lower-case forms without caseSensitive; a null text on either side counts
// as equal), else 0. Frame: function_frame.h.
int Modelica_Utilities_Strings_isEqual(const char* string1, const char* string2, int caseSensitive);

#endif
