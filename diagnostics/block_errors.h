#ifndef TVX_DIAGNOSTICS_BLOCK_ERRORS_H
#define TVX_DIAGNOSTICS_BLOCK_ERRORS_H

// Numbered errors of generated blocks (DSblock errors), written with
// logMessage (runtime/log_output.h) as messages of type *type (1 warning, 2
// error, 0 or above 2 plain text).

// Numbers 1001 to 1053 select texts 1 to 53, whose "%d" values come from
// integers and "%e" values from reals; any other number selects text 0, whose
// one "%d" is the number itself. "%s" takes the texts of text (see
// dserruFormat). A null type means type 0.
void dserru_(const int* type, const int* number, const double* reals, const int* integers,
             const char* text, int textLength);

// Composes format (at most 1999 characters) and writes it: "%d" takes the next
// integer, "%e" the next real, "%s" the next text: with a positive textLength
// the next textLength characters of text without trailing white space (a NUL
// at the end is dropped and ends the trimming; the first character stays),
// after which text moves on by textLength; with textLength 0 the NUL-terminated
// text, after which text moves past it. A negative textLength gives empty texts.
// A conversion whose argument array is null is copied unchanged, as is a '%'
// before any other character.
void dserruFormat(int type, const char* name, const char* format, const double* reals,
                  const int* integers, const char* text, int textLength);

// Text index of the table (0 to 53).
const char* dserruText(int index);

#endif
