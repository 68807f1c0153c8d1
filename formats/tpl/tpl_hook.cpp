// The process-wide hook record and the allocation helpers built on it.

#include <stdio.h>
#include <stdlib.h>

#include "formats/tpl/tpl_internal.h"

static int tpl_oops(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void tpl_fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

extern "C" {
TVX_EXPORT tpl_hook_t tpl_hook = {tpl_oops, ::malloc, ::realloc, ::free, tpl_fatal, 0};
}

static int tpl_oops(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    return 0;
}

static void tpl_fatal(const char *fmt, ...)
{
    char buf[TPL_FATAL_BUF_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    tpl_hook.oops("%s", buf);
    exit(-1);
}

// Running out of memory is reported and fails the call: the sizes asked for
// follow images, streams and counts, which must never end the process.
void *tpl_alloc(size_t n)
{
    void *p = tpl_hook.malloc(n ? n : 1);
    if (!p) tpl_hook.oops("out of memory\n");
    return p;
}

void *tpl_alloc_zero(size_t n)
{
    void *p = tpl_alloc(n);
    if (p) memset(p, 0, n ? n : 1);
    return p;
}

void tpl_release(void *p)
{
    if (p) tpl_hook.free(p);
}

char *tpl_strdup(const char *s)
{
    size_t n = strlen(s) + 1;
    char *d = (char *)tpl_alloc(n);
    if (d) memcpy(d, s, n);
    return d;
}
