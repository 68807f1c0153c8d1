// Jotting: map, pack, dump and free in one call.

#include <stdarg.h>

#include "formats/tpl/tpl_internal.h"

extern "C" int tpl_jot(int mode, ...)
{
    va_list ap;
    va_start(ap, mode);
    const char *path = NULL;
    void **addr = NULL;
    size_t *len = NULL;
    int fd = -1;
    // The destination alone decides the dump: other bits would make it read
    // arguments that jot never takes.
    int dump_mode;
    if (mode & TPL_NAMEDFILE) {
        path = va_arg(ap, const char *);
        dump_mode = TPL_NAMEDFILE;
    } else if (mode & TPL_MEMORY) {
        addr = va_arg(ap, void **);
        len = va_arg(ap, size_t *);
        dump_mode = TPL_MEMORY;
    } else if (mode & TPL_DESCRIPTOR) {
        fd = va_arg(ap, int);
        dump_mode = TPL_DESCRIPTOR;
    } else {
        va_end(ap);
        tpl_hook.fatal("invalid tpl_jot mode\n");
        return -1;
    }
    const char *fmt = va_arg(ap, const char *);
    tpl_node *tn = tpl_map_va(fmt, ap);
    va_end(ap);
    if (!tn) return -1;

    int rc = tpl_pack(tn, 0);
    if (rc == 0) {
        if (dump_mode == TPL_NAMEDFILE) rc = tpl_dump(tn, dump_mode, path);
        else if (dump_mode == TPL_MEMORY) rc = tpl_dump(tn, dump_mode, addr, len);
        else rc = tpl_dump(tn, dump_mode, fd);
    }
    tpl_free(tn);
    return rc;
}
