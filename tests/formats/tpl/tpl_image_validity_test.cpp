// Images built byte by byte: the exact layout, each validity rule, and
// images from a big-endian writer or with the old string convention.

#include <functional>

#include "tpl_test_support.h"

using namespace tpltest;

namespace {

// One fixed count ("#" after c) and one variable array of strings between an int and a binary
// buffer; the count comes from tpl_map's arguments, not from the format.
const char kFmt[] = "ic#A(s)B";

// Receives every value a test maps with kFmt: s takes one array element at a time and b the binary
// buffer.
struct Vars {
    int i = 0;
    char c[2] = {};
    char *s = nullptr;
    tpl_bin b = {};
};

tpl_node *map_of(Vars *v)
{
    // The 2 after v->c is the c# count; an image is loaded only if its stored fixed length equals
    // it, which the "fixed length differs" case breaks.
    return tpl_map(kFmt, &v->i, v->c, 2, &v->s, &v->b);
}

// The image of i = 7, c = "xy", the array {"a", null}, B = "abc"; each part
// can be overridden to break one rule.
struct Parts {
    bool big = false;
    unsigned char flags = 2;
    std::string fmt = kFmt;
    std::vector<uint32_t> fxlens = {2};
    uint32_t acount = 2;
    // "a" stored as strlen + 1 under flags 2.
    uint32_t first_string_len = 2;
    uint32_t blen = 3;
};

// The length field at offset 4 is patched by done(); with the defaults the image is 8 (magic,
// flags, length) + 9 (kFmt and its NUL) + 4 (fixed length) + 4 + 2 + 4 + (4 + 1) + 4 + (4 + 3) =
// 47 bytes.
std::string image(const Parts &p)
{
    ImageBuilder b;
    b.big = p.big;
    b.header(p.fmt, p.fxlens, p.flags).i32(7).raw("xy", 2).u32(p.acount);
    // str(nullptr) writes a bare 0, the null second element.
    b.u32(p.first_string_len).raw("a", 1).str(nullptr);
    b.u32(p.blen).raw("abc", 3);
    return b.done();
}

class TplValidity : public TplTest {};

// Packs the root first, then one array element per tpl_pack(tn, 1); the s value at each pack is
// what gets stored, so changing v.s between packs gives two elements.
TEST_F(TplValidity, HandBuiltImageIsWhatTheLibraryWrites)
{
    Vars v;
    v.i = 7;
    memcpy(v.c, "xy", 2);
    v.b = {(void *)"abc", 3};
    tpl_node *tn = map_of(&v);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    v.s = (char *)"a";
    ASSERT_EQ(tpl_pack(tn, 1), 0);
    v.s = nullptr;
    ASSERT_EQ(tpl_pack(tn, 1), 0);
    // Byte-for-byte equality makes the hand-built layout the reference that every refusal case
    // below is derived from.
    EXPECT_EQ(dump_to_string(tn), image(Parts()));
    tpl_free(tn);
}

TEST_F(TplValidity, EachRuleRefusesItsImage)
{
    const std::string good = image(Parts());
    auto with = [](std::function<void(Parts &)> change) {
        Parts p;
        change(p);
        return image(p);
    };
    // Overwrites in place and keeps the size, so only the patched bytes differ from the good
    // image.
    auto patched = [&](size_t off, const std::string &bytes) {
        std::string s = good;
        s.replace(off, bytes.size(), bytes);
        return s;
    };
    // Stores the string's real size at offset 4 in host order, so a truncated or lengthened image
    // is refused for its content rather than for its length field.
    auto total_fixed = [](std::string s) {
        uint32_t n = (uint32_t)s.size();
        memcpy(&s[4], &n, 4);
        return s;
    };
    const std::string invalid = "not a valid tpl file\n";
    struct Case {
        const char *rule;
        std::string img;
        std::string message;
    };
    // All but "format differs" yield the same generic message; the shortened format is well
    // formed, so the library reports the mismatch with the map instead, before looking at the
    // data.
    const Case cases[] = {
        {"8 bytes only", good.substr(0, 8), invalid},
        {"empty", "", invalid},
        {"magic", patched(0, "tpL"), invalid},
        {"flags 4 and up", patched(3, "\x06"), invalid},
        {"total length", total_fixed(good + "z").substr(0, good.size()), invalid},
        {"format without its end", total_fixed(good.substr(0, 8) + "ic#A(s)"), invalid},
        {"format character", with([](Parts &p) { p.fmt = "ic#A(x)B"; }), invalid},
        {"format differs", with([](Parts &p) { p.fmt = "ic#A(s)"; }), "format signature mismatch\n"},
        {"fixed lengths missing", total_fixed(good.substr(0, 8 + sizeof kFmt + 2)), invalid},
        {"fixed length differs", with([](Parts &p) { p.fxlens = {3}; }), invalid},
        {"string runs past the end", with([](Parts &p) { p.first_string_len = 0xFFFFFFFFu; }), invalid},
        {"string one past the end", with([](Parts &p) { p.first_string_len = 20; }), invalid},
        {"binary runs past the end", with([](Parts &p) { p.blen = 0xFFFFFFF0u; }), invalid},
        {"binary one past the end", with([](Parts &p) { p.blen = 4; }), invalid},
        {"array count too large", with([](Parts &p) { p.acount = 0x7FFFFFFFu; }), invalid},
        {"array count past INT_MAX", with([](Parts &p) { p.acount = 0xFFFFFFFFu; }), invalid},
        {"cut inside the data", total_fixed(good.substr(0, good.size() - 2)), invalid},
        {"trailing bytes", total_fixed(good + "zz"), invalid},
    };
    for (const Case &c : cases) {
        // Cleared per case so the check below sees exactly this case's single message.
        messages().clear();
        Vars v;
        tpl_node *tn = map_of(&v);
        EXPECT_EQ(tpl_load(tn, TPL_MEMORY, c.img.data(), c.img.size()), -1) << c.rule;
        EXPECT_EQ(msgs(), std::vector<std::string>{c.message}) << c.rule;
        // Nothing is attached after a refusal.
        EXPECT_EQ(tpl_unpack(tn, 0), -1) << c.rule;
        tpl_free(tn);
    }

    // The well-formed image itself passes.
    Vars v;
    tpl_node *tn = map_of(&v);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, good.data(), good.size()), 0);
    tpl_free(tn);
}

// Trailing bytes are allowed only with TPL_ALLOWEXCESS; then the stored
// length is not compared either.
TEST_F(TplValidity, ExcessBytes)
{
    // The stored length (47) no longer matches the buffer size (62).
    std::string buf = image(Parts()) + "unrelated bytes";
    Vars v;
    tpl_node *tn = map_of(&v);
    EXPECT_EQ(tpl_load(tn, TPL_MEMORY, buf.data(), buf.size()), -1);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY | TPL_ALLOWEXCESS, buf.data(), buf.size()), 0);
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(v.i, 7);
    // Unpacking B hands over a buffer the caller frees; the array is never unpacked here, so v.s
    // stays null.
    free(v.b.addr);
    tpl_free(tn);
}

// The root unpack returns 1; each array unpack returns how many elements remained including the
// one just taken (2, then 1). Each unpacked string is the caller's to free; free(nullptr) is
// harmless.
void expect_values(tpl_node *tn, Vars *v, const char *second)
{
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(v->i, 7);
    EXPECT_EQ(std::string(v->c, 2), "xy");
    ASSERT_EQ(v->b.sz, 3u);
    EXPECT_EQ(memcmp(v->b.addr, "abc", 3), 0);
    ASSERT_EQ(tpl_unpack(tn, 1), 2);
    EXPECT_STREQ(v->s, "a");
    free(v->s);
    ASSERT_EQ(tpl_unpack(tn, 1), 1);
    if (second) {
        ASSERT_NE(v->s, nullptr);
        EXPECT_STREQ(v->s, second);
    } else {
        EXPECT_EQ(v->s, nullptr);
    }
    free(v->s);
    free(v->b.addr);
}

TEST_F(TplValidity, BigEndianWriterIsReadBack)
{
    Parts p;
    p.big = true;
    // Flags 3 keeps the string bit of 2 and adds bit 0, which goes with big-endian numbers here
    // and in the f#U image below (flags 1).
    p.flags = 3;
    std::string img = image(p);
    Vars v;
    tpl_node *tn = map_of(&v);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    expect_values(tn, &v, nullptr);
    tpl_free(tn);

    // Doubles and 64-bit values are reversed element by element.
    ImageBuilder b;
    b.big = true;
    // Eight distinct bytes in the 64-bit value expose any swap in the wrong order; -1.5 and 1e-7
    // do the same for doubles.
    b.header("f#U", {2}, 1).f64(-1.5).f64(1e-7).num<uint64_t>(0x0102030405060708ULL);
    std::string img2 = b.done();
    double f[2] = {};
    uint64_t U = 0;
    tn = tpl_map("f#U", f, 2, &U);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img2.data(), img2.size()), 0) << all_messages();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(f[0], -1.5);
    EXPECT_EQ(f[1], 1e-7);
    EXPECT_EQ(U, 0x0102030405060708ULL);
    tpl_free(tn);
}

// Flags bit 1 clear: length fields hold the plain text length, 0 is "".
TEST_F(TplValidity, OldStringConventionIsReadBack)
{
    ImageBuilder b;
    b.header(kFmt, {2}, 0).i32(7).raw("xy", 2).u32(2);
    // Old convention: 1 for "a" and 0 for the second element, which therefore reads back as ""
    // since null cannot be expressed.
    b.u32(1).raw("a", 1).u32(0);
    b.u32(3).raw("abc", 3);
    std::string img = b.done();
    Vars v;
    tpl_node *tn = map_of(&v);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    expect_values(tn, &v, "");
    tpl_free(tn);
}

}  // namespace
