// Gathering: cutting whole images out of a byte stream (a blocking or
// non-blocking descriptor, or memory handed over piece by piece).

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <unistd.h>

#include "formats/tpl/tpl_internal.h"

// Bytes read from a non-blocking descriptor per call of read.
static const size_t TPL_GATHER_READ_SIZE = 8192;

// The image length in an 8-byte preamble, in this processor's byte order.
static uint32_t tpl_preamble_len(const char *pre)
{
    uint32_t len;
    memcpy(&len, pre + 4, 4);
    int image_big = ((unsigned char)pre[3] & TPL_FL_BIGENDIAN) != 0;
    if (image_big != tpl_host_big_endian()) len = tpl_swap32(len);
    return len;
}

// Reads exactly n bytes unless the input ends first; returns the count read,
// -1 on a read error.
static ssize_t tpl_read_full(int fd, char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t rc = read(fd, buf + done, n - done);
        if (rc > 0) {
            done += (size_t)rc;
        } else if (rc == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, -1);
        } else {
            return -1;
        }
    }
    return (ssize_t)done;
}

int tpl_gather_blocking(int fd, void **img, size_t *sz)
{
    char pre[TPL_PREAMBLE_LEN];
    ssize_t rc = tpl_read_full(fd, pre, sizeof pre);
    if (rc < 0) {
        tpl_hook.oops("tpl_gather_fd_blocking failed: %s\n", strerror(errno));
        return -1;
    }
    if (rc == 0) return 0;
    if ((size_t)rc < sizeof pre) {
        tpl_hook.oops("internal error\n");
        return -1;
    }
    uint32_t len = tpl_preamble_len(pre);
    // A length shorter than the least image cannot hold one: refuse it
    // rather than copy the preamble past the end of the buffer.
    if (memcmp(pre, "tpl", 3) != 0 || len < TPL_MIN_IMAGE_LEN) {
        tpl_hook.oops("tpl_gather_fd_blocking: non-tpl input\n");
        return -1;
    }
    if (tpl_hook.gather_limit && len > tpl_hook.gather_limit) {
        tpl_hook.oops("tpl exceeds max length %d\n", (int)tpl_hook.gather_limit);
        return -2;
    }
    char *buf = (char *)tpl_alloc(len);
    if (!buf) return -1;
    memcpy(buf, pre, sizeof pre);
    rc = tpl_read_full(fd, buf + sizeof pre, len - sizeof pre);
    if (rc < 0) {
        tpl_hook.oops("tpl_gather_fd_blocking failed: %s\n", strerror(errno));
        tpl_release(buf);
        return -1;
    }
    if ((size_t)rc < len - sizeof pre) {
        tpl_release(buf);
        return 0;
    }
    *img = buf;
    *sz = len;
    return 1;
}

static void tpl_release_partial(tpl_gather_t **gs)
{
    if (!*gs) return;
    tpl_release((*gs)->img);
    tpl_release(*gs);
    *gs = NULL;
}

static bool tpl_keep_partial(tpl_gather_t **gs, char *img, size_t len)
{
    tpl_gather_t *g = (tpl_gather_t *)tpl_alloc(sizeof(tpl_gather_t));
    if (!g) return false;
    g->img = img;
    g->len = len;
    *gs = g;
    return true;
}

// Hands every complete image in the pending bytes plus `data` to the
// callback and keeps what is left as the partial state. 1 when all was
// consumed or kept, -1 out of memory, -2 too long, -3 bad prefix, -4 aborted.
static int tpl_gather_scan(char *data, size_t n, tpl_gather_t **gs, tpl_gather_cb *cb, void *cbdata,
                           const char *abort_msg)
{
    char *work = data;
    size_t wlen = n;
    bool heap = false;
    if (*gs) {
        size_t pending = (*gs)->len;
        if (n > SIZE_MAX - pending) {
            tpl_release_partial(gs);
            tpl_hook.oops("out of memory\n");
            return -1;
        }
        char *grown = (char *)tpl_hook.realloc((*gs)->img, pending + n);
        if (!grown) {
            tpl_release_partial(gs);
            tpl_hook.oops("out of memory\n");
            return -1;
        }
        memcpy(grown + pending, data, n);
        tpl_release(*gs);
        *gs = NULL;
        work = grown;
        wlen = pending + n;
        heap = true;
    }

    size_t pos = 0;
    int result = 1;
    while (wlen - pos > TPL_PREAMBLE_LEN) {
        uint32_t len = tpl_preamble_len(work + pos);
        // A length below the least image would never move the scan on.
        if (memcmp(work + pos, "tpl", 3) != 0 || len < TPL_MIN_IMAGE_LEN) {
            tpl_hook.oops("tpl prefix invalid\n");
            result = -3;
            break;
        }
        // The limit holds per image, whether it arrives whole or in pieces.
        if (tpl_hook.gather_limit && len > tpl_hook.gather_limit) {
            tpl_hook.oops("tpl exceeds max length %d\n", (int)tpl_hook.gather_limit);
            result = -2;
            break;
        }
        if (len > wlen - pos) break;
        int rc = cb(work + pos, len, cbdata);
        pos += len;
        if (rc < 0) {
            tpl_hook.oops("%s", abort_msg);
            result = -4;
            break;
        }
    }
    if (result != 1) {
        if (heap) tpl_release(work);
        return result;
    }

    if (pos < wlen) {
        if (pos == 0 && heap) {
            if (!tpl_keep_partial(gs, work, wlen)) {
                tpl_release(work);
                return -1;
            }
            return 1;
        }
        char *rest = (char *)tpl_alloc(wlen - pos);
        if (!rest || !tpl_keep_partial(gs, rest, wlen - pos)) {
            tpl_release(rest);
            if (heap) tpl_release(work);
            return -1;
        }
        memcpy(rest, work + pos, wlen - pos);
    }
    if (heap) tpl_release(work);
    return 1;
}

static int tpl_gather_nonblocking(int fd, tpl_gather_t **gs, tpl_gather_cb *cb, void *cbdata)
{
    char buf[TPL_GATHER_READ_SIZE];
    for (;;) {
        ssize_t rc = read(fd, buf, sizeof buf);
        if (rc < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
            tpl_hook.oops("tpl_gather failed: %s\n", strerror(errno));
            tpl_release_partial(gs);
            return -1;
        }
        if (rc == 0) {
            if (*gs) {
                tpl_hook.oops("tpl_gather: partial tpl image precedes EOF\n");
                tpl_release_partial(gs);
            }
            return 0;
        }
        int r = tpl_gather_scan(buf, (size_t)rc, gs, cb, cbdata, "tpl_fd_gather aborted by app callback\n");
        if (r != 1) return r;
    }
}

extern "C" int tpl_gather(int mode, ...)
{
    va_list ap;
    va_start(ap, mode);
    int rc;
    switch (mode) {
    case TPL_GATHER_BLOCKING: {
        int fd = va_arg(ap, int);
        void **img = va_arg(ap, void **);
        size_t *sz = va_arg(ap, size_t *);
        rc = tpl_gather_blocking(fd, img, sz);
        break;
    }
    case TPL_GATHER_NONBLOCKING: {
        int fd = va_arg(ap, int);
        tpl_gather_t **gs = va_arg(ap, tpl_gather_t **);
        tpl_gather_cb *cb = va_arg(ap, tpl_gather_cb *);
        void *data = va_arg(ap, void *);
        rc = tpl_gather_nonblocking(fd, gs, cb, data);
        break;
    }
    case TPL_GATHER_MEM: {
        char *buf = va_arg(ap, char *);
        size_t len = va_arg(ap, size_t);
        tpl_gather_t **gs = va_arg(ap, tpl_gather_t **);
        tpl_gather_cb *cb = va_arg(ap, tpl_gather_cb *);
        void *data = va_arg(ap, void *);
        rc = tpl_gather_scan(buf, len, gs, cb, data, "tpl_mem_gather aborted by app callback\n");
        break;
    }
    default:
        tpl_hook.fatal("unsupported tpl_gather mode %d\n", mode);
        rc = -1;
        break;
    }
    va_end(ap);
    return rc;
}
