// Unpacking: copying the values of an attached image back into the map's
// variables, and measuring parts of an image. Every read is bounded by the
// image end, even after the image passed the validity check.

#include <limits.h>

#include "formats/tpl/tpl_internal.h"

enum { TPL_UNPACK_OK = 0, TPL_UNPACK_SHORT = -1, TPL_UNPACK_NOMEM = -2 };

size_t tpl_data_offset(tpl_node *r)
{
    return r->serialisedSize;
}

static int tpl_skip_items(tpl_node *first, tpl_cursor *c);

// Moves past one item (one structure's worth for a repeated field).
static int tpl_skip_item(tpl_node *n, tpl_cursor *c)
{
    if (tpl_is_scalar(n->type)) {
        return tpl_cursor_take(c, (size_t)tpl_types[n->type].sz * (size_t)n->count, NULL) ? 0 : -1;
    }
    switch (n->type) {
    case TPL_TYPE_STR:
        for (int j = 0; j < n->count; j++) {
            uint32_t len;
            if (!tpl_cursor_u32(c, &len) || !tpl_cursor_take(c, tpl_text_len(len, c->flags), NULL)) return -1;
        }
        return 0;
    case TPL_TYPE_BIN: {
        uint32_t len;
        return tpl_cursor_u32(c, &len) && tpl_cursor_take(c, len, NULL) ? 0 : -1;
    }
    case TPL_TYPE_ARY:
        return tpl_serlen(n, c);
    default:
        tpl_hook.fatal("unsupported format character\n");
        return -1;
    }
}

static int tpl_skip_items(tpl_node *first, tpl_cursor *c)
{
    int iter = 0;
    for (tpl_node *n = first; n; tpl_next_item(&n, &iter)) {
        if (tpl_skip_item(n, c) < 0) return -1;
    }
    return 0;
}

// Moves the cursor past the root's data or past one array (its count and
// elements). -1 when the image ends first.
int tpl_serlen(tpl_node *n, tpl_cursor *c)
{
    if (n->type == TPL_TYPE_ROOT) return tpl_skip_items(n->children, c);
    if (n->type != TPL_TYPE_ARY) {
        tpl_hook.fatal("internal error in tpl_serlen\n");
        return -1;
    }
    uint32_t count;
    // Counts past INT_MAX would read back as failures from tpl_unpack.
    if (!tpl_cursor_u32(c, &count) || count > INT_MAX) return -1;
    // Every element takes at least one byte, so this ends within the image.
    for (uint32_t k = 0; k < count; k++) {
        if (tpl_skip_items(n->children, c) < 0) return -1;
    }
    return 0;
}

// Records an array's count and the position of its first element, and moves
// the cursor past the whole array.
static int tpl_take_array(tpl_node *n, tpl_cursor *c)
{
    tpl_cursor after = *c;
    uint32_t count;
    if (tpl_serlen(n, &after) < 0 || !tpl_cursor_u32(c, &count)) return -1;
    tpl_atyp *at = (tpl_atyp *)n->data;
    at->num = count;
    at->cur = c->pos;
    *c = after;
    return 0;
}

static bool tpl_data_cursor(tpl_node *r, tpl_cursor *c)
{
    tpl_root_data *rd = tpl_root(r);
    const char *text = (const char *)rd->mmap.text;
    size_t off = tpl_data_offset(r);
    if (!text || off > rd->mmap.text_sz) return false;
    c->pos = text + off;
    c->end = text + rd->mmap.text_sz;
    c->flags = rd->flags;
    return true;
}

int tpl_unpackA0(tpl_node *r)
{
    tpl_cursor c;
    if (!tpl_data_cursor(r, &c)) return -1;
    int iter = 0;
    for (tpl_node *n = r->children; n; tpl_next_item(&n, &iter)) {
        int rc = n->type == TPL_TYPE_ARY ? tpl_take_array(n, &c) : tpl_skip_item(n, &c);
        if (rc < 0) return -1;
    }
    return 0;
}

static int tpl_unpack_items(tpl_node *first, tpl_cursor *c)
{
    int iter = 0;
    for (tpl_node *n = first; n; tpl_next_item(&n, &iter)) {
        char *dst = tpl_field_address(n, iter);
        if (tpl_is_scalar(n->type)) {
            size_t sz = (size_t)tpl_types[n->type].sz;
            const char *p;
            if (!tpl_cursor_take(c, sz * (size_t)n->count, &p)) return TPL_UNPACK_SHORT;
            memcpy(dst, p, sz * (size_t)n->count);
            if (c->flags & TPL_SWAPBYTES) {
                for (int k = 0; k < n->count; k++) tpl_reverse_bytes(dst + (size_t)k * sz, sz);
            }
            continue;
        }
        switch (n->type) {
        case TPL_TYPE_STR:
            for (int j = 0; j < n->count; j++) {
                uint32_t len;
                if (!tpl_cursor_u32(c, &len)) return TPL_UNPACK_SHORT;
                // Old images store the plain text length; 0 there is "".
                uint64_t full = (c->flags & TPL_SHORTSTRINGS) ? (uint64_t)len + 1 : len;
                char *s = NULL;
                if (full) {
                    const char *p;
                    if (!tpl_cursor_take(c, (size_t)(full - 1), &p)) return TPL_UNPACK_SHORT;
                    if (!(s = (char *)tpl_alloc((size_t)full))) return TPL_UNPACK_NOMEM;
                    memcpy(s, p, (size_t)(full - 1));
                    s[full - 1] = '\0';
                }
                tpl_set_ptr(dst + (size_t)j * sizeof(char *), s);
            }
            break;
        case TPL_TYPE_BIN: {
            uint32_t len;
            const char *p;
            if (!tpl_cursor_u32(c, &len) || !tpl_cursor_take(c, len, &p)) return TPL_UNPACK_SHORT;
            void *copy = NULL;
            if (len) {
                if (!(copy = tpl_alloc(len))) return TPL_UNPACK_NOMEM;
                memcpy(copy, p, len);
            }
            tpl_bin *b = (tpl_bin *)n->address;
            b->addr = copy;
            b->sz = len;
            break;
        }
        case TPL_TYPE_ARY:
            // Its elements come with later calls for its own index.
            if (tpl_take_array(n, c) < 0) return TPL_UNPACK_SHORT;
            break;
        default:
            tpl_hook.fatal("unsupported format character\n");
            return TPL_UNPACK_SHORT;
        }
    }
    return TPL_UNPACK_OK;
}

extern "C" int tpl_unpack(tpl_node *r, int i)
{
    // Packed values reach the variables through an image of their own.
    if (r && r->type == TPL_TYPE_ROOT && (tpl_root(r)->flags & TPL_PACKED)) {
        void *img = NULL;
        size_t sz = 0;
        if (tpl_dump(r, TPL_MEMORY, &img, &sz) != 0) return -1;
        if (tpl_load(r, TPL_MEMORY | TPL_FREEIMAGE, img, sz) != 0) {
            tpl_release(img);
            return -1;
        }
    }

    tpl_node *n = tpl_find_i(r, i);
    if (!n) {
        tpl_hook.oops("invalid index %d to tpl_unpack\n", i);
        return -1;
    }

    int rv = 1;
    tpl_cursor c;
    if (n->type == TPL_TYPE_ARY) {
        tpl_atyp *at = (tpl_atyp *)n->data;
        if (at->num == 0) return 0;
        if (!at->cur) {
            tpl_hook.fatal("must unpack parent of node before node itself\n");
            return -1;
        }
        if (!tpl_data_cursor(r, &c)) return -1;
        rv = (int)at->num;
        at->num--;
        c.pos = at->cur;
    } else if (!(tpl_root(r)->flags & TPL_LOADED) || !tpl_data_cursor(r, &c)) {
        tpl_hook.oops("tpl_unpack: nothing packed or loaded\n");
        return -1;
    }

    int rc = tpl_unpack_items(n->children, &c);
    if (rc == TPL_UNPACK_SHORT) tpl_hook.oops("internal error in unpack\n");
    if (rc != TPL_UNPACK_OK) return -1;
    if (n->type == TPL_TYPE_ARY) ((tpl_atyp *)n->data)->cur = c.pos;
    return rv;
}
