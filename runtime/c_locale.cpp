/*
 * Runs number parsing, character tests, printf and scanf under the "C" locale, whatever locale the
 * process uses. clocale_get creates one locale object lazily and shares it with all threads. The
 * parsing and test functions pass it to the _l variants, while printing and scanning switch only
 * the calling thread's locale with uselocale around the call and restore it afterwards. When no
 * object can be created, the functions make the plain library call in the current locale.
 * clocale_free releases the object, and the next clocale_get makes a new one.
 */
#include "runtime/c_locale.h"

#include <ctype.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>

namespace {

// Published once created; the lock only serialises the creation, so threads
// that ask first at the same time still get one object.
std::atomic<locale_t> cLocale{static_cast<locale_t>(0)};
// Serialises creation in clocale_get with release in clocale_free.
pthread_mutex_t cLocaleCreation = PTHREAD_MUTEX_INITIALIZER;
// Counts newlocale attempts, failed ones included, so each use after a clocale_free adds one.
std::atomic<int> cLocaleCreations{0};

// Makes the "C" locale the calling thread's locale; returns what to put back
// (0: nothing was switched).
locale_t enterC() {
  locale_t c = clocale_get();
  // uselocale returns the thread's previous locale, possibly LC_GLOBAL_LOCALE, which leaveC
  // reinstates; with no C object nothing is switched and leaveC does nothing.
  return c ? uselocale(c) : static_cast<locale_t>(0);
}

void leaveC(locale_t previous) {
  if (previous) uselocale(previous);
}

// Only EOF and 0..255 may reach the ctype functions; a negative char such as -61 gets 0 from the
// tests and comes back unchanged from toupper and tolower.
bool isCharacter(int c) { return c == EOF || (c >= 0 && c <= 255); }

}  // namespace

locale_t clocale_get() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished object.
  locale_t c = cLocale.load(std::memory_order_acquire);
  if (c) return c;
  pthread_mutex_lock(&cLocaleCreation);
  // Checked again under the lock because another thread may have created the object after the
  // first load.
  c = cLocale.load(std::memory_order_relaxed);
  if (!c) {
    c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    cLocaleCreations.fetch_add(1, std::memory_order_relaxed);
    cLocale.store(c, std::memory_order_release);
  }
  pthread_mutex_unlock(&cLocaleCreation);
  return c;
}

void clocale_free() {
  pthread_mutex_lock(&cLocaleCreation);
  // Swapping in 0 makes the next clocale_get create a fresh object instead of returning the freed
  // one.
  locale_t c = cLocale.exchange(static_cast<locale_t>(0), std::memory_order_acq_rel);
  if (c) freelocale(c);
  pthread_mutex_unlock(&cLocaleCreation);
}

int clocale_creations() { return cLocaleCreations.load(std::memory_order_relaxed); }

double clocale_atof(const char* text) {
  // Null text gives 0.0, as does text with no number, which strtod reads as 0.
  if (!text) return 0.0;
  locale_t c = clocale_get();
  return c ? strtod_l(text, nullptr, c) : strtod(text, nullptr);
}

int clocale_atoi(const char* text) {
  if (!text) return 0;
  locale_t c = clocale_get();
  long v = c ? strtol_l(text, nullptr, 10, c) : strtol(text, nullptr, 10);
  // atoi leaves overflow undefined; saturate instead.
  if (v > INT_MAX) return INT_MAX;
  // Where long has 64 bits, "-3000000000" parses below INT_MIN and yields INT_MIN; text with no
  // number gives 0.
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Each generated test returns 0 for values outside EOF and 0..255; otherwise it uses the _l test
// with the C locale or the plain test in the current locale.
#define TVX_CLASS_TEST(name, test)                        \
  int name(int ch) {                                      \
    if (!isCharacter(ch)) return 0;                       \
    locale_t c = clocale_get();                           \
    return c ? test##_l(ch, c) : test(ch);                \
  }

TVX_CLASS_TEST(clocale_isalnum, isalnum)
TVX_CLASS_TEST(clocale_isalpha, isalpha)
TVX_CLASS_TEST(clocale_isdigit, isdigit)
TVX_CLASS_TEST(clocale_islower, islower)
TVX_CLASS_TEST(clocale_isupper, isupper)
TVX_CLASS_TEST(clocale_isspace, isspace)

#undef TVX_CLASS_TEST

int clocale_toupper(int ch) {
  if (!isCharacter(ch)) return ch;
  locale_t c = clocale_get();
  return c ? toupper_l(ch, c) : toupper(ch);
}

int clocale_tolower(int ch) {
  if (!isCharacter(ch)) return ch;
  locale_t c = clocale_get();
  return c ? tolower_l(ch, c) : tolower(ch);
}

int clocale_sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vsprintf has no size limit, so buffer must hold the whole output.
  locale_t previous = enterC();
  int n = vsprintf(buffer, format, args);
  leaveC(previous);
  va_end(args);
  return n;
}

int clocale_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  // A null buffer or size 0 returns 0 without writing, not the length that would be needed.
  if (!buffer || size == 0) return 0;
  if (!format) {
    buffer[0] = '\0';
    return 0;
  }
  locale_t previous = enterC();
  int n = vsnprintf(buffer, size, format, args);
  leaveC(previous);
  if (n < 0) buffer[0] = '\0';
  // The last byte is always terminated; n stays the untruncated length, e.g. 12 for a 12-character
  // text cut to 7 in an 8-byte buffer.
  buffer[size - 1] = '\0';
  return n;
}

int clocale_snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = clocale_vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int clocale_vfprintf(FILE* stream, const char* format, va_list args) {
  // A null stream or format returns -1, a negative value like a vfprintf failure.
  if (!stream || !format) return -1;
  locale_t previous = enterC();
  int n = vfprintf(stream, format, args);
  leaveC(previous);
  return n;
}

int clocale_fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = clocale_vfprintf(stream, format, args);
  va_end(args);
  return n;
}

namespace {

// The format attribute lets the compiler check the fixed formats below against their arguments.
int scanStream(FILE* stream, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int scanStream(FILE* stream, const char* format, ...) {
  if (!stream) return EOF;
  va_list args;
  va_start(args, format);
  locale_t previous = enterC();
  int n = vfscanf(stream, format, args);
  leaveC(previous);
  va_end(args);
  return n;
}

int scanText(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int scanText(const char* text, const char* format, ...) {
  if (!text) return EOF;
  va_list args;
  va_start(args, format);
  locale_t previous = enterC();
  int n = vsscanf(text, format, args);
  leaveC(previous);
  va_end(args);
  return n;
}

// The caller's format: no compile-time check possible.
int scanTextCallerFormat(const char* text, const char* format, ...) {
  if (!text || !format) return EOF;
  va_list args;
  va_start(args, format);
  locale_t previous = enterC();
  int n = vsscanf(text, format, args);
  leaveC(previous);
  va_end(args);
  return n;
}

}  // namespace

// word needs 256 bytes: 255 characters plus the terminator.
int clocale_fscanf_word(FILE* stream, char* word) { return scanStream(stream, "%255s", word); }

int clocale_fscanf_bracket(FILE* stream, char* text, char* next) {
  return scanStream(stream, "%255[^\\[]255s%1s", text, next);
}

int clocale_fscanf_double(FILE* stream, double* x) { return scanStream(stream, " %lg", x); }

int clocale_fscanf_double3(FILE* stream, double* x, double* y, double* z) {
  return scanStream(stream, " %lg %lg %lg", x, y, z);
}

int clocale_fscanf_float(FILE* stream, float* x) { return scanStream(stream, " %g", x); }

int clocale_sscanf_d(const char* text, int* i) { return scanText(text, " %d", i); }
// %i follows C prefixes: "010" gives 8 and "0x1F" gives 31, where %d gives 10 and 0.
int clocale_sscanf_i(const char* text, int* i) { return scanText(text, "%i", i); }

int clocale_sscanf_d5(const char* text, int* a, int* b, int* c, int* d, int* e) {
  return scanText(text, " %d %d %d %d %d", a, b, c, d, e);
}

int clocale_sscanf_i3slash(const char* text, int* a, int* b, int* c) {
  return scanText(text, "%i/%i/%i", a, b, c);
}

int clocale_sscanf_i2slash(const char* text, int* a, int* b) {
  return scanText(text, "%i/%i", a, b);
}

int clocale_sscanf_i2dslash(const char* text, int* a, int* b) {
  return scanText(text, "%i//%i", a, b);
}

int clocale_sscanf_g(const char* text, float* x) { return scanText(text, " %g", x); }
int clocale_sscanf_u(const char* text, unsigned* u) { return scanText(text, "%u", u); }

// path needs 1024 bytes; the result is 1 only when a quoted path follows #include.
int clocale_sscanf_include(const char* text, char* path) {
  return scanText(text, "#include \"%1023[^\"]\"", path);
}

int clocale_sscanf_gcomma(const char* text, float* x) { return scanText(text, " %g,", x); }
int clocale_sscanf_lg(const char* text, double* x) { return scanText(text, " %lg", x); }

int clocale_sscanf_relation(const char* text, char* op, char* rest) {
  // For "<= x)" op gets "<=" and rest gets "x)", since %255s also takes the parenthesis; the
  // result is 2.
  return scanText(text, " %2[<>=] %255s)", op, rest);
}

int clocale_sscanf_u2(const char* text, unsigned* u) { return scanText(text, " %u", u); }

int clocale_sscanf_i4comma(const char* text, int* a, int* b, int* c, int* d) {
  return scanText(text, "%i,%i,%i,%i,", a, b, c, d);
}

int clocale_sscanf_lgc(const char* text, double* x, char* c) {
  return scanText(text, "%lg %c", x, c);
}

int clocale_sscanf_wordn(const char* text, char* word, int* consumed) {
  // %n is not counted as an assignment, so success returns 1 and consumed holds how many
  // characters were read.
  return scanText(text, "%255s%n", word, consumed);
}

int clocale_sscanf_word(const char* text, char* word) { return scanText(text, "%255s", word); }

// Each pointer must match the type its conversion in format expects; nothing checks this at
// compile time.
int clocale_sscanf1(const char* text, const char* format, void* a) {
  return scanTextCallerFormat(text, format, a);
}

int clocale_sscanf3(const char* text, const char* format, void* a, void* b, void* c) {
  return scanTextCallerFormat(text, format, a, b, c);
}

int clocale_sscanf4(const char* text, const char* format, void* a, void* b, void* c, void* d) {
  return scanTextCallerFormat(text, format, a, b, c, d);
}

int clocale_sscanf4b(const char* text, const char* format, void* a, void* b, void* c, void* d) {
  return scanTextCallerFormat(text, format, a, b, c, d);
}

int clocale_sscanf5(const char* text, const char* format, void* a, void* b, void* c, void* d,
                    void* e) {
  return scanTextCallerFormat(text, format, a, b, c, d, e);
}
