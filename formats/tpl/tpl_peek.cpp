// Peeking: the format string, the fixed lengths or the first values of an
// image, read without a map.

#include <stdarg.h>

#include "formats/tpl/tpl_internal.h"

// These are the results of tpl_peek_data: SHORT when the image ends before a value, NOMEM when a
// string copy cannot be allocated.
enum { TPL_PEEK_OK = 0, TPL_PEEK_SHORT = -1, TPL_PEEK_NOMEM = -2 };

// Stores the values named by dfmt from the start of the data into the
// pointers that follow in ap.
static int tpl_peek_data(tpl_cursor *c, const char *dfmt, va_list *ap)
{
    // Each character of dfmt consumes the next pointer from ap. ap is passed by address, so the
    // caller's list advances too.
    for (const char *f = dfmt; *f; f++) {
        void *dst = va_arg(*ap, void *);
        if (*f == 's') {
            uint32_t len;
            if (!tpl_cursor_u32(c, &len)) return TPL_PEEK_SHORT;
            char *s = NULL;
            // Old images store the plain text length; 0 there is "".
            if (len || (c->flags & TPL_SHORTSTRINGS)) {
                // Without TPL_SHORTSTRINGS the stored length counts a terminator, so 4 means 3
                // text bytes, and 0 leaves a null pointer.
                size_t text = tpl_text_len(len, c->flags);
                const char *p;
                if (!tpl_cursor_take(c, text, &p)) return TPL_PEEK_SHORT;
                if (!(s = (char *)tpl_alloc(text + 1))) return TPL_PEEK_NOMEM;
                memcpy(s, p, text);
                s[text] = '\0';
            }
            tpl_set_ptr(dst, s);
        } else {
            // Scalars are copied as stored, then reversed when the image's byte order differs from
            // the host's.
            size_t sz = (size_t)tpl_size_for(*f);
            const char *p;
            if (!tpl_cursor_take(c, sz, &p)) return TPL_PEEK_SHORT;
            memcpy(dst, p, sz);
            if (c->flags & TPL_SWAPBYTES) tpl_reverse_bytes(dst, sz);
        }
    }
    return TPL_PEEK_OK;
}

extern "C" char *tpl_peek(int mode, ...)
{
    if ((mode & TPL_FXLENS) && (mode & TPL_DATAPEEK)) {
        tpl_hook.oops("TPL_FXLENS and TPL_DATAPEEK mutually exclusive\n");
        return NULL;
    }

    va_list ap;
    va_start(ap, mode);
    tpl_mmap_rec mr = {-1, NULL, 0};
    const char *d;
    size_t sz;
    // Arguments come in this order: the source (a path, or a buffer then its size), then dfmt or
    // the two length outputs, then the data destinations. TPL_NAMEDFILE wins if both source bits
    // are set.
    if (mode & TPL_NAMEDFILE) {
        const char *path = va_arg(ap, const char *);
        if (tpl_mmap_file(path, &mr) != 0) {
            tpl_hook.oops("tpl_peek failed for file %s\n", path);
            va_end(ap);
            return NULL;
        }
        d = (const char *)mr.text;
        sz = mr.text_sz;
    } else if (mode & TPL_MEMORY) {
        d = va_arg(ap, const char *);
        sz = va_arg(ap, size_t);
    } else {
        tpl_hook.oops("unsupported tpl_peek mode %d\n", mode);
        va_end(ap);
        return NULL;
    }

    const char *dfmt = NULL;
    uint32_t *num_fxlens = NULL;
    uint32_t **fxlens = NULL;
    if (mode & TPL_DATAPEEK) dfmt = va_arg(ap, const char *);
    // The length outputs are cleared at once, so any later failure leaves a count of 0 and a null
    // array.
    if (mode & TPL_FXLENS) {
        num_fxlens = va_arg(ap, uint32_t *);
        fxlens = va_arg(ap, uint32_t **);
        *num_fxlens = 0;
        *fxlens = NULL;
    }

    char *result = NULL;
    // Each failed check breaks to the single exit below, which ends ap and unmaps a named file.
    do {
        // An image starts with the magic, a flags byte and a 32-bit total length that must equal
        // sz exactly.
        if (!d || sz < TPL_MIN_IMAGE_LEN || memcmp(d, "tpl", 3) != 0) break;
        int flags = 0;
        if (((unsigned char)d[3] & TPL_FL_BIGENDIAN) != (tpl_host_big_endian() ? TPL_FL_BIGENDIAN : 0))
            flags |= TPL_SWAPBYTES;
        if (!((unsigned char)d[3] & TPL_FL_NULLSTRINGS)) flags |= TPL_SHORTSTRINGS;
        tpl_cursor c = {d + 4, d + sz, flags};
        uint32_t total;
        tpl_cursor_u32(&c, &total);
        if ((uint64_t)total != (uint64_t)sz) break;

        const char *fmt = c.pos;
        const char *nul = (const char *)memchr(fmt, '\0', (size_t)(c.end - fmt));
        if (!nul) break;
        // One 32-bit fixed length follows the format for each '#', so a format with two '#' is
        // followed by 8 bytes of lengths.
        size_t pounds = 0;
        for (const char *p = fmt; p < nul; p++) pounds += *p == '#';
        if (!(result = (char *)tpl_alloc((size_t)(nul - fmt) + 1))) break;
        memcpy(result, fmt, (size_t)(nul - fmt) + 1);
        c.pos = nul + 1;

        const char *fx;
        if (!tpl_cursor_take(&c, 4 * pounds, &fx)) break;  // the format alone

        if ((mode & TPL_FXLENS) && pounds) {
            // The caller owns this array. With no '#' no array is made and the outputs stay empty.
            uint32_t *arr = (uint32_t *)tpl_hook.malloc(4 * pounds);
            if (!arr) {
                tpl_hook.oops("out of memory");
                tpl_release(result);
                result = NULL;
                break;
            }
            for (size_t k = 0; k < pounds; k++) {
                memcpy(&arr[k], fx + 4 * k, 4);
                if (flags & TPL_SWAPBYTES) arr[k] = tpl_swap32(arr[k]);
            }
            *num_fxlens = (uint32_t)pounds;
            *fxlens = arr;
        }

        if (mode & TPL_DATAPEEK) {
            // Leading structure markers are skipped, so dfmt must match the first value types. For
            // an image format "S(iu)", "iu" or "i" matches but "u" does not.
            const char *f = fmt;
            while (*f == 'S' || *f == '(' || *f == ')') f++;
            size_t dlen = strlen(dfmt);
            if (strspn(dfmt, tpl_datapeek_ok_chars) != dlen) {
                tpl_hook.oops("invalid TPL_DATAPEEK format: %s\n", dfmt);
                tpl_release(result);
                result = NULL;
                break;
            }
            if (strncmp(f, dfmt, dlen) != 0) {
                tpl_hook.oops("TPL_DATAPEEK format mismatches tpl iamge\n");
                tpl_release(result);
                result = NULL;
                break;
            }
            // The cursor now stands after the fixed lengths, at the first data value.
            int rc = tpl_peek_data(&c, dfmt, &ap);
            if (rc != TPL_PEEK_OK) {
                if (rc == TPL_PEEK_SHORT) tpl_hook.oops("tpl_peek: tpl has insufficient length\n");
                tpl_release(result);
                result = NULL;
                break;
            }
        }
    } while (0);

    va_end(ap);
    // The result and any peeked strings are separate allocations, so they outlive the mapping.
    if (mode & TPL_NAMEDFILE) tpl_unmap_file(&mr);
    return result;
}
