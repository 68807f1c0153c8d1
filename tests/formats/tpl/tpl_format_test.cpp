// Format strings: what parses, what is refused, the structure-field layout
// and the header of the FMU-state image.

#include <cstddef>
#include <functional>

#include "formats/tpl/tpl_internal.h"
#include "tpl_test_support.h"

using namespace tpltest;

namespace {

char scratch[4096];
// The same address serves every pointer argument: these maps are only built and freed, never
// packed, so nothing is read through P.
char *P = scratch;

class TplFormat : public TplTest {};

TEST_F(TplFormat, AcceptedFormats)
{
    struct Case {
        const char *fmt;
        // The callable must pass exactly one argument per letter and one count per '#', in format
        // order.
        std::function<tpl_node *()> map;
    };
    // Counts appear right after their array address; "i##########" uses ten counts whose product
    // is 2.
    const Case cases[] = {
        {"", [] { return tpl_map(""); }},
        {"i", [] { return tpl_map("i", P); }},
        {"ciujvIUfs", [] { return tpl_map("ciujvIUfs", P, P, P, P, P, P, P, P, P); }},
        {"c#", [] { return tpl_map("c#", P, 3); }},
        {"i##########", [] { return tpl_map("i##########", P, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2); }},
        {"s#", [] { return tpl_map("s#", P, 2); }},
        {"B", [] { return tpl_map("B", P); }},
        {"S(ic)", [] { return tpl_map("S(ic)", P); }},
        {"S(ic)##", [] { return tpl_map("S(ic)##", P, 2, 3); }},
        {"S(c$(cf))", [] { return tpl_map("S(c$(cf))", P); }},
        {"S(s#f)#", [] { return tpl_map("S(s#f)#", P, 2, 3); }},
        {"S(i)S(i)", [] { return tpl_map("S(i)S(i)", P, P); }},
        {"A(i)", [] { return tpl_map("A(i)", P); }},
        {"A(A(i))", [] { return tpl_map("A(A(i))", P); }},
        {"A(S(ii)#)", [] { return tpl_map("A(S(ii)#)", P, 2); }},
        {"A(sB)", [] { return tpl_map("A(sB)", P, P); }},
        {"iA(f#)s", [] { return tpl_map("iA(f#)s", P, P, 4, P); }},
    };
    for (const Case &c : cases) {
        messages().clear();
        // A null result and any logged message both fail the case.
        tpl_node *tn = c.map();
        EXPECT_NE(tn, nullptr) << c.fmt << " " << all_messages();
        EXPECT_TRUE(msgs().empty()) << c.fmt << " " << all_messages();
        tpl_free(tn);
    }
}

TEST_F(TplFormat, RefusedFormatsReportTheFormat)
{
    // None of these reaches a count, so pointer arguments are enough.
    const char *refused[] = {
        "i(",       "()",      "A()",       "S()",       "A",          "S",        "S(i",
        "$(i)",     "S(A(i))", "S(B)",      "S(S(i))",   "#",          "B#",       "A#",
        "A(i)#",    "A(#)",    "iS(#)",     "S(i$(i)#)", "S(i$(#))",   "i)",       "A(i))",
        "A(i",      "x",       "i i",       "S(i)(",     "A(i)(i)",    "S(()",     "A(S(i)B#)",
    };
    for (const char *fmt : refused) {
        messages().clear();
        // Four addresses are passed for every format; arguments a format does not use are never
        // read.
        tpl_node *tn = tpl_map(fmt, P, P, P, P);
        EXPECT_EQ(tn, nullptr) << fmt;
        EXPECT_TRUE(said(std::string("failed to parse ") + fmt + "\n")) << fmt << " " << all_messages();
        tpl_free(tn);
    }
    messages().clear();
    // Unlike "x" alone, which fails to parse, an unknown letter after a valid one gets its own
    // message.
    EXPECT_EQ(tpl_map("ix", P), nullptr);
    EXPECT_TRUE(said("unsupported option x\n")) << all_messages();
}

// Counts come from callers' dimensions and from outside data: a bad one fails
// the map instead of ending the process.
TEST_F(TplFormat, BadCountsFailTheMap)
{
    // A count of 0 is refused, and the parse failure for the whole format is reported after it.
    EXPECT_EQ(tpl_map("i#", P, 0), nullptr);
    EXPECT_TRUE(said("non-positive iteration count 0\n")) << all_messages();
    EXPECT_TRUE(said("failed to parse i#\n"));

    messages().clear();
    EXPECT_EQ(tpl_map("S(i)#", P, -3), nullptr);
    EXPECT_TRUE(said("non-positive iteration count -3\n")) << all_messages();

    messages().clear();
    // Eleven '#' in a row exceed the limit; the accepted case above uses ten.
    EXPECT_EQ(tpl_map("i###########", P, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), nullptr);
    EXPECT_TRUE(said("contiguous # exceeds hardcoded limit\n")) << all_messages();

    messages().clear();
    // The product 65536 * 65536 * 2 = 2^33 does not fit in 32 bits, so the map is refused instead
    // of wrapping.
    EXPECT_EQ(tpl_map("i###", P, 65536, 65536, 2), nullptr);
    EXPECT_TRUE(said("iteration count too large\n")) << all_messages();

    // No message here starts with FATAL, so each bad count goes through the normal error path and
    // not the fatal hook.
    for (const std::string &m : msgs()) EXPECT_EQ(m.rfind("FATAL", 0), std::string::npos) << m;
}

// Offsets of the fields and the stride, as the map lays them out.
TEST_F(TplFormat, StructureFieldLayout)
{
    struct Case {
        const char *fmt;
        int pounds;  // 0: no '#' after the structure, else one count of 2
        std::vector<size_t> offsets;
        size_t stride;  // 0: not checked
    };
    const Case cases[] = {
        {"S(cf)", 0, {0, 8}, 0},
        {"S(cf)#", 1, {0, 8}, 16},
        {"S(ic)#", 1, {0, 4}, 8},
        {"S(c$(cf))", 0, {0, 1, 8}, 0},
        {"S(cjiI)#", 1, {0, 2, 4, 8}, 16},
        {"S(c#sv)#", 1, {0, 8, 16}, 24},
    };
    // Aligned to 16 so that offsets measured from base equal the offsets the map chooses inside a
    // structure.
    alignas(16) static char base[256];
    for (const Case &c : cases) {
        tpl_node *tn;
        // This format needs two counts: 5 for "c#" inside the structure and 2 for the outer '#'.
        if (std::string(c.fmt) == "S(c#sv)#") tn = tpl_map(c.fmt, base, 5, 2);
        else tn = c.pounds ? tpl_map(c.fmt, base, 2) : tpl_map(c.fmt, base);
        ASSERT_NE(tn, nullptr) << c.fmt;
        size_t k = 0;
        // The root's children are the structure's fields in order, followed by a pound node if the
        // structure repeats.
        tpl_node *n = tn->children;
        // k counts fields until the pound node; with S(cf), for example, c sits at 0 and f at 8
        // after padding.
        for (; n && n->type != TPL_TYPE_POUND; n = n->next, k++) {
            ASSERT_LT(k, c.offsets.size()) << c.fmt;
            EXPECT_EQ((size_t)((char *)n->address - base), c.offsets[k]) << c.fmt << " field " << k;
        }
        EXPECT_EQ(k, c.offsets.size()) << c.fmt;
        if (c.stride) {
            ASSERT_NE(n, nullptr) << c.fmt;
            // The stride is the distance between consecutive structures, e.g. 16 for S(cjiI):
            // 2+2+4+8 bytes, aligned to 8.
            EXPECT_EQ(((tpl_pound_data *)n->data)->stride, c.stride) << c.fmt;
        }
        tpl_free(tn);
    }
}

// The layout must be the compiler's: an array of real structures survives a
// round trip field for field.
TEST_F(TplFormat, StructureLayoutMatchesTheCompiler)
{
    struct Rec {
        char c;
        double f;
        short j;
        int i;
        char *s;
        unsigned long long U;
    };
    // Checks the layout the cases above rely on: a double after a char starts at offset 8.
    static_assert(offsetof(Rec, f) == 8, "double at 8");
    Rec in[3] = {{'a', 1.5, -2, 7, (char *)"one", 11ULL},
                 {'b', -2.25, 3, -8, nullptr, 1ULL << 40},
                 {'c', 1e300, 32767, 123456, (char *)"", 0ULL}};
    tpl_node *tn = tpl_map("S(cfjisU)#", in, 3);
    ASSERT_NE(tn, nullptr);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    std::string img = dump_to_string(tn);
    tpl_free(tn);

    Rec out[3];
    // Zeroed so that any field the unpack does not write would not match its input.
    memset(out, 0, sizeof out);
    tn = tpl_map("S(cfjisU)#", out, 3);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(out[k].c, in[k].c);
        EXPECT_EQ(out[k].f, in[k].f);
        EXPECT_EQ(out[k].j, in[k].j);
        EXPECT_EQ(out[k].i, in[k].i);
        EXPECT_EQ(out[k].U, in[k].U);
        // A null string must stay null after the round trip, not turn into an empty string.
        if (in[k].s) {
            ASSERT_NE(out[k].s, nullptr);
            EXPECT_STREQ(out[k].s, in[k].s);
        } else {
            EXPECT_EQ(out[k].s, nullptr);
        }
        // Unpacked strings are heap memory owned by the caller; free(nullptr) is harmless for the
        // null one.
        free(out[k].s);
    }
    // Structure 0's fields come first in the image, then structure 1's.
    size_t data = 8 + strlen("S(cfjisU)#") + 1 + 4;
    EXPECT_EQ(img[data], 'a');
    tpl_free(tn);
}

TEST_F(TplFormat, FmuStateImageHeader)
{
    const char *fmt = "ifif#f#f#f#f#f#f#f#f#f#s#fiiiiiiiiiiiUfiS(ffffff)S(iiiiiiiiiiiii)Bf#";
    // Byte offsets below depend on this exact format length.
    ASSERT_EQ(strlen(fmt), 68u);
    // A distinctive value in the first data field so its position can be checked byte for byte.
    int toleranceDefined = 0x11223344, loggingOn = 1, ints[11] = {0}, ddUse = 0;
    double tolerance = 1e-5, arrays[10][3] = {{0}}, t = 2.5, nextOut = 0, dus[6] = {0}, delay[4] = {0};
    char *strings[2] = {(char *)"abc", nullptr};
    unsigned long long steps = 9;
    int bs[13] = {0};
    // Any bytes work for the binary field; the int array is just a convenient source.
    tpl_bin did = {ints, sizeof ints};
    tpl_node *tn = tpl_map(fmt, &toleranceDefined, &tolerance, &loggingOn, arrays[0], 3, arrays[1], 3, arrays[2], 3,
                           arrays[3], 3, arrays[4], 3, arrays[5], 3, arrays[6], 3, arrays[7], 3, arrays[8], 3,
                           arrays[9], 3, strings, 2, &t, &ints[0], &ints[1], &ints[2], &ints[3], &ints[4], &ints[5],
                           &ints[6], &ints[7], &ints[8], &ints[9], &ints[10], &steps, &nextOut, &ddUse, dus, bs,
                           &did, delay, 4);
    ASSERT_NE(tn, nullptr) << all_messages();
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    size_t sz = 0;
    ASSERT_EQ(tpl_dump(tn, TPL_SIZEONLY, &sz), 0);
    std::string img = dump_to_string(tn);
    ASSERT_EQ(img.size(), sz);
    EXPECT_EQ(img.substr(0, 3), "tpl");
    EXPECT_EQ(img[3], 2);
    EXPECT_EQ(read_u32(img, 4), sz);
    // The format string starts at byte 8 and ends with a NUL.
    EXPECT_EQ(std::string(img.data() + 8), fmt);
    // 8 + 68 + 1 = 77: the first fixed length follows the format and its NUL; it is the count 3 of
    // arrays[0].
    EXPECT_EQ(read_u32(img, 77), 3u);   // first fixed length
    // There are twelve fixed lengths (ten "f#", one "s#", the final "f#"), so the last is at 77 +
    // 11 * 4 = 121 and holds 4.
    EXPECT_EQ(read_u32(img, 121), 4u);  // last fixed length
    // Right after the twelve lengths, at 77 + 48 = 125, comes the first field value,
    // toleranceDefined.
    EXPECT_EQ(read_u32(img, 125), 0x11223344u);
    tpl_free(tn);
}

}  // namespace
