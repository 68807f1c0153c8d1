// Packing: taking the current values of a map's variables, for the root or
// as one new element of an array.

#include "formats/tpl/tpl_internal.h"

// Appends one zeroed element to an array node and returns its bytes.
char *tpl_extend_backbone(tpl_node *n)
{
    tpl_atyp *at = (tpl_atyp *)n->data;
    tpl_backbone *bb = (tpl_backbone *)tpl_alloc_zero(sizeof(tpl_backbone) + at->sz);
    if (!bb) return NULL;
    if (at->bbtail) at->bbtail->next = bb;
    else at->bb = bb;
    at->bbtail = bb;
    at->num++;
    return (char *)(bb + 1);
}

// Takes the last element off again (a pack that could not finish).
static void tpl_drop_last_element(tpl_node *n)
{
    tpl_atyp *at = (tpl_atyp *)n->data;
    tpl_backbone *last = at->bbtail;
    tpl_backbone *prev = NULL;
    for (tpl_backbone *b = at->bb; b && b != last; b = b->next) prev = b;
    tpl_free_elem(n, (char *)(last + 1));
    tpl_release(last);
    if (prev) prev->next = NULL;
    else at->bb = NULL;
    at->bbtail = prev;
    at->num--;
}

static tpl_bin *tpl_copy_bin(const tpl_bin *src)
{
    tpl_bin *b = (tpl_bin *)tpl_alloc_zero(sizeof(tpl_bin));
    if (!b) return NULL;
    b->sz = src->sz;
    if (src->sz) {
        b->addr = tpl_alloc(src->sz);
        if (!b->addr) {
            tpl_release(b);
            return NULL;
        }
        memcpy(b->addr, src->addr, src->sz);
    }
    return b;
}

static void tpl_free_bin_copy(tpl_bin *b)
{
    if (!b) return;
    if (b->sz) tpl_release(b->addr);
    tpl_release(b);
}

static int tpl_pack_root(tpl_node *r)
{
    int iter = 0;
    for (tpl_node *c = r->children; c; tpl_next_item(&c, &iter)) {
        if (tpl_is_scalar(c->type)) {
            size_t n = (size_t)tpl_types[c->type].sz * (size_t)c->count;
            memcpy((char *)c->data + (size_t)iter * n, tpl_field_address(c, iter), n);
        } else if (c->type == TPL_TYPE_STR) {
            char **slots = (char **)c->data + (size_t)iter * (size_t)c->count;
            const char *src = tpl_field_address(c, iter);
            for (int j = 0; j < c->count; j++) {
                const char *text = (const char *)tpl_get_ptr(src + (size_t)j * sizeof(char *));
                char *copy = NULL;
                if (text && !(copy = tpl_strdup(text))) return -1;
                tpl_release(slots[j]);
                slots[j] = copy;
            }
        } else if (c->type == TPL_TYPE_BIN) {
            tpl_bin *b = tpl_copy_bin((const tpl_bin *)c->address);
            if (!b) return -1;
            tpl_free_bin_copy((tpl_bin *)c->data);
            c->data = b;
        }
        // Arrays are packed element by element through their own index.
    }
    return 0;
}

// Fills a new element of `n`. Copies that can fail are made first; nested
// arrays are handed over only once nothing can fail any more, so a failed
// pack leaves them as they were.
static int tpl_pack_element(tpl_node *n)
{
    char *elem = tpl_extend_backbone(n);
    if (!elem) return -1;
    size_t added = 0;
    int iter = 0;
    for (tpl_node *c = n->children; c; tpl_next_item(&c, &iter)) {
        char *slot = elem + tpl_elem_offset(c);
        if (tpl_is_scalar(c->type)) {
            size_t bytes = (size_t)tpl_types[c->type].sz * (size_t)c->count;
            const char *src = tpl_field_address(c, iter);
            memcpy((char *)c->data + (size_t)iter * bytes, src, bytes);
            memcpy(slot + (size_t)iter * bytes, src, bytes);
            added += bytes;
        } else if (c->type == TPL_TYPE_STR) {
            char *slots = slot + (size_t)iter * (size_t)c->count * sizeof(char *);
            const char *src = tpl_field_address(c, iter);
            for (int j = 0; j < c->count; j++) {
                const char *text = (const char *)tpl_get_ptr(src + (size_t)j * sizeof(char *));
                char *copy = NULL;
                if (text && !(copy = tpl_strdup(text))) {
                    tpl_drop_last_element(n);
                    return -1;
                }
                tpl_set_ptr(slots + (size_t)j * sizeof(char *), copy);
                added += 4 + (copy ? strlen(copy) : 0);
            }
        } else if (c->type == TPL_TYPE_BIN) {
            tpl_bin *b = tpl_copy_bin((const tpl_bin *)c->address);
            if (!b) {
                tpl_drop_last_element(n);
                return -1;
            }
            tpl_free_bin_copy((tpl_bin *)c->data);
            c->data = NULL;
            tpl_set_ptr(slot, b);
            added += 4 + b->sz;
        }
    }

    // Each nested array gives its record to the element and starts afresh.
    // The fresh records wait in the element's slots until all are allocated.
    for (tpl_node *c = n->children; c; c = c->next) {
        if (c->type != TPL_TYPE_ARY) continue;
        tpl_atyp *fresh = (tpl_atyp *)tpl_alloc_zero(sizeof(tpl_atyp));
        if (!fresh) {
            tpl_drop_last_element(n);
            return -1;
        }
        fresh->sz = ((tpl_atyp *)c->data)->sz;
        tpl_set_ptr(elem + tpl_elem_offset(c), fresh);
    }
    for (tpl_node *c = n->children; c; c = c->next) {
        if (c->type != TPL_TYPE_ARY) continue;
        char *slot = elem + tpl_elem_offset(c);
        tpl_atyp *fresh = (tpl_atyp *)tpl_get_ptr(slot);
        tpl_set_ptr(slot, c->data);
        c->data = fresh;
        added += 4 + c->serialisedSize;
        c->serialisedSize = 0;
    }
    n->serialisedSize += added;
    return 0;
}

extern "C" int tpl_pack(tpl_node *r, int i)
{
    tpl_node *n = tpl_find_i(r, i);
    if (!n) {
        tpl_hook.oops("invalid index %d to tpl_pack\n", i);
        return -1;
    }
    tpl_root_data *rd = tpl_root(r);
    if (rd->flags & TPL_LOADED) tpl_free_keep_map(r);
    rd->flags |= TPL_PACKED;
    return n->type == TPL_TYPE_ROOT ? tpl_pack_root(n) : tpl_pack_element(n);
}
