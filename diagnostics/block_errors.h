#ifndef TVX_DIAGNOSTICS_BLOCK_ERRORS_H
#define TVX_DIAGNOSTICS_BLOCK_ERRORS_H

// Numbered errors of generated blocks (DSblock errors).

// Writes DSblock error *number with its arguments as a message of type *type
// (1 warning, 2 error, any other plain text). Until the numbered texts are
// in place, the message names the number and carries the text argument:
// textLength characters of text without trailing blanks, or the whole
// NUL-terminated text when textLength is 0 or less.
void dserru_(int* type, int* number, double* reals, int* integers, const char* text,
             int textLength);

#endif
