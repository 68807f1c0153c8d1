#ifndef TVX_RUNTIME_MODELICA_UTILITIES_H
#define TVX_RUNTIME_MODELICA_UTILITIES_H

// The Modelica utility interface for external functions. Formatted texts are
// cut at 3999 characters. Messages and warnings are collected in front of the
// instance's next message; errors are runtime errors (runtime/errors.h).
// Strings live in the calling thread's simple-string pool until its mark is
// restored below them.

#include <stdarg.h>
#include <stddef.h>

void ModelicaMessage(const char* text);
void ModelicaFormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatMessage(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void ModelicaError(const char* text);
void ModelicaFormatError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatError(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void ModelicaWarning(const char* text);
void ModelicaFormatWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatWarning(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// len characters and a terminator; exhaustion is the error "Room to allocate
// string" (null when no evaluation is armed to take it).
char* ModelicaAllocateString(size_t len);
// As ModelicaAllocateString, but null instead of an error when it does not fit.
char* ModelicaAllocateStringWithErrorReturn(size_t len);
char* ModelicaDuplicateString(const char* text);
char* ModelicaDuplicateStringWithErrorReturn(const char* text);
const char* StringNotNull(const char* text);

#endif
