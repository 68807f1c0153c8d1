#ifndef TVX_RUNTIME_BOUNDED_FORMAT_H
#define TVX_RUNTIME_BOUNDED_FORMAT_H

// printf-style formatting into a fixed buffer: the text is cut to size - 1
// characters and always terminated (also after a formatting failure). Returns
// what vsnprintf returns: the untruncated length, or a negative value on failure.

#include <stdarg.h>
#include <stddef.h>

int tvxFormat(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int tvxVFormat(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

#endif
