// Type table, structure-field layout, byte order and bounded image reads.

#include "formats/tpl/tpl_internal.h"

// The table is indexed by the TPL_TYPE_* codes. Each entry pairs a format character with the bytes
// one value takes in a field, or 0 where no fixed size applies; 's' holds a pointer.
const tpl_type_t tpl_types[TPL_NUM_TYPES] = {
    {'r', 0},
    {'i', 4},
    {'u', 4},
    {'c', 1},
    {'s', (int)sizeof(char *)},
    {'A', 0},
    {'B', 0},
    {'f', 8},
    {'I', 8},
    {'U', 8},
    {'j', 2},
    {'v', 2},
    {'#', 0},
};

const char tpl_fmt_chars[] = "AS($)BiucsfIUjv#";
const char tpl_datapeek_ok_chars[] = "iucsfIUjv";

// Unknown characters give 0, as do the characters of table entries without a fixed size.
int tpl_size_for(char c)
{
    for (int i = 0; i < TPL_NUM_TYPES; i++) {
        if (tpl_types[i].c == c) return tpl_types[i].sz;
    }
    return 0;
}

// The first byte of the value 1 is 0 only on a big-endian host.
int tpl_host_big_endian()
{
    const uint32_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 0;
}

// This works in place: 01 02 03 04 becomes 04 03 02 01, and lengths 0 and 1 are left as they are.
void tpl_reverse_bytes(void *p, size_t n)
{
    unsigned char *b = (unsigned char *)p;
    for (size_t i = 0; i < n / 2; i++) {
        unsigned char t = b[i];
        b[i] = b[n - 1 - i];
        b[n - 1 - i] = t;
    }
}

uint32_t tpl_swap32(uint32_t v)
{
    return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}

// It returns the end of the copied bytes so copies can be chained; a zero length never reaches
// memcpy.
char *tpl_cpv(void *dst, const void *src, size_t n)
{
    if (n) memcpy(dst, src, n);
    return (char *)dst + n;
}

bool tpl_is_scalar(int type)
{
    switch (type) {
    case TPL_TYPE_INT32:
    case TPL_TYPE_UINT32:
    case TPL_TYPE_BYTE:
    case TPL_TYPE_DOUBLE:
    case TPL_TYPE_INT64:
    case TPL_TYPE_UINT64:
    case TPL_TYPE_INT16:
    case TPL_TYPE_UINT16:
        return true;
    default:
        return false;
    }
}

// Element slots sit at arbitrary offsets, so pointers in them move by memcpy.
void *tpl_get_ptr(const void *slot)
{
    void *p;
    memcpy(&p, slot, sizeof p);
    return p;
}

void tpl_set_ptr(void *slot, const void *p)
{
    memcpy(slot, &p, sizeof p);
}

// Fields inside S(...)# repeat as many times as their repeat node counts.
int tpl_reps(const tpl_node *n)
{
    return n->repeat ? n->repeat->count : 1;
}

// Bytes a child takes in one element of its parent 'A'.
size_t tpl_elem_bytes(const tpl_node *n)
{
    // Arrays and binaries hold one pointer per element and the '#' node holds none. Other fields
    // take size times count times repeats, so an 'i' with count 3 in a repeat of 2 takes 24 bytes.
    switch (n->type) {
    case TPL_TYPE_ARY:
        return sizeof(tpl_atyp *);
    case TPL_TYPE_BIN:
        return sizeof(tpl_bin *);
    case TPL_TYPE_POUND:
        return 0;
    default:
        return (size_t)tpl_types[n->type].sz * (size_t)n->count * (size_t)tpl_reps(n);
    }
}

size_t tpl_elem_offset(const tpl_node *n)
{
    size_t off = 0;
    // Slots follow each other without padding, so after a 'c' an 'i' sits at offset 1.
    for (const tpl_node *c = n->parent->children; c && c != n; c = c->next) off += tpl_elem_bytes(c);
    return off;
}

// Steps through a sibling list in image order: the fields of an S(...)# are
// visited once per structure before the walk goes on after the repeat node.
void tpl_next_item(tpl_node **n, int *iter)
{
    // With a repeat count of 3, the fields are walked for iter 0, 1 and 2, then iter returns to 0
    // and the walk goes on.
    tpl_node *next = (*n)->next;
    while (next && next->type == TPL_TYPE_POUND) {
        if (*iter + 1 < next->count) {
            (*iter)++;
            *n = ((tpl_pound_data *)next->data)->first;
            return;
        }
        *iter = 0;
        next = next->next;
    }
    *n = next;
}

char *tpl_field_address(const tpl_node *n, int iter)
{
    char *a = (char *)n->address;
    if (iter > 0 && n->repeat) a += (size_t)iter * ((tpl_pound_data *)n->repeat->data)->stride;
    return a;
}

extern "C" char *calc_field_addr(tpl_node *parent, int type, char *struct_addr, int ordinal)
{
    if (ordinal == 1 || !parent || !parent->children) return struct_addr;
    const tpl_node *prev = parent->children->previous;
    uintptr_t base = (uintptr_t)struct_addr;
    // The previous field is the tail of the child list. Its end is rounded up to the new type's
    // alignment (8 for 64-bit types), so an 'i' after a 'c' at offset 0 lands at 4.
    uintptr_t prev_end = (uintptr_t)prev->address + (uintptr_t)tpl_types[prev->type].sz * (uintptr_t)prev->count;
    uintptr_t offset = prev_end - base;
    uintptr_t align = (type == TPL_TYPE_DOUBLE || type == TPL_TYPE_INT64 || type == TPL_TYPE_UINT64)
                          ? 8
                          : (uintptr_t)tpl_types[type].sz;
    if (align > 1 && offset % align) offset += align - offset % align;
    return (char *)(base + offset);
}

bool tpl_cursor_take(tpl_cursor *c, size_t n, const char **out)
{
    // Comparing n with the bytes left means pos never passes end; out may be NULL to skip bytes.
    if ((size_t)(c->end - c->pos) < n) return false;
    if (out) *out = c->pos;
    c->pos += n;
    return true;
}

bool tpl_cursor_u32(tpl_cursor *c, uint32_t *v)
{
    const char *p;
    if (!tpl_cursor_take(c, 4, &p)) return false;
    memcpy(v, p, 4);
    if (c->flags & TPL_SWAPBYTES) *v = tpl_swap32(*v);
    return true;
}

// Text bytes behind a string length field.
size_t tpl_text_len(uint32_t stored, int flags)
{
    // Otherwise the stored value counts a terminator: 5 means 4 text bytes, and 0 or 1 mean none.
    if (flags & TPL_SHORTSTRINGS) return stored;
    return stored < 2 ? 0 : (size_t)stored - 1;
}
