#ifndef TVX_FORMATS_TPL_TPL_H
#define TVX_FORMATS_TPL_TPL_H

// tpl: binary serialisation of a caller's variables described by a format
// string. A map (tpl_map) names the variables; pack takes their values, dump
// writes them as one self-describing image, load checks an image against the
// map and unpack writes its values back into the variables.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/export.h"

// Mode bits of tpl_dump, tpl_load, tpl_peek and tpl_jot.
#define TPL_NAMEDFILE 0x1     // a file by name
#define TPL_MEMORY 0x2        // a memory buffer
#define TPL_USERBUF 0x4       // dump: into the caller's buffer of a given size
#define TPL_ALLOWEXCESS 0x8   // load: the image may be followed by more bytes
#define TPL_DESCRIPTOR 0x10   // an open file descriptor
#define TPL_FREEIMAGE 0x20    // load from memory: the map frees the buffer
#define TPL_DATAPEEK 0x40     // peek: also read the first data values
#define TPL_FXLENS 0x80       // peek: also return the fixed lengths
#define TPL_SIZEONLY 0x100    // dump: only report the image size

// Modes of tpl_gather.
#define TPL_GATHER_BLOCKING 1
#define TPL_GATHER_NONBLOCKING 2
#define TPL_GATHER_MEM 3

struct tpl_node;

// The variable that a 'B' item names: packing reads it, unpacking stores a
// newly allocated copy (allocated through tpl_hook.malloc) into it.
struct tpl_bin {
    void *addr;
    uint32_t sz;
};

// Bytes of an image that has not fully arrived yet, kept by the caller
// between tpl_gather calls (null when there are none).
struct tpl_gather_t {
    char *img;
    size_t len;
};

// Called once per complete image found by tpl_gather; a negative result
// stops gathering.
typedef int(tpl_gather_cb)(void *img, size_t sz, void *data);

typedef int(tpl_print_fcn)(const char *fmt, ...);
typedef void *(tpl_malloc_fcn)(size_t sz);
typedef void *(tpl_realloc_fcn)(void *ptr, size_t sz);
typedef void(tpl_free_fcn)(void *ptr);
typedef void(tpl_fatal_fcn)(const char *fmt, ...);

// Process-wide hooks; set them before any map is used.
struct tpl_hook_t {
    tpl_print_fcn *oops;      // reports a problem; the call then fails
    tpl_malloc_fcn *malloc;   // every allocation
    tpl_realloc_fcn *realloc; // growing node storage and gather buffers
    tpl_free_fcn *free;       // every release
    tpl_fatal_fcn *fatal;     // reports a misuse after which tpl cannot go on
    size_t gather_limit;      // longest image tpl_gather accepts, 0: no limit
};

extern "C" {

TVX_EXPORT extern tpl_hook_t tpl_hook;

TVX_EXPORT tpl_node *tpl_map(const char *fmt, ...);
TVX_EXPORT tpl_node *tpl_map_va(const char *fmt, va_list ap);
TVX_EXPORT int tpl_pack(tpl_node *r, int i);
TVX_EXPORT int tpl_unpack(tpl_node *r, int i);
TVX_EXPORT int tpl_dump(tpl_node *r, int mode, ...);
TVX_EXPORT int tpl_load(tpl_node *r, int mode, ...);
TVX_EXPORT void tpl_free(tpl_node *r);
TVX_EXPORT int tpl_Alen(tpl_node *r, int i);
TVX_EXPORT char *tpl_peek(int mode, ...);
TVX_EXPORT int tpl_gather(int mode, ...);
TVX_EXPORT int tpl_jot(int mode, ...);
TVX_EXPORT char *calc_field_addr(tpl_node *parent, int type, char *struct_addr, int ordinal);

}  // extern "C"

#endif
