#ifndef TVX_RUNTIME_MODELICA_STRINGS_H
#define TVX_RUNTIME_MODELICA_STRINGS_H

// String functions of the Modelica utility library (Modelica.Utilities.Strings).
// Indices are 1-based. Returned texts are simple strings of the calling thread
// (runtime/temporary_pools.h). Failures are runtime errors; where no evaluation
// takes the error, a function returns "" or its "not recognised" answer.
//
// The scan functions return the index behind what they recognised and its
// value; when nothing is recognised they return startIndex and 0 (or ""). A
// start index outside 1..length(string)+1 is a wrong call, and a number that
// does not fit an Integer (or overflows a Real) is reported, not clamped.

// string[startIndex..endIndex]; endIndex -999 means startIndex.
const char* ModelicaStrings_substring(const char* string, int startIndex, int endIndex);
int ModelicaStrings_length(const char* string);
// 1 less, 2 equal, 3 greater; a null text on either side gives 2. Without
// caseSensitive the lower-case forms are compared.
int ModelicaStrings_compare(const char* string1, const char* string2, int caseSensitive);
// The first index at or after i whose character is no white space (or the
// index of the terminator).
int ModelicaStrings_skipWhiteSpace(const char* string, int i);

void ModelicaStrings_scanIdentifier(const char* string, int startIndex, int* nextIndex,
                                    const char** identifier);
void ModelicaStrings_scanInteger(const char* string, int startIndex, int unsignedNumber,
                                 int* nextIndex, int* integerNumber);
void ModelicaStrings_scanReal(const char* string, int startIndex, int unsignedNumber,
                              int* nextIndex, double* number);
// A text in double quotes; a quote preceded by a backslash does not end it
// (the backslash is kept); an empty quoted text is not recognised.
void ModelicaStrings_scanString(const char* string, int startIndex, int* nextIndex,
                                const char** result);

// uthash's HASH_JEN over the bytes of the string, as a signed 32-bit Integer.
int ModelicaStrings_hashString(const char* string);

// Number of consecutive decimal digits from index i (1-based) on.
int digitRunLength(const char* string, int i);
// In place: every backslash to '/', or every '/' to a backslash.
void toForwardSlashes(char* text);
void toBackslashes(char* text);

#endif
