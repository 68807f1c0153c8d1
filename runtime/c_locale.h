#ifndef TVX_RUNTIME_C_LOCALE_H
#define TVX_RUNTIME_C_LOCALE_H

// Number formatting and scanning in the "C" locale, whatever locale the
// importing process has set: the decimal separator is always '.'.
//
// The locale object is process-wide, created on first use (once, also when
// several threads ask for it first at the same time) and freed at library
// unload. Should it ever fail to be created, the wrappers work in the calling
// thread's current locale.
//
// Text results of the scanners are bounded: a word or bracket result needs
// 256 bytes (255 characters), an include path 1024 bytes.

#include <locale.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

enum {
  clocaleWordSize = 256,    // result buffer of a "%255s"-style scan
  clocaleIncludeSize = 1024  // result buffer of clocale_sscanf_include
};

locale_t clocale_get();
// Frees the object; the next use creates it again.
void clocale_free();
// How often the object was created since load (diagnostics).
int clocale_creations();

double clocale_atof(const char* text);
// atoi, saturated to the int range.
int clocale_atoi(const char* text);

// Character classes and case of one character (an unsigned char value or EOF;
// other values are no letter, digit or space and map to themselves).
int clocale_isalnum(int c);
int clocale_isalpha(int c);
int clocale_isdigit(int c);
int clocale_islower(int c);
int clocale_isupper(int c);
int clocale_isspace(int c);
int clocale_toupper(int c);
int clocale_tolower(int c);

// sprintf: unbounded, only for formats whose precisions bound the text to the
// buffer; everything else uses clocale_snprintf.
int clocale_sprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// At most size - 1 characters, always terminated. Returns the untruncated
// length, or a negative value on failure (the buffer then holds "").
int clocale_snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int clocale_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int clocale_fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int clocale_vfprintf(FILE* stream, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// fscanf with fixed formats; each returns fscanf's count.
int clocale_fscanf_word(FILE* stream, char* word);                      // "%255s"
int clocale_fscanf_bracket(FILE* stream, char* text, char* next);       // up to '[' or '\\', then "%1s"
int clocale_fscanf_double(FILE* stream, double* x);                     // " %lg"
int clocale_fscanf_double3(FILE* stream, double* x, double* y, double* z);
int clocale_fscanf_float(FILE* stream, float* x);                       // " %g"

// sscanf with fixed formats; each returns sscanf's count.
int clocale_sscanf_d(const char* text, int* i);                         // " %d"
int clocale_sscanf_i(const char* text, int* i);                         // "%i"
int clocale_sscanf_d5(const char* text, int* a, int* b, int* c, int* d, int* e);
int clocale_sscanf_i3slash(const char* text, int* a, int* b, int* c);   // "%i/%i/%i"
int clocale_sscanf_i2slash(const char* text, int* a, int* b);           // "%i/%i"
int clocale_sscanf_i2dslash(const char* text, int* a, int* b);          // "%i//%i"
int clocale_sscanf_g(const char* text, float* x);                       // " %g"
int clocale_sscanf_u(const char* text, unsigned* u);                    // "%u"
int clocale_sscanf_include(const char* text, char* path);               // #include "path"
int clocale_sscanf_gcomma(const char* text, float* x);                  // " %g,"
int clocale_sscanf_lg(const char* text, double* x);                     // " %lg"
// " %[<>=] %s)": op needs 3 bytes, rest clocaleWordSize.
int clocale_sscanf_relation(const char* text, char* op, char* rest);
int clocale_sscanf_u2(const char* text, unsigned* u);                   // " %u"
int clocale_sscanf_i4comma(const char* text, int* a, int* b, int* c, int* d);  // "%i,%i,%i,%i,"
int clocale_sscanf_lgc(const char* text, double* x, char* c);           // "%lg %c"
int clocale_sscanf_wordn(const char* text, char* word, int* consumed);  // "%255s%n"
int clocale_sscanf_word(const char* text, char* word);                  // "%255s"

// sscanf with the caller's format and one, three, four or five results.
int clocale_sscanf1(const char* text, const char* format, void* a);
int clocale_sscanf3(const char* text, const char* format, void* a, void* b, void* c);
int clocale_sscanf4(const char* text, const char* format, void* a, void* b, void* c, void* d);
int clocale_sscanf4b(const char* text, const char* format, void* a, void* b, void* c, void* d);
int clocale_sscanf5(const char* text, const char* format, void* a, void* b, void* c, void* d,
                    void* e);

#endif
