// Dumping: writing what a map packed as one image, to memory, a caller's
// buffer, a file or a descriptor, or only telling its size.

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/tpl/tpl_internal.h"

// Images carry 32-bit lengths.
static const uint64_t TPL_MAX_IMAGE_LEN = UINT32_MAX;

// Each scalar adds its type size times count. Each string adds a 4-byte length plus its
// characters, with no terminator, and a null string adds 4 alone. An array adds 4 for its element
// count plus the serialisedSize gathered while packing, and a bin adds 4 plus its sz. iter,
// advanced by tpl_next_item, picks which group of count string slots is read.
static uint64_t tpl_items_osz(tpl_node *first)
{
    uint64_t len = 0;
    int iter = 0;
    for (tpl_node *n = first; n; tpl_next_item(&n, &iter)) {
        if (tpl_is_scalar(n->type)) {
            len += (uint64_t)tpl_types[n->type].sz * (uint64_t)n->count;
            continue;
        }
        switch (n->type) {
        case TPL_TYPE_STR: {
            char **slots = (char **)n->data + (size_t)iter * (size_t)n->count;
            for (int j = 0; j < n->count; j++) len += 4 + (slots[j] ? strlen(slots[j]) : 0);
            break;
        }
        case TPL_TYPE_ARY:
            len += 4 + n->serialisedSize;
            break;
        case TPL_TYPE_BIN:
            len += 4 + (n->data ? ((tpl_bin *)n->data)->sz : 0);
            break;
        default:
            tpl_hook.fatal("unsupported format character\n");
            return 0;
        }
    }
    return len;
}

// The image size is the root's serialisedSize plus its item list. A non-root node is reported as
// fatal and yields 0.
uint64_t tpl_ser_osz(tpl_node *r)
{
    if (r->type != TPL_TYPE_ROOT) {
        tpl_hook.fatal("internal error: tpl_ser_osz on non-root node\n");
        return 0;
    }
    return r->serialisedSize + tpl_items_osz(r->children);
}

struct tpl_writer {
    char *pos;
    char *end;
};

// Copies only when all n bytes fit before end; otherwise pos stays where it was and the caller
// stops.
static bool tpl_put(tpl_writer *w, const void *src, size_t n)
{
    if ((size_t)(w->end - w->pos) < n) return false;
    w->pos = tpl_cpv(w->pos, src, n);
    return true;
}

static bool tpl_put_u32(tpl_writer *w, uint32_t v)
{
    return tpl_put(w, &v, 4);
}

// The length word stores the length plus one, so 0 marks a null string: "" writes 1 and no bytes,
// "abc" writes 4 then three bytes. This matches the 4 + strlen that tpl_items_osz counts.
static bool tpl_put_string(tpl_writer *w, const char *s)
{
    if (!s) return tpl_put_u32(w, 0);
    size_t len = strlen(s);
    return tpl_put_u32(w, (uint32_t)(len + 1)) && tpl_put(w, s, len);
}

// Writes a sibling list; `elem` is null for the root's own storage, else the
// bytes of one array element.
static bool tpl_dump_items(tpl_node *first, const char *elem, tpl_writer *w)
{
    int iter = 0;
    for (tpl_node *n = first; n; tpl_next_item(&n, &iter)) {
        const char *slot = elem ? elem + tpl_elem_offset(n) : NULL;
        if (tpl_is_scalar(n->type)) {
            size_t bytes = (size_t)tpl_types[n->type].sz * (size_t)n->count;
            // Inside an array element the scalars come from the element's slot; at root level they
            // come from the node's own storage. Either way iter * bytes selects the current group.
            const char *src = (elem ? slot : (const char *)n->data) + (size_t)iter * bytes;
            if (!tpl_put(w, src, bytes)) return false;
            continue;
        }
        switch (n->type) {
        case TPL_TYPE_STR: {
            size_t step = (size_t)n->count * sizeof(char *);
            const char *slots = (elem ? slot : (const char *)n->data) + (size_t)iter * step;
            for (int j = 0; j < n->count; j++) {
                if (!tpl_put_string(w, (const char *)tpl_get_ptr(slots + (size_t)j * sizeof(char *)))) return false;
            }
            break;
        }
        case TPL_TYPE_ARY: {
            // In an element the slot holds a pointer to the nested array. At root level n->data is
            // the array itself.
            const tpl_atyp *at = elem ? (const tpl_atyp *)tpl_get_ptr(slot) : (const tpl_atyp *)n->data;
            // The element count comes first; then each backbone entry's element bytes, which
            // follow the entry header (bb + 1), are written recursively with the child items. A
            // null array writes count 0 and nothing more.
            if (!tpl_put_u32(w, at ? at->num : 0)) return false;
            for (const tpl_backbone *bb = at ? at->bb : NULL; bb; bb = bb->next) {
                if (!tpl_dump_items(n->children, (const char *)(bb + 1), w)) return false;
            }
            break;
        }
        case TPL_TYPE_BIN: {
            const tpl_bin *b = elem ? (const tpl_bin *)tpl_get_ptr(slot) : (const tpl_bin *)n->data;
            if (!b) {
                if (!tpl_put_u32(w, 0)) return false;
            } else if (!tpl_put_u32(w, b->sz) || !tpl_put(w, b->addr, b->sz)) {
                return false;
            }
            break;
        }
        default:
            tpl_hook.fatal("unsupported format character\n");
            return false;
        }
    }
    return true;
}

// The header is "tpl", one flag byte (big-endian host; NULLSTRINGS when the format has 's'), sz as
// a 32-bit total length, the format with its terminator, and then each fixed length as 32 bits.
// The items must end exactly at addr + sz, so a size that differs from what is written returns -1.
int tpl_dump_to_mem(tpl_node *r, void *addr, size_t sz)
{
    tpl_root_data *rd = tpl_root(r);
    tpl_writer w = {(char *)addr, (char *)addr + sz};
    unsigned char flags = 0;
    if (tpl_host_big_endian()) flags |= TPL_FL_BIGENDIAN;
    if (strchr(rd->fmt, 's')) flags |= TPL_FL_NULLSTRINGS;
    bool ok = tpl_put(&w, "tpl", 3) && tpl_put(&w, &flags, 1) && tpl_put_u32(&w, (uint32_t)sz) &&
              tpl_put(&w, rd->fmt, strlen(rd->fmt) + 1);
    for (int k = 0; ok && k < rd->num_fxlens; k++) ok = tpl_put_u32(&w, (uint32_t)rd->fxlens[k]);
    ok = ok && tpl_dump_items(r->children, NULL, &w) && w.pos == w.end;
    return ok ? 0 : -1;
}

// Writes all of buf to fd; on failure a regular file is cut back to where
// it was.
static int tpl_dump_to_fd(int fd, const char *buf, size_t len)
{
    // Partial writes are continued and EINTR is retried. EAGAIN waits without timeout for the
    // descriptor to become writable. On any other error a regular file is shortened by the bytes
    // written so far: a size of 1000 after 200 written keeps 800, never below 0.
    size_t done = 0;
    while (done < len) {
        ssize_t rc = write(fd, buf + done, len - done);
        if (rc >= 0) {
            done += (size_t)rc;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, -1);
            continue;
        }
        int err = errno;
        tpl_hook.oops("error writing to fd %d: %s\n", fd, strerror(err));
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            off_t keep = st.st_size - (off_t)done;
            if (ftruncate(fd, keep < 0 ? 0 : keep) != 0) tpl_hook.oops("can't rewind: %s\n", strerror(errno));
        }
        return -1;
    }
    return 0;
}

// A null or non-root map is fatal, and a loaded map cannot be dumped. The size is computed once
// for every mode, and the first matching mode wins in this order: named file, descriptor, caller's
// buffer, allocated memory, size only.
extern "C" int tpl_dump(tpl_node *r, int mode, ...)
{
    if (!r || r->type != TPL_TYPE_ROOT) {
        tpl_hook.fatal("internal error: tpl_ser_osz on non-root node\n");
        return -1;
    }
    tpl_root_data *rd = tpl_root(r);
    if (rd->flags & TPL_LOADED) {
        tpl_hook.oops("error: tpl_dump called for a loaded tpl\n");
        return -1;
    }
    uint64_t len64 = tpl_ser_osz(r);
    if (len64 > TPL_MAX_IMAGE_LEN) {
        tpl_hook.oops("tpl_dump: image too large, %llu bytes\n", (unsigned long long)len64);
        return -1;
    }
    size_t len = (size_t)len64;

    va_list ap;
    va_start(ap, mode);
    int rc = 0;
    if (mode & TPL_NAMEDFILE) {
        const char *path = va_arg(ap, const char *);
        void *text;
        // The image is written straight into the mapped file. msync and munmap failures are
        // reported but leave rc unchanged.
        int fd = tpl_mmap_output_file(path, len, &text);
        if (fd < 0) {
            rc = -1;
        } else {
            rc = tpl_dump_to_mem(r, text, len);
            if (msync(text, len, MS_SYNC) != 0) tpl_hook.oops("msync failed on fd %d: %s\n", fd, strerror(errno));
            if (munmap(text, len) != 0) tpl_hook.oops("munmap failed on fd %d: %s\n", fd, strerror(errno));
            close(fd);
        }
    } else if (mode & TPL_DESCRIPTOR) {
        int fd = va_arg(ap, int);
        // The image is built in a temporary buffer, written to the descriptor only if it was
        // built, and then freed.
        char *buf = (char *)tpl_alloc(len);
        if (!buf) {
            rc = -1;
        } else {
            rc = tpl_dump_to_mem(r, buf, len);
            if (rc == 0) rc = tpl_dump_to_fd(fd, buf, len);
            tpl_release(buf);
        }
    } else if ((mode & TPL_MEMORY) && (mode & TPL_USERBUF)) {
        void *buf = va_arg(ap, void *);
        size_t bufsz = va_arg(ap, size_t);
        // A buffer smaller than the image fails with nothing written; a larger one receives only
        // len bytes.
        if (bufsz < len) {
            tpl_hook.oops("tpl_dump: buffer too small, need %d bytes\n", (int)len);
            rc = -1;
        } else {
            rc = tpl_dump_to_mem(r, buf, len);
        }
    } else if (mode & TPL_MEMORY) {
        void **addr = va_arg(ap, void **);
        size_t *sz = va_arg(ap, size_t *);
        // On success the caller owns the buffer from tpl_alloc. On failure it is freed, and *addr
        // and *sz are left untouched.
        void *buf = tpl_alloc(len);
        if (!buf) {
            rc = -1;
        } else if ((rc = tpl_dump_to_mem(r, buf, len)) != 0) {
            tpl_release(buf);
        } else {
            *addr = buf;
            *sz = len;
        }
    } else if (mode & TPL_SIZEONLY) {
        // Only the size is reported; nothing is written.
        size_t *sz = va_arg(ap, size_t *);
        *sz = len;
    } else {
        tpl_hook.oops("unsupported tpl_dump mode %d\n", mode);
        rc = -1;
    }
    va_end(ap);
    return rc;
}
