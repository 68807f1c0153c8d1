/*
 * Reports two texts as equal, returning 1, only when ModelicaStrings_compare returns 2 for them;
 * any other result gives 0. The comparison runs inside a named function frame.
 */
#include "modelica/string_equality.h"

#include "modelica/function_frame.h"
#include "runtime/modelica_strings.h"

int Modelica_Utilities_Strings_isEqual(const char* string1, const char* string2,
                                       int caseSensitive) {
  FunctionFrame frame;
  functionFrameEnter(&frame, "Modelica.Utilities.Strings.isEqual", 0);
  const int equal = ModelicaStrings_compare(string1, string2, caseSensitive) == 2 ? 1 : 0;
  functionFrameLeave(&frame);
  return equal;
}
