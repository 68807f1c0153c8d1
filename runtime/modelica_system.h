#ifndef TVX_RUNTIME_MODELICA_SYSTEM_H
#define TVX_RUNTIME_MODELICA_SYSTEM_H

// System functions of the Modelica utility library (Modelica.Utilities.System):
// environment variables, local time, the process identifier, and the resources
// directory of the template model data block.

// When the variable exists: *content := a simple-string copy of its value
// (with '/' separators when convertToSlash is 1), *exist := 1; otherwise
// *content := "", *exist := 0.
void ModelicaInternal_getenv(const char* name, int convertToSlash, const char** content,
                             int* exist);
// With convertFromSlash 1 every '/' of value becomes a backslash.
void ModelicaInternal_setenv(const char* name, const char* value, int convertFromSlash);
// Local time with milliseconds; mon 1..12, year with century.
void ModelicaInternal_getTime(int* ms, int* sec, int* min, int* hour, int* mday, int* mon,
                              int* year);
int ModelicaInternal_getpid();
const char* templateResourcesDirectory();

#endif
