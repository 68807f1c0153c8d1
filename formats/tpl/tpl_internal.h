#ifndef TVX_FORMATS_TPL_TPL_INTERNAL_H
#define TVX_FORMATS_TPL_TPL_INTERNAL_H

// Records and helpers shared by the tpl sources; nothing here is exported.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "formats/tpl/tpl.h"

// Type numbers: positions in tpl_types.
enum {
    TPL_TYPE_ROOT = 0,
    TPL_TYPE_INT32 = 1,
    TPL_TYPE_UINT32 = 2,
    TPL_TYPE_BYTE = 3,
    TPL_TYPE_STR = 4,
    TPL_TYPE_ARY = 5,
    TPL_TYPE_BIN = 6,
    TPL_TYPE_DOUBLE = 7,
    TPL_TYPE_INT64 = 8,
    TPL_TYPE_UINT64 = 9,
    TPL_TYPE_INT16 = 10,
    TPL_TYPE_UINT16 = 11,
    TPL_TYPE_POUND = 12,
    TPL_NUM_TYPES = 13
};

// Root flags above the mode bits.
#define TPL_PACKED 0x200
#define TPL_LOADED 0x400
#define TPL_SWAPBYTES 0x800
#define TPL_SHORTSTRINGS 0x1000

// Flags byte of an image.
#define TPL_FL_BIGENDIAN 0x1
#define TPL_FL_NULLSTRINGS 0x2
#define TPL_FL_LIMIT 4  // a flags byte at or above this is not ours

// "tpl", flags byte, 32-bit total length.
#define TPL_PREAMBLE_LEN 8
// The shortest image: preamble plus the NUL of an empty format.
#define TPL_MIN_IMAGE_LEN 9
// At most this many '#' may stand in a row.
#define TPL_MAX_POUNDS 10
// tpl_fatal formats its message into a buffer of this size.
#define TPL_FATAL_BUF_SIZE 100

struct tpl_type_t {
    char c;
    int sz;
};

extern const tpl_type_t tpl_types[TPL_NUM_TYPES];
extern const char tpl_fmt_chars[];
extern const char tpl_datapeek_ok_chars[];

struct tpl_node {
    int type;
    void *address;
    void *data;
    int count;
    size_t serialisedSize;
    tpl_node *children;
    tpl_node *next;
    tpl_node *previous;  // the first child's previous is the last child
    tpl_node *parent;
    tpl_node *repeat;    // the repeat node of the S(...)# holding this field
};

// Entry of the root's list of 'A' nodes, in format order.
struct tpl_pidx {
    tpl_node *node;
    tpl_pidx *next;
};

// The image attached to a map.
struct tpl_mmap_rec {
    int fd;
    void *text;
    size_t text_sz;
};

struct tpl_root_data {
    int flags;
    tpl_pidx *alist;
    tpl_pidx *alist_last;
    tpl_mmap_rec mmap;
    char *fmt;
    int *fxlens;
    int num_fxlens;
};

// One packed element of an 'A': the link, then the element's bytes.
struct tpl_backbone {
    tpl_backbone *next;
};

struct tpl_atyp {
    uint32_t num;       // elements packed, or left to unpack after a load
    size_t sz;          // bytes of one element
    tpl_backbone *bb;
    tpl_backbone *bbtail;
    const char *cur;    // unpack position in the attached image
};

struct tpl_pound_data {
    size_t stride;
    tpl_node *first;  // first field of the repeated structure
};

// A bounded read position in an image.
struct tpl_cursor {
    const char *pos;
    const char *end;
    int flags;  // TPL_SWAPBYTES, TPL_SHORTSTRINGS
};

// --- type helpers (tpl_types.cpp)
int tpl_size_for(char c);
int tpl_host_big_endian();
void tpl_reverse_bytes(void *p, size_t n);
uint32_t tpl_swap32(uint32_t v);
char *tpl_cpv(void *dst, const void *src, size_t n);
bool tpl_is_scalar(int type);
void *tpl_get_ptr(const void *slot);
void tpl_set_ptr(void *slot, const void *p);
int tpl_reps(const tpl_node *n);
size_t tpl_elem_bytes(const tpl_node *n);
size_t tpl_elem_offset(const tpl_node *n);
void tpl_next_item(tpl_node **n, int *iter);
char *tpl_field_address(const tpl_node *n, int iter);

bool tpl_cursor_take(tpl_cursor *c, size_t n, const char **out);
bool tpl_cursor_u32(tpl_cursor *c, uint32_t *v);
size_t tpl_text_len(uint32_t stored, int flags);

// --- hooks (tpl_hook.cpp)
void *tpl_alloc(size_t n);
void *tpl_alloc_zero(size_t n);
void tpl_release(void *p);
char *tpl_strdup(const char *s);

// --- maps (tpl_map.cpp)
tpl_node *tpl_node_new(tpl_node *parent);
tpl_node *tpl_find_i(tpl_node *r, int i);
tpl_root_data *tpl_root(tpl_node *r);
void tpl_free_keep_map(tpl_node *r);
void tpl_free_atyp(tpl_node *n, tpl_atyp *at);
void tpl_free_elem(tpl_node *n, char *elem);
void tpl_release_image(tpl_root_data *rd);
char *tpl_fmt(tpl_node *r);
int *tpl_fxlens(tpl_node *r, int *num_fxlens);

// --- pack (tpl_pack.cpp)
char *tpl_extend_backbone(tpl_node *n);

// --- unpack (tpl_unpack.cpp)
int tpl_serlen(tpl_node *n, tpl_cursor *c);
int tpl_unpackA0(tpl_node *r);
size_t tpl_data_offset(tpl_node *r);

// --- dump (tpl_dump.cpp)
uint64_t tpl_ser_osz(tpl_node *r);
int tpl_dump_to_mem(tpl_node *r, void *addr, size_t sz);

// --- load (tpl_load.cpp)
enum {
    TPL_SANE = 0,
    TPL_ERR_NOT_VALID = -1,
    TPL_ERR_FMT_MISMATCH = -2,
    TPL_ERR_FLEN_MISMATCH = -3
};
int tpl_sanity(tpl_node *r, int excess_ok, int *image_flags);

// --- gather (tpl_gather.cpp)
int tpl_gather_blocking(int fd, void **img, size_t *sz);

// --- file mappings (tpl_mmap.cpp)
int tpl_mmap_file(const char *filename, tpl_mmap_rec *mr);
int tpl_mmap_output_file(const char *filename, size_t sz, void **text_out);
void tpl_unmap_file(tpl_mmap_rec *mr);

#endif
