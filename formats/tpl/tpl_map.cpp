// Maps: building one from a format string and addresses, finding its nodes,
// releasing loaded data and freeing it.

#include <limits.h>

#include "formats/tpl/tpl_internal.h"

// The node is zeroed with count 1 and knows its parent, but stays out of the parent's child list
// until tpl_append_child.
tpl_node *tpl_node_new(tpl_node *parent)
{
    tpl_node *n = (tpl_node *)tpl_alloc_zero(sizeof(tpl_node));
    if (!n) return NULL;
    n->count = 1;
    n->parent = parent;
    return n;
}

// Children form a list on next ending in NULL, while the first child's previous points at the
// last, so appending needs no walk; a lone child's previous is itself.
static void tpl_append_child(tpl_node *parent, tpl_node *n)
{
    if (!parent->children) {
        parent->children = n;
        n->previous = n;
    } else {
        tpl_node *last = parent->children->previous;
        last->next = n;
        n->previous = last;
        parent->children->previous = n;
    }
}

tpl_root_data *tpl_root(tpl_node *r)
{
    return (tpl_root_data *)r->data;
}

// Index 0 is the root itself; index i from 1 is the i-th 'A' in format order, so for "A(i)A(s)"
// index 2 gives the second array and index 3 gives NULL.
tpl_node *tpl_find_i(tpl_node *r, int i)
{
    if (!r || r->type != TPL_TYPE_ROOT || i < 0) return NULL;
    if (i == 0) return r;
    int k = 1;
    for (tpl_pidx *p = tpl_root(r)->alist; p; p = p->next, k++) {
        if (k == i) return p->node;
    }
    return NULL;
}

char *tpl_fmt(tpl_node *r)
{
    return tpl_root(r)->fmt;
}

int *tpl_fxlens(tpl_node *r, int *num_fxlens)
{
    *num_fxlens = tpl_root(r)->num_fxlens;
    return tpl_root(r)->fxlens;
}

// Gives a node storage for `bytes`, zeroed, replacing what it had.
static bool tpl_resize_storage(tpl_node *n, size_t bytes)
{
    // A zero size is asked as one byte; the memset wipes whatever the old block held, and on
    // failure n->data is left as it was.
    void *p = tpl_hook.realloc(n->data, bytes ? bytes : 1);
    if (!p) {
        tpl_hook.oops("out of memory\n");
        return false;
    }
    memset(p, 0, bytes ? bytes : 1);
    n->data = p;
    return true;
}

static bool tpl_mul(size_t a, size_t b, size_t *out)
{
    // The builtin reports overflow as true, so this returns false exactly when a times b does not
    // fit in size_t.
    return !__builtin_mul_overflow(a, b, out);
}

static bool tpl_add_fxlen(tpl_root_data *rd, int len)
{
    // One int is appended per '#', in format order; tpl_sanity later compares this list with the
    // counts stored in an image.
    int *p = (int *)tpl_hook.realloc(rd->fxlens, sizeof(int) * (size_t)(rd->num_fxlens + 1));
    if (!p) {
        tpl_hook.oops("out of memory\n");
        return false;
    }
    rd->fxlens = p;
    rd->fxlens[rd->num_fxlens++] = len;
    return true;
}

static void tpl_grow_elem(tpl_node *parent, size_t bytes)
{
    // Only inside an array does a field add to the bytes of one packed element; at the root it
    // adds nothing.
    if (parent->type == TPL_TYPE_ARY) ((tpl_atyp *)parent->data)->sz += bytes;
}

// What the latest ')' closed; a '#' after ')' is accepted only when it was a struct.
enum { TPL_CLOSED_NONE, TPL_CLOSED_STRUCT, TPL_CLOSED_GROUP, TPL_CLOSED_ARRAY };

// Applies a run of '#' (starting at *cp) to the item before it. Returns false
// on a bad count, which fails the map.
static bool tpl_map_pounds(tpl_node *root, tpl_node *parent, const char **cp, const char *fmt,
                           int last_closed, size_t stride, tpl_node *struct_first, va_list *ap)
{
    const char *c = *cp;
    // A '#' with nothing before it at this level cannot apply to anything.
    if (!parent->children) return false;
    tpl_node *p = parent->children->previous;
    bool after_paren = c > fmt && c[-1] == ')';
    if (c > fmt && c[-1] == '(') return false;  // nothing before it at this level
    if (after_paren) {
        // After ')' only a closed struct may repeat, so "A(i)#" and "S($(i))#" style groups are
        // refused.
        if (last_closed != TPL_CLOSED_STRUCT) return false;
    } else if (!tpl_is_scalar(p->type) && p->type != TPL_TYPE_STR) {
        return false;
    }

    tpl_root_data *rd = tpl_root(root);
    int64_t total = 1;
    int pounds = 0;
    // Each '#' takes one int; the product stays within INT_MAX because it becomes an int count.
    // For "i##" with 3 and 4 the total is 12, fxlens gains 3 and 4, and the image grows by 8
    // bytes; *cp ends on the last '#' because the caller's loop steps past it.
    for (; *c == '#'; c++) {
        if (pounds == TPL_MAX_POUNDS) {
            tpl_hook.oops("contiguous # exceeds hardcoded limit\n");
            return false;
        }
        int cnt = va_arg(*ap, int);
        if (cnt < 1) {
            tpl_hook.oops("non-positive iteration count %d\n", cnt);
            return false;
        }
        total *= cnt;
        if (total > INT_MAX) {
            tpl_hook.oops("iteration count too large\n");
            return false;
        }
        if (!tpl_add_fxlen(rd, cnt)) return false;
        root->serialisedSize += 4;
        pounds++;
    }
    *cp = c - 1;

    if (after_paren) {
        // The repeat node follows the struct's fields as a sibling and records the stride and
        // first field used to address each copy.
        tpl_node *rep = tpl_node_new(parent);
        if (!rep) return false;
        rep->type = TPL_TYPE_POUND;
        rep->count = (int)total;
        tpl_pound_data *pd = (tpl_pound_data *)tpl_alloc_zero(sizeof(tpl_pound_data));
        if (!pd) {
            tpl_release(rep);
            return false;
        }
        pd->stride = stride;
        pd->first = struct_first;
        rep->data = pd;
        tpl_append_child(parent, rep);
        // Each field from struct_first up to the repeat node gets storage for every copy; the
        // element grows by bytes minus one copy already counted when the field was mapped, e.g. a
        // field of type size 4 with total 5 gets 20 bytes and adds 16.
        for (tpl_node *m = struct_first; m && m != rep; m = m->next) {
            size_t one, bytes;
            if (!tpl_mul((size_t)tpl_types[m->type].sz, (size_t)m->count, &one) ||
                !tpl_mul(one, (size_t)total, &bytes)) {
                tpl_hook.oops("iteration count too large\n");
                return false;
            }
            if (!tpl_resize_storage(m, bytes)) return false;
            m->repeat = rep;
            tpl_grow_elem(parent, bytes - one);
        }
    } else {
        // A plain item becomes total copies of its type: with total 12 and type size 4 it holds 48
        // bytes and the element grows by 44.
        size_t bytes;
        if (!tpl_mul((size_t)tpl_types[p->type].sz, (size_t)total, &bytes)) return false;
        if (!tpl_resize_storage(p, bytes)) return false;
        p->count = (int)total;
        tpl_grow_elem(parent, bytes - (size_t)tpl_types[p->type].sz);
    }
    return true;
}

// The list is copied so the caller's stays usable. One pass builds the tree: parent follows the
// innermost open array, struct fields get addresses computed from one struct pointer instead of
// one argument each, and any failure stops the scan and frees the partial map.
extern "C" tpl_node *tpl_map_va(const char *fmt, va_list ap_in)
{
    va_list ap;
    va_copy(ap, ap_in);

    tpl_node *root = tpl_node_new(NULL);
    if (!root) {
        va_end(ap);
        return NULL;
    }
    root->type = TPL_TYPE_ROOT;
    root->data = tpl_alloc_zero(sizeof(tpl_root_data));
    if (!root->data) {
        tpl_release(root);
        va_end(ap);
        return NULL;
    }
    // Preamble plus the format and its NUL; each '#' adds four more bytes for its stored count.
    root->serialisedSize = TPL_PREAMBLE_LEN + strlen(fmt) + 1;

    tpl_node *parent = root;
    int open = 0;
    bool expect_paren = false;
    int struct_level = 0;
    int groups = 0;
    char *struct_addr = NULL;
    int ordinal = 0;
    tpl_node *first_field = NULL, *widest = NULL;
    tpl_node *closed_first = NULL;
    size_t closed_stride = 0;
    int last_closed = TPL_CLOSED_NONE;
    bool ok = true;

    for (const char *c = fmt; *c && ok; c++) {
        // After 'S', '$' or 'A' the very next character must open a group.
        if (expect_paren && *c != '(') {
            ok = false;
            break;
        }
        switch (*c) {
        case 'S':
            // Structs do not nest; struct_level is the depth the struct's '(' will reach, so its
            // matching ')' is recognised.
            if (struct_level) {
                ok = false;
                break;
            }
            struct_addr = va_arg(ap, char *);
            ordinal = 1;
            struct_level = open + 1;
            first_field = widest = NULL;
            expect_paren = true;
            break;
        case '$':
            if (!struct_level) {
                ok = false;
                break;
            }
            // '$' groups only exist inside a struct and are counted so their ')' is not taken for
            // the struct's own.
            groups++;
            expect_paren = true;
            break;
        case 'A': {
            if (struct_level) {
                ok = false;
                break;
            }
            tpl_node *n = tpl_node_new(parent);
            tpl_pidx *pi = (tpl_pidx *)tpl_alloc_zero(sizeof(tpl_pidx));
            if (n) n->data = tpl_alloc_zero(sizeof(tpl_atyp));
            if (!n || !pi || !n->data) {
                if (n) tpl_release(n->data);
                tpl_release(n);
                tpl_release(pi);
                ok = false;
                break;
            }
            n->type = TPL_TYPE_ARY;
            tpl_append_child(parent, n);
            pi->node = n;
            tpl_root_data *rd = tpl_root(root);
            // The list is appended at its tail, so tpl_find_i numbers arrays in format order.
            if (rd->alist_last) rd->alist_last->next = pi;
            else rd->alist = pi;
            rd->alist_last = pi;
            // A nested array takes one pointer slot in each element of the enclosing array.
            tpl_grow_elem(parent, sizeof(tpl_atyp *));
            parent = n;
            expect_paren = true;
            break;
        }
        case '(':
            if (!expect_paren) {
                ok = false;
                break;
            }
            expect_paren = false;
            open++;
            break;
        case ')':
            open--;
            // A ')' with nothing open, at the start, or right after '(' is an empty or unbalanced
            // group.
            if (open < 0 || c == fmt || c[-1] == '(') {
                ok = false;
                break;
            }
            // A pending '$' group closes first, then the struct when depth matches struct_level,
            // otherwise an array, which moves parent back up.
            if (groups > 0) {
                groups--;
                last_closed = TPL_CLOSED_GROUP;
            } else if (struct_level && open + 1 == struct_level) {
                // The stride is the offset calc_field_addr gives for the next ordinal using the
                // widest field's type, measured from the struct's start.
                closed_stride = (size_t)(calc_field_addr(parent, widest->type, struct_addr, ordinal) - struct_addr);
                closed_first = first_field;
                struct_level = 0;
                last_closed = TPL_CLOSED_STRUCT;
            } else {
                parent = parent->parent;
                last_closed = TPL_CLOSED_ARRAY;
            }
            break;
        case 'c':
        case 'i':
        case 'u':
        case 'j':
        case 'v':
        case 'I':
        case 'U':
        case 'f':
        case 's': {
            int type = 0;
            // The type number is the last tpl_types entry whose character matches.
            for (int t = 0; t < TPL_NUM_TYPES; t++) {
                if (tpl_types[t].c == *c) type = t;
            }
            tpl_node *n = tpl_node_new(parent);
            if (!n) {
                ok = false;
                break;
            }
            n->type = type;
            // widest keeps the largest type size seen; with ties the earlier field stays, since
            // the comparison is strict.
            if (struct_level) {
                n->address = calc_field_addr(parent, type, struct_addr, ordinal);
                if (ordinal == 1) first_field = widest = n;
                else if (tpl_types[type].sz > tpl_types[widest->type].sz) widest = n;
                ordinal++;
            } else {
                n->address = va_arg(ap, void *);
            }
            // Storage for one item; a following '#' resizes it.
            n->data = tpl_alloc_zero((size_t)tpl_types[type].sz);
            if (!n->data) {
                tpl_release(n);
                ok = false;
                break;
            }
            tpl_append_child(parent, n);
            tpl_grow_elem(parent, (size_t)tpl_types[type].sz);
            break;
        }
        case 'B': {
            if (struct_level) {
                ok = false;
                break;
            }
            tpl_node *n = tpl_node_new(parent);
            if (!n) {
                ok = false;
                break;
            }
            n->type = TPL_TYPE_BIN;
            n->address = va_arg(ap, void *);
            tpl_append_child(parent, n);
            // A binary field holds no storage here; it only takes a pointer slot in an enclosing
            // element.
            tpl_grow_elem(parent, sizeof(tpl_bin *));
            break;
        }
        case '#':
            // tpl_map_pounds leaves c on the last '#' of the run.
            ok = tpl_map_pounds(root, parent, &c, fmt, last_closed, closed_stride, closed_first, &ap);
            break;
        default:
            tpl_hook.oops("unsupported option %c\n", *c);
            ok = false;
            break;
        }
    }
    va_end(ap);

    // Unclosed groups or a trailing 'S', 'A' or '$' fail the map.
    if (ok && (open != 0 || expect_paren)) ok = false;
    if (ok) {
        // tpl_sanity compares images against this copy of the format.
        tpl_root(root)->fmt = tpl_strdup(fmt);
        if (!tpl_root(root)->fmt) ok = false;
    }
    if (!ok) {
        tpl_hook.oops("failed to parse %s\n", fmt);
        // tpl_free releases every node and record built so far.
        tpl_free(root);
        return NULL;
    }
    return root;
}

extern "C" tpl_node *tpl_map(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    tpl_node *r = tpl_map_va(fmt, ap);
    va_end(ap);
    return r;
}

// The buffer is released only when sz is nonzero; the record itself always is.
static void tpl_free_bin(tpl_bin *b)
{
    if (!b) return;
    if (b->sz) tpl_release(b->addr);
    tpl_release(b);
}

// Releases what one packed element of `n` owns (not the element itself).
void tpl_free_elem(tpl_node *n, char *elem)
{
    // Slots are found by tpl_elem_offset; strings release count times reps pointers, nested arrays
    // are freed recursively, and each freed slot is set to NULL.
    for (tpl_node *c = n->children; c; c = c->next) {
        char *slot = elem + tpl_elem_offset(c);
        switch (c->type) {
        case TPL_TYPE_STR: {
            size_t k = (size_t)c->count * (size_t)tpl_reps(c);
            for (size_t j = 0; j < k; j++) {
                tpl_release(tpl_get_ptr(slot + j * sizeof(char *)));
                tpl_set_ptr(slot + j * sizeof(char *), NULL);
            }
            break;
        }
        case TPL_TYPE_ARY:
            tpl_free_atyp(c, (tpl_atyp *)tpl_get_ptr(slot));
            tpl_set_ptr(slot, NULL);
            break;
        case TPL_TYPE_BIN:
            tpl_free_bin((tpl_bin *)tpl_get_ptr(slot));
            tpl_set_ptr(slot, NULL);
            break;
        default:
            break;
        }
    }
}

// Element bytes start right after each link, at bb + 1; afterwards the record reads as an empty
// array.
static void tpl_free_elements(tpl_node *n, tpl_atyp *at)
{
    tpl_backbone *bb = at->bb;
    while (bb) {
        tpl_backbone *next = bb->next;
        tpl_free_elem(n, (char *)(bb + 1));
        tpl_release(bb);
        bb = next;
    }
    at->bb = at->bbtail = NULL;
    at->num = 0;
    at->cur = NULL;
}

void tpl_free_atyp(tpl_node *n, tpl_atyp *at)
{
    if (!at) return;
    tpl_free_elements(n, at);
    tpl_release(at);
}

void tpl_release_image(tpl_root_data *rd)
{
    // A mapped file is unmapped, and a memory image is freed only with TPL_FREEIMAGE; other
    // buffers belong to the caller. The record is reset either way.
    if ((rd->flags & TPL_LOADED) && (rd->flags & TPL_NAMEDFILE)) {
        tpl_unmap_file(&rd->mmap);
    } else if ((rd->flags & TPL_LOADED) && (rd->flags & TPL_MEMORY) && (rd->flags & TPL_FREEIMAGE)) {
        tpl_release(rd->mmap.text);
    }
    rd->mmap.text = NULL;
    rd->mmap.text_sz = 0;
    rd->mmap.fd = -1;
}

// Strings and binaries held by the nodes are released and arrays emptied recursively, down to
// their own child nodes; scalar storage keeps its size and bytes.
static void tpl_reset_nodes(tpl_node *parent)
{
    for (tpl_node *c = parent->children; c; c = c->next) {
        switch (c->type) {
        case TPL_TYPE_STR: {
            size_t k = (size_t)c->count * (size_t)tpl_reps(c);
            char **slots = (char **)c->data;
            for (size_t j = 0; j < k; j++) {
                tpl_release(slots[j]);
                slots[j] = NULL;
            }
            break;
        }
        case TPL_TYPE_ARY: {
            tpl_atyp *at = (tpl_atyp *)c->data;
            tpl_free_elements(c, at);
            c->serialisedSize = 0;
            tpl_reset_nodes(c);
            break;
        }
        case TPL_TYPE_BIN:
            tpl_free_bin((tpl_bin *)c->data);
            c->data = NULL;
            break;
        default:
            break;
        }
    }
}

// Drops packed or loaded data; the map stays usable. Each array keeps its
// record (emptied), which is the same as a fresh record of the same size.
void tpl_free_keep_map(tpl_node *r)
{
    tpl_root_data *rd = tpl_root(r);
    tpl_release_image(rd);
    tpl_reset_nodes(r);
    rd->flags = 0;
}

// Releases the node's data by type, then its children depth first, then the node.
static void tpl_free_node(tpl_node *n)
{
    switch (n->type) {
    case TPL_TYPE_STR: {
        size_t k = (size_t)n->count * (size_t)tpl_reps(n);
        char **slots = (char **)n->data;
        for (size_t j = 0; slots && j < k; j++) tpl_release(slots[j]);
        tpl_release(slots);
        break;
    }
    case TPL_TYPE_ARY:
        tpl_free_atyp(n, (tpl_atyp *)n->data);
        break;
    case TPL_TYPE_BIN:
        tpl_free_bin((tpl_bin *)n->data);
        break;
    // A root's data is the tpl_root_data, which tpl_free has already released and set to NULL.
    case TPL_TYPE_ROOT:
        break;
    default:
        tpl_release(n->data);
        break;
    }
    n->data = NULL;
    tpl_node *c = n->children;
    while (c) {
        tpl_node *next = c->next;
        tpl_free_node(c);
        c = next;
    }
    tpl_release(n);
}

extern "C" void tpl_free(tpl_node *r)
{
    if (!r) return;
    // Only a root can be freed; any other node is ignored.
    if (r->type != TPL_TYPE_ROOT) return;
    tpl_root_data *rd = tpl_root(r);
    if (rd) {
        tpl_release_image(rd);
        tpl_pidx *p = rd->alist;
        while (p) {
            tpl_pidx *next = p->next;
            tpl_release(p);
            p = next;
        }
        tpl_release(rd->fmt);
        tpl_release(rd->fxlens);
        tpl_release(rd);
        r->data = NULL;
    }
    tpl_free_node(r);
}

extern "C" int tpl_Alen(tpl_node *r, int i)
{
    tpl_node *n = tpl_find_i(r, i);
    if (!n) {
        tpl_hook.oops("invalid index %d to tpl_unpack\n", i);
        return -1;
    }
    if (n->type != TPL_TYPE_ARY) return -1;
    // After a load this is the count still left to unpack; index 0 and non-array nodes give -1.
    return (int)((tpl_atyp *)n->data)->num;
}
