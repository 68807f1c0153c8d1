// Loads arbitrary bytes as a tpl image against a fixed map that holds every
// kind of item, and unpacks whatever loads. The same bytes are also applied
// as patches to a valid image (to get past the header checks), gathered as a
// stream and peeked at.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "formats/tpl/tpl.h"

namespace {

// One element of the two-element structure array `(cfs)#` in kFmt; its members follow the `c`, `f`
// and `s` of that structure in order.
struct Rec {
    char c;
    double f;
    char *s;
};

// One field per item of kFmt, in format order: `s` and `r` back the two fixed-length arrays, and
// `ai`, `as` and `ab` belong to the outer `A(...)` list and its inner `A(s)`.
struct Vars {
    char c;
    int i;
    unsigned u;
    short j;
    unsigned short v;
    long long I;
    unsigned long long U;
    double f;
    char *s[2];
    tpl_bin b;
    Rec r[2];
    int ai;
    char *as;
    tpl_bin ab;
};

const char kFmt[] = "ciujvIUfs#BS(cfs)#A(iA(s)B)";

tpl_node *map_of(Vars *v)
{
    // The map arguments follow the format order, and each `2` gives the length of the `#` array
    // just before it.
    return tpl_map(kFmt, &v->c, &v->i, &v->u, &v->j, &v->v, &v->I, &v->U, &v->f, v->s, 2, &v->b, v->r, 2, &v->ai,
                   &v->as, &v->ab);
}

void release_vars(Vars *v)
{
    free(v->s[0]);
    free(v->s[1]);
    free(v->b.addr);
    free(v->r[0].s);
    free(v->r[1].s);
    free(v->as);
    free(v->ab.addr);
    // Zeroing the struct leaves every pointer NULL, so a second call frees nothing twice.
    memset(v, 0, sizeof *v);
}

void load_and_unpack(const void *img, size_t sz, int mode)
{
    Vars v;
    memset(&v, 0, sizeof v);
    tpl_node *tn = map_of(&v);
    if (!tn) abort();
    if (tpl_load(tn, mode, img, sz) == 0) {
        // Index 0 fills the top-level items with strings and buffers that tpl allocates, so they
        // are released before the nested lists are read.
        tpl_unpack(tn, 0);
        release_vars(&v);
        // Index 1 steps through the outer list and index 2 drains its inner string list for each
        // element; each buffer is freed before the next unpack overwrites its pointer.
        while (tpl_unpack(tn, 1) > 0) {
            free(v.ab.addr);
            v.ab.addr = NULL;
            while (tpl_unpack(tn, 2) > 0) {
                free(v.as);
                v.as = NULL;
            }
        }
    }
    release_vars(&v);
    tpl_free(tn);
}

// Installed as tpl_hook.oops so that error reports from malformed input are discarded.
int quiet(const char *, ...)
{
    return 0;
}

std::vector<char> valid_image()
{
    Vars v;
    memset(&v, 0, sizeof v);
    v.c = 'c';
    v.i = -5;
    v.s[0] = (char *)"zero";
    v.b = {(void *)"bytes", 5};
    v.r[0] = {'x', 1.5, (char *)"r0"};
    tpl_node *tn = map_of(&v);
    tpl_pack(tn, 0);
    // Element e gets e inner strings, the first of them NULL, and `ab` gets e bytes, so the image
    // also covers empty lists, a null string and an empty binary.
    for (int e = 0; e < 3; e++) {
        v.ai = e;
        v.ab = {(void *)"ab", (uint32_t)e};
        for (int k = 0; k < e; k++) {
            v.as = k ? (char *)"inner" : NULL;
            tpl_pack(tn, 2);
        }
        tpl_pack(tn, 1);
    }
    void *img = NULL;
    size_t sz = 0;
    tpl_dump(tn, TPL_MEMORY, &img, &sz);
    tpl_free(tn);
    std::vector<char> out((char *)img, (char *)img + sz);
    free(img);
    return out;
}

int on_image(void *img, size_t sz, void *)
{
    load_and_unpack(img, sz, TPL_MEMORY);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tpl_hook.oops = quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    load_and_unpack(data, size, TPL_MEMORY);
    // The second pass accepts bytes left over after a complete image.
    load_and_unpack(data, size, TPL_MEMORY | TPL_ALLOWEXCESS);

    // Patches (two offset bytes, one value byte) to a valid image; a
    // trailing byte cuts it short.
    static const std::vector<char> valid = valid_image();
    std::vector<char> img = valid;
    size_t k = 0;
    for (; k + 3 <= size; k += 3) {
        // The offset is a little-endian 16-bit value wrapped to the image, e.g. bytes 0x10 0x01
        // give 272 % img.size().
        size_t off = ((size_t)data[k] | (size_t)data[k + 1] << 8) % img.size();
        img[off] = (char)data[k + 2];
    }
    // The cut length is taken modulo the size, so it is always shorter than the image.
    if (k < size) img.resize(data[k] % img.size());
    load_and_unpack(img.data(), img.size(), TPL_MEMORY);

    std::vector<char> stream(data, data + size);
    tpl_gather_t *gs = NULL;
    tpl_gather(TPL_GATHER_MEM, stream.data(), stream.size(), &gs, on_image, (void *)NULL);
    // The gather state holds an unfinished image, and both parts are freed here.
    if (gs) {
        free(gs->img);
        free(gs);
    }

    uint32_t nfx = 0, *fx = NULL;
    // The fixed-length peek allocates both the returned format string and the length array.
    free(tpl_peek(TPL_MEMORY | TPL_FXLENS, data, size, &nfx, &fx));
    free(fx);
    char c = 0;
    int i = 0;
    // The data peek reads a leading char and int from the patched image.
    char *fmt = tpl_peek(TPL_MEMORY | TPL_DATAPEEK, img.data(), img.size(), "ci", &c, &i);
    free(fmt);
    return 0;
}
