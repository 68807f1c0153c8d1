// Pack and unpack: round trips of every kind of item, arrays, structures,
// binary buffers and strings.

#include "tpl_test_support.h"

using namespace tpltest;

namespace {

// Uses the recording hooks of TplTest, so each test can check exactly what tpl reported.
class TplPack : public TplTest {};

// Packs, dumps to memory and loads the image into a second map.
std::string packed_image(tpl_node *tn)
{
    EXPECT_EQ(tpl_pack(tn, 0), 0);
    return dump_to_string(tn);
}

TEST_F(TplPack, EveryScalarTypeAndStringRoundTrips)
{
    char c = 'z';
    int32_t i = -123456789;
    uint32_t u = 4000000000u;
    int16_t j = -32768;
    uint16_t v = 65535;
    int64_t I = -(1LL << 62);
    uint64_t U = 0xfedcba9876543210ULL;
    double f = -1.0 / 3.0;
    char *s = (char *)"text with \x01 bytes";
    // The pointers follow the letters' order (c i j v u I U f s), not the declaration order; j, v
    // and u get their range limits so any truncation to a narrower type shows.
    tpl_node *tn = tpl_map("cijvuIUfs", &c, &i, &j, &v, &u, &I, &U, &f, &s);
    ASSERT_NE(tn, nullptr);
    std::string img = packed_image(tn);
    tpl_free(tn);

    char c2 = 0;
    int32_t i2 = 0;
    uint32_t u2 = 0;
    int16_t j2 = 0;
    uint16_t v2 = 0;
    int64_t I2 = 0;
    uint64_t U2 = 0;
    double f2 = 0;
    char *s2 = nullptr;
    tn = tpl_map("cijvuIUfs", &c2, &i2, &j2, &v2, &u2, &I2, &U2, &f2, &s2);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(c2, c);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(j2, j);
    EXPECT_EQ(v2, v);
    EXPECT_EQ(u2, u);
    EXPECT_EQ(I2, I);
    EXPECT_EQ(U2, U);
    EXPECT_EQ(f2, f);
    ASSERT_NE(s2, nullptr);
    EXPECT_STREQ(s2, s);
    // The unpacked string is a new allocation owned by the caller.
    free(s2);
    tpl_free(tn);
}

TEST_F(TplPack, FixedArraysAndStringArraysRoundTrip)
{
    int grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
    double d[4] = {0.5, -0.5, 1e-300, 7};
    const char *names[3] = {"a", nullptr, ""};
    // "i##" is a 2-by-3 grid with both counts passed after the pointer; the string array mixes
    // null and "" to check that both survive.
    tpl_node *tn = tpl_map("i##f#s#", grid, 2, 3, d, 4, names, 3);
    ASSERT_NE(tn, nullptr);
    std::string img = packed_image(tn);
    tpl_free(tn);

    int grid2[2][3] = {};
    double d2[4] = {};
    char *names2[3] = {};
    tn = tpl_map("i##f#s#", grid2, 2, 3, d2, 4, names2, 3);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(memcmp(grid, grid2, sizeof grid), 0);
    EXPECT_EQ(memcmp(d, d2, sizeof d), 0);
    EXPECT_STREQ(names2[0], "a");
    EXPECT_EQ(names2[1], nullptr);
    ASSERT_NE(names2[2], nullptr);
    EXPECT_STREQ(names2[2], "");
    // Frees all three; the null entry is a no-op.
    for (char *p : names2) free(p);
    tpl_free(tn);
}

TEST_F(TplPack, NullAndEmptyStringsDifferInTheImage)
{
    const char *s = nullptr;
    tpl_node *tn = tpl_map("s", &s);
    std::string null_img = packed_image(tn);
    s = "";
    std::string empty_img = packed_image(tn);
    tpl_free(tn);
    // 8 header bytes, "s" plus its NUL, no fixed lengths; the single 4-byte length field follows.
    const size_t data = 8 + 2 + 0;
    // Flags 2: string lengths are stored plus one.
    EXPECT_EQ(null_img[3], 2);
    ASSERT_EQ(null_img.size(), data + 4);
    ASSERT_EQ(empty_img.size(), data + 4);
    EXPECT_EQ(read_u32(null_img, data), 0u);
    // Null is stored as 0 and "" as 1, so the two stay apart.
    EXPECT_EQ(read_u32(empty_img, data), 1u);

    // Starts non-null so the test proves unpack writes null instead of leaving the pointer alone.
    char *out = (char *)"untouched";
    tn = tpl_map("s", &out);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, null_img.data(), null_img.size()), 0);
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(out, nullptr);
    // A second load into the same map replaces the first image.
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, empty_img.data(), empty_img.size()), 0);
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "");
    free(out);
    tpl_free(tn);
}

TEST_F(TplPack, VariableArrayCountsDownWhileUnpacking)
{
    int x = 0;
    tpl_node *tn = tpl_map("A(i)", &x);
    // Packs elements 10, 11 and 12.
    for (x = 10; x < 13; x++) ASSERT_EQ(tpl_pack(tn, 1), 0);
    EXPECT_EQ(tpl_Alen(tn, 1), 3);
    std::string img = dump_to_string(tn);
    tpl_free(tn);

    tn = tpl_map("A(i)", &x);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0);
    EXPECT_EQ(tpl_Alen(tn, 1), 3);
    for (int expect = 3; expect >= 1; expect--) {
        // The return counts down 3, 2, 1 while x takes 13 - 3 = 10, then 11 and 12, so the
        // elements come back in pack order.
        ASSERT_EQ(tpl_unpack(tn, 1), expect);
        EXPECT_EQ(x, 13 - expect);
    }
    // An exhausted array returns 0, not -1, and its length drops to 0.
    EXPECT_EQ(tpl_unpack(tn, 1), 0);
    EXPECT_EQ(tpl_Alen(tn, 1), 0);
    // The root has no elements of its own.
    EXPECT_EQ(tpl_unpack(tn, 0), 1);
    tpl_free(tn);
}

TEST_F(TplPack, AlenAndIndexErrors)
{
    int x = 0;
    // Index 0 is the root and index 1 the only A; anything higher is out of range.
    tpl_node *tn = tpl_map("iA(i)", &x, &x);
    // The root is not an array: -1 but no message.
    EXPECT_EQ(tpl_Alen(tn, 0), -1);
    EXPECT_TRUE(msgs().empty());
    EXPECT_EQ(tpl_Alen(tn, 2), -1);
    // tpl_Alen reports bad indexes in tpl_unpack's words.
    EXPECT_TRUE(said("invalid index 2 to tpl_unpack\n")) << all_messages();
    EXPECT_EQ(tpl_pack(tn, 2), -1);
    EXPECT_TRUE(said("invalid index 2 to tpl_pack\n"));
    EXPECT_EQ(tpl_pack(tn, -1), -1);
    EXPECT_EQ(tpl_unpack(tn, 5), -1);
    EXPECT_TRUE(said("invalid index 5 to tpl_unpack\n"));
    EXPECT_EQ(tpl_pack(nullptr, 0), -1);
    tpl_free(tn);
}

TEST_F(TplPack, NestedArraysRoundTrip)
{
    int v = 0;
    tpl_node *tn = tpl_map("A(A(i))", &v);
    // Outer elements of 2, 0 and 3 inner values.
    const std::vector<std::vector<int>> rows = {{1, 2}, {}, {3, 4, 5}};
    for (const auto &row : rows) {
        for (int x : row) {
            v = x;
            // Index 2 adds an inner element to the outer element still open; packing index 1 then
            // closes it, so the empty row is an outer element with no inner ones.
            ASSERT_EQ(tpl_pack(tn, 2), 0);
        }
        ASSERT_EQ(tpl_pack(tn, 1), 0);
    }
    std::string img = dump_to_string(tn);
    tpl_free(tn);

    tn = tpl_map("A(A(i))", &v);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    // The inner count is known only once its outer element is unpacked.
    EXPECT_EQ(tpl_unpack(tn, 2), 0);
    std::vector<std::vector<int>> got;
    // Each outer unpack makes the next inner elements available; the inner loop drains them until
    // 0.
    while (tpl_unpack(tn, 1) > 0) {
        got.emplace_back();
        while (tpl_unpack(tn, 2) > 0) got.back().push_back(v);
    }
    EXPECT_EQ(got, rows);
    tpl_free(tn);
}

TEST_F(TplPack, StructuresWithCountsInsideArrays)
{
    struct P {
        int id;
        char *name;
        double w;
    } ps[2];
    int tag = 0;
    // Each array element carries tag and a block of 2 P's; the struct's members line up with i, s,
    // f.
    tpl_node *tn = tpl_map("A(iS(isf)#)", &tag, ps, 2);
    ASSERT_NE(tn, nullptr);
    for (int e = 0; e < 3; e++) {
        tag = 100 + e;
        ps[0] = {e, (char *)"first", e * 0.5};
        ps[1] = {-e, e == 1 ? nullptr : (char *)"second", -e * 0.25};
        ASSERT_EQ(tpl_pack(tn, 1), 0);
    }
    std::string img = dump_to_string(tn);
    tpl_free(tn);

    // Zeroed before mapping so the checks can't pass on the values left over from packing.
    memset(ps, 0, sizeof ps);
    tn = tpl_map("A(iS(isf)#)", &tag, ps, 2);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    for (int e = 0; e < 3; e++) {
        // Counts down 3, 2, 1 as in the plain array test.
        ASSERT_EQ(tpl_unpack(tn, 1), 3 - e);
        EXPECT_EQ(tag, 100 + e);
        EXPECT_EQ(ps[0].id, e);
        EXPECT_STREQ(ps[0].name, "first");
        EXPECT_EQ(ps[0].w, e * 0.5);
        EXPECT_EQ(ps[1].id, -e);
        if (e == 1) EXPECT_EQ(ps[1].name, nullptr);
        else EXPECT_STREQ(ps[1].name, "second");
        EXPECT_EQ(ps[1].w, -e * 0.25);
        // Each unpack allocates new names, freed per element; the null one frees nothing.
        free(ps[0].name);
        free(ps[1].name);
    }
    tpl_free(tn);
}

TEST_F(TplPack, BinaryBuffersRoundTrip)
{
    unsigned char bytes[300];
    // k * 7 wraps at 256, so the 300 bytes are not a simple ramp, and the size needs more than one
    // byte.
    for (int k = 0; k < 300; k++) bytes[k] = (unsigned char)(k * 7);
    tpl_bin b = {bytes, sizeof bytes};
    tpl_bin empty = {nullptr, 0};
    tpl_bin el = {nullptr, 0};
    tpl_node *tn = tpl_map("BBA(B)", &b, &empty, &el);
    for (uint32_t n : {3u, 0u}) {
        el = {bytes + 10, n};
        ASSERT_EQ(tpl_pack(tn, 1), 0);
    }
    std::string img = packed_image(tn);
    tpl_free(tn);

    // Preset to junk so the test proves an empty binary unpacks as a null address with size 0.
    tpl_bin b2 = {}, empty2 = {(void *)1, 5}, el2 = {};
    tn = tpl_map("BBA(B)", &b2, &empty2, &el2);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    ASSERT_EQ(b2.sz, 300u);
    EXPECT_EQ(memcmp(b2.addr, bytes, 300), 0);
    EXPECT_EQ(empty2.addr, nullptr);
    EXPECT_EQ(empty2.sz, 0u);
    // Element sizes 3 and 0 come back in pack order.
    ASSERT_EQ(tpl_unpack(tn, 1), 2);
    ASSERT_EQ(el2.sz, 3u);
    EXPECT_EQ(memcmp(el2.addr, bytes + 10, 3), 0);
    free(el2.addr);
    ASSERT_EQ(tpl_unpack(tn, 1), 1);
    EXPECT_EQ(el2.addr, nullptr);
    EXPECT_EQ(el2.sz, 0u);
    free(b2.addr);
    tpl_free(tn);
}

TEST_F(TplPack, SecondRootPackReplacesTheFirst)
{
    int i = 1;
    const char *s = "first value";
    tpl_bin b = {(void *)"xy", 2};
    tpl_node *tn = tpl_map("isB", &i, &s, &b);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    i = 2;
    s = "second";
    b = {(void *)"z", 1};
    // packed_image packs the root again, after the first root pack.
    std::string img = packed_image(tn);

    int i2 = 0;
    char *s2 = nullptr;
    tpl_bin b2 = {};
    tpl_node *out = tpl_map("isB", &i2, &s2, &b2);
    ASSERT_EQ(tpl_load(out, TPL_MEMORY, img.data(), img.size()), 0);
    ASSERT_EQ(tpl_unpack(out, 0), 1);
    EXPECT_EQ(i2, 2);
    EXPECT_STREQ(s2, "second");
    ASSERT_EQ(b2.sz, 1u);
    // Only the second values are in the image.
    EXPECT_EQ(*(char *)b2.addr, 'z');
    free(s2);
    free(b2.addr);
    tpl_free(out);
    tpl_free(tn);
}

TEST_F(TplPack, UnpackOfAPackedMapGivesThePackedValues)
{
    int i = 5;
    const char *s = "kept";
    int e = 0;
    tpl_node *tn = tpl_map("isA(i)", &i, &s, &e);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    for (e = 1; e <= 2; e++) ASSERT_EQ(tpl_pack(tn, 1), 0);
    i = 0;
    s = nullptr;
    e = 0;
    // Unpacking straight from a packed map, without dump or load, yields the packed values.
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(i, 5);
    EXPECT_STREQ(s, "kept");
    // s is freed, so the unpack hands back its own allocation rather than the packed pointer.
    free((void *)s);
    EXPECT_EQ(tpl_unpack(tn, 1), 2);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(tpl_unpack(tn, 1), 1);
    EXPECT_EQ(e, 2);
    tpl_free(tn);
}

TEST_F(TplPack, UnpackOfAFreshMapFails)
{
    int i = 0;
    tpl_node *tn = tpl_map("iA(i)", &i, &i);
    EXPECT_EQ(tpl_unpack(tn, 0), -1);
    EXPECT_TRUE(said("tpl_unpack: nothing packed or loaded\n")) << all_messages();
    // A fresh array has no elements: 0, not a failure.
    EXPECT_EQ(tpl_unpack(tn, 1), 0);
    tpl_free(tn);
}

// A failed allocation is reported and fails the call; the map stays usable.
TEST_F(TplPack, OutOfMemoryFailsThePackOnly)
{
    // Static because the lambda must convert to a plain function pointer and cannot capture; it
    // counts the allocations still allowed. TearDown restores the saved hooks, malloc included.
    static int budget;
    tpl_hook.malloc = [](size_t n) -> void * { return budget-- > 0 ? malloc(n) : nullptr; };
    const char *s = "abc";
    int i = 0;
    budget = 1000;
    tpl_node *tn = tpl_map("A(is)", &i, &s);
    ASSERT_NE(tn, nullptr);
    budget = 1;  // the element, not the string copy
    EXPECT_EQ(tpl_pack(tn, 1), -1);
    EXPECT_TRUE(said("out of memory\n"));
    // The failed pack adds nothing to the array.
    EXPECT_EQ(tpl_Alen(tn, 1), 0);
    budget = 1000;
    ASSERT_EQ(tpl_pack(tn, 1), 0);
    EXPECT_EQ(tpl_Alen(tn, 1), 1);
    std::string img = dump_to_string(tn);
    EXPECT_FALSE(img.empty());
    tpl_free(tn);
    // The failure went through oops, not the fatal hook.
    for (const std::string &m : msgs()) EXPECT_EQ(m.rfind("FATAL", 0), std::string::npos) << m;
}

}  // namespace
