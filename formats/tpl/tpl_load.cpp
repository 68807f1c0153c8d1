// Loading: checking an image against a map and attaching it for unpacking.
// An image is outside input: every length in it is compared with the bytes
// that remain, never added to a position first.

#include <stdarg.h>

#include "formats/tpl/tpl_internal.h"

// Applies the validity rules in order; the first that fails decides.
// *image_flags receives TPL_SWAPBYTES and TPL_SHORTSTRINGS as the image needs.
int tpl_sanity(tpl_node *r, int excess_ok, int *image_flags)
{
    // The image is whatever tpl_load attached to rd->mmap; the checks run from the outside in:
    // size and magic, flags byte, stored total, format text, '#' counts, then the data section.
    tpl_root_data *rd = tpl_root(r);
    const char *d = (const char *)rd->mmap.text;
    size_t len = rd->mmap.text_sz;
    *image_flags = 0;

    // Nine bytes at least keep the flags byte and the four length bytes at offset 4 inside the
    // image.
    if (!d || len < TPL_MIN_IMAGE_LEN) return TPL_ERR_NOT_VALID;
    if (memcmp(d, "tpl", 3) != 0) return TPL_ERR_NOT_VALID;
    unsigned char flags = (unsigned char)d[3];
    if (flags >= TPL_FL_LIMIT) return TPL_ERR_NOT_VALID;
    int f = 0;
    // TPL_SWAPBYTES is set when the image's big-endian bit differs from this host's: an image with
    // flags 0x1 read on a little-endian host is swapped.
    if ((flags & TPL_FL_BIGENDIAN) != (tpl_host_big_endian() ? TPL_FL_BIGENDIAN : 0)) f |= TPL_SWAPBYTES;
    if (!(flags & TPL_FL_NULLSTRINGS)) f |= TPL_SHORTSTRINGS;

    tpl_cursor c = {d + 4, d + len, f};
    uint32_t total;
    tpl_cursor_u32(&c, &total);
    // Both sides are widened to 64 bits so a large size_t cannot match by truncation: an image of
    // 4294967305 bytes never passes as one whose stored total is 9.
    if (!excess_ok && (uint64_t)total != (uint64_t)len) return TPL_ERR_NOT_VALID;

    const char *fmt = c.pos;
    // The search stops at c.end, so a format whose NUL is not inside the image is refused instead
    // of read past the end.
    const char *nul = (const char *)memchr(fmt, '\0', (size_t)(c.end - fmt));
    if (!nul) return TPL_ERR_NOT_VALID;
    for (const char *p = fmt; p < nul; p++) {
        if (!strchr(tpl_fmt_chars, *p)) return TPL_ERR_NOT_VALID;
    }
    // Characters are vetted first, so foreign bytes report TPL_ERR_NOT_VALID even where they would
    // also differ from the map's format.
    if (strcmp(fmt, rd->fmt) != 0) return TPL_ERR_FMT_MISMATCH;
    c.pos = nul + 1;

    const char *fx;
    // One 32-bit count per '#' in the map; the take checks the remaining bytes before any count is
    // read.
    if (!tpl_cursor_take(&c, 4 * (size_t)rd->num_fxlens, &fx)) return TPL_ERR_NOT_VALID;
    for (int k = 0; k < rd->num_fxlens; k++) {
        uint32_t v;
        memcpy(&v, fx + 4 * (size_t)k, 4);
        if (f & TPL_SWAPBYTES) v = tpl_swap32(v);
        if (v != (uint32_t)rd->fxlens[k]) return TPL_ERR_FLEN_MISMATCH;
    }

    // tpl_serlen walks the data section with the same cursor; a position short of c.end afterwards
    // means trailing bytes, allowed only with excess_ok.
    if (tpl_serlen(r, &c) < 0) return TPL_ERR_NOT_VALID;
    if (c.pos != c.end && !excess_ok) return TPL_ERR_NOT_VALID;
    *image_flags = f;
    return TPL_SANE;
}

// Forgets the image without releasing it; clearing flags also keeps a later tpl_release_image from
// touching it.
static void tpl_detach(tpl_root_data *rd)
{
    rd->mmap.text = NULL;
    rd->mmap.text_sz = 0;
    rd->mmap.fd = -1;
    rd->flags = 0;
}

// The source is chosen by the first bit present, in the order TPL_NAMEDFILE, TPL_MEMORY,
// TPL_DESCRIPTOR, and its arguments are read before the root is checked.
extern "C" int tpl_load(tpl_node *r, int mode, ...)
{
    const char *path = NULL;
    const void *addr = NULL;
    size_t sz = 0;
    int fd = -1;
    va_list ap;
    va_start(ap, mode);
    if (mode & TPL_NAMEDFILE) {
        path = va_arg(ap, const char *);
    } else if (mode & TPL_MEMORY) {
        addr = va_arg(ap, const void *);
        sz = va_arg(ap, size_t);
    } else if (mode & TPL_DESCRIPTOR) {
        fd = va_arg(ap, int);
    } else {
        va_end(ap);
        tpl_hook.oops("unsupported tpl_load mode %d\n", mode);
        return -1;
    }
    va_end(ap);

    if (!r || r->type != TPL_TYPE_ROOT) {
        tpl_hook.oops("error: tpl_load to non-root node\n");
        return -1;
    }
    tpl_root_data *rd = tpl_root(r);
    // Earlier packed or loaded data is dropped first; the map itself stays.
    if (rd->flags & (TPL_PACKED | TPL_LOADED)) tpl_free_keep_map(r);

    int excess = mode & TPL_ALLOWEXCESS;
    int image_flags = 0;
    if (mode & TPL_NAMEDFILE) {
        if (tpl_mmap_file(path, &rd->mmap) != 0) {
            tpl_hook.oops("tpl_load failed for file %s\n", path);
            return -1;
        }
        int rc = tpl_sanity(r, excess, &image_flags);
        if (rc != TPL_SANE) {
            if (rc == TPL_ERR_FMT_MISMATCH) tpl_hook.oops("%s: format signature mismatch\n", path);
            else if (rc == TPL_ERR_FLEN_MISMATCH) tpl_hook.oops("%s: array lengths mismatch\n", path);
            else tpl_hook.oops("%s: not a valid tpl file\n", path);
            tpl_unmap_file(&rd->mmap);
            tpl_detach(rd);
            return -1;
        }
        rd->flags = TPL_LOADED | TPL_NAMEDFILE | image_flags;
    } else if (mode & TPL_MEMORY) {
        // The root keeps the caller's pointer, not a copy of the bytes.
        rd->mmap.text = (void *)addr;
        rd->mmap.text_sz = sz;
        int rc = tpl_sanity(r, excess, &image_flags);
        if (rc != TPL_SANE) {
            if (rc == TPL_ERR_FMT_MISMATCH) tpl_hook.oops("format signature mismatch\n");
            else tpl_hook.oops("not a valid tpl file\n");
            tpl_detach(rd);
            return -1;
        }
        // TPL_FREEIMAGE from mode is kept, so tpl_release_image frees the buffer when the map lets
        // go of it.
        rd->flags = TPL_LOADED | TPL_MEMORY | (mode & TPL_FREEIMAGE) | image_flags;
    } else {
        void *img = NULL;
        size_t len = 0;
        // A descriptor is read into one whole heap image and loaded as memory with TPL_FREEIMAGE;
        // end of input (0) fails too, and a failed inner load only detaches, so the buffer is
        // released here.
        if (tpl_gather_blocking(fd, &img, &len) != 1) return -1;
        if (tpl_load(r, TPL_MEMORY | TPL_FREEIMAGE, img, len) != 0) {
            tpl_release(img);
            return -1;
        }
        return 0;
    }

    if (tpl_unpackA0(r) != 0) {
        tpl_hook.oops("internal error in unpackA0\n");
        // A failed load never releases the caller's buffer.
        if (rd->flags & TPL_NAMEDFILE) tpl_unmap_file(&rd->mmap);
        tpl_detach(rd);
        return -1;
    }
    return 0;
}
