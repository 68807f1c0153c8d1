// Dump and load in every mode: memory, a caller's buffer, size only, named
// file (through a mapping) and descriptor.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "tpl_test_support.h"

using namespace tpltest;

namespace {

// One map over a few variables of each kind.
struct Vars {
    // Filled by unpack from the first int of the image and packed from again by packed_sample.
    int i = 0;
    // Three doubles, matching the count 3 that map_of passes for "f#".
    double f[3] = {};
    // After an unpack this points to heap memory that expect_sample frees; before that it may
    // point to a literal.
    char *s = nullptr;
    // Like s, the address is heap memory after an unpack and is freed by expect_sample.
    tpl_bin b = {};
    // The single slot that every pack or unpack at index 1 reads or writes, one element of the
    // A(i) array at a time.
    int a = 0;
};

// One address per letter, in this order: int, double array with a count, string, binary, then a
// variable array of ints; sizeof kFmt is 10 because it counts the terminating NUL.
const char kFmt[] = "if#sBA(i)";

tpl_node *map_of(Vars *v)
{
    // Arguments follow kFmt letter by letter, and the array count 3 comes right after the array
    // address for "f#"; every test that loads builds its map here, so the format and counts always
    // match the dumped image.
    return tpl_map(kFmt, &v->i, v->f, 3, &v->s, &v->b, &v->a);
}

// A packed map with known values; its image is returned in *img.
tpl_node *packed_sample(Vars *v, std::string *img = nullptr)
{
    // Static, so the address stored in v->b stays valid for every later pack of the returned map,
    // even after this function returns.
    static char bytes[] = "binary";
    v->i = 42;
    v->f[0] = 1.25;
    v->f[1] = -2;
    v->f[2] = 1e10;
    v->s = (char *)"hello";
    v->b = {bytes, 6};
    tpl_node *tn = map_of(v);
    // Index 0 packs the top-level fields; the A(i) elements are packed separately at index 1.
    EXPECT_EQ(tpl_pack(tn, 0), 0);
    // Each pack at index 1 appends the current value of v->a, so the array gets 7 then 8, and v->a
    // ends at 9.
    for (v->a = 7; v->a < 9; v->a++) EXPECT_EQ(tpl_pack(tn, 1), 0);
    if (img) *img = dump_to_string(tn);
    return tn;
}

// Unpacks a loaded map and checks the sample values.
void expect_sample(tpl_node *tn, Vars *v)
{
    // Unpacking index 0 fills i, f, s and b; the array elements are read only by the index-1 calls
    // below, one element per call, in the order they were packed.
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(v->i, 42);
    EXPECT_EQ(v->f[0], 1.25);
    EXPECT_EQ(v->f[1], -2);
    EXPECT_EQ(v->f[2], 1e10);
    ASSERT_NE(v->s, nullptr);
    EXPECT_STREQ(v->s, "hello");
    ASSERT_EQ(v->b.sz, 6u);
    EXPECT_EQ(memcmp(v->b.addr, "binary", 6), 0);
    EXPECT_EQ(tpl_unpack(tn, 1), 2);
    EXPECT_EQ(v->a, 7);
    EXPECT_EQ(tpl_unpack(tn, 1), 1);
    EXPECT_EQ(v->a, 8);
    // The unpacked string and binary are released with free, so the caller owns them after unpack.
    free(v->s);
    free(v->b.addr);
    // Reset so that a second expect_sample on the same Vars, as in the descriptor and file tests,
    // does not free these pointers twice.
    v->s = nullptr;
    v->b = {};
}

class TplDumpLoad : public TplTest {};

TEST_F(TplDumpLoad, SizeOnlyMatchesTheMemoryDump)
{
    Vars v;
    std::string img;
    tpl_node *tn = packed_sample(&v, &img);
    size_t sz = 0;
    // TPL_SIZEONLY only stores the image size in sz and builds no image.
    ASSERT_EQ(tpl_dump(tn, TPL_SIZEONLY, &sz), 0);
    EXPECT_EQ(sz, img.size());
    // Bytes 4 to 7 of the image hold the length of the whole image, so a reader can find where it
    // ends.
    EXPECT_EQ(read_u32(img, 4), img.size());
    tpl_free(tn);

    // A second, separate Vars shows that the values come from the image and not from variables
    // shared with the packing map.
    Vars out;
    tn = map_of(&out);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    expect_sample(tn, &out);
    tpl_free(tn);
}

TEST_F(TplDumpLoad, CallersBufferMustHoldTheImage)
{
    Vars v;
    std::string img;
    tpl_node *tn = packed_sample(&v, &img);
    // Four spare bytes, and every byte filled with a marker, so a write outside the image, or by a
    // refused dump, shows up.
    std::vector<char> buf(img.size() + 4, '\x5a');

    // One byte too few: the dump fails, the message names the exact size needed, and the check
    // below shows nothing was written.
    EXPECT_EQ(tpl_dump(tn, TPL_MEMORY | TPL_USERBUF, buf.data(), img.size() - 1), -1);
    EXPECT_TRUE(said("tpl_dump: buffer too small, need " + std::to_string(img.size()) + " bytes\n"))
        << all_messages();
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](char c) { return c == '\x5a'; }));

    // A buffer larger than the image is accepted; only img.size() bytes are written, so the four
    // spare bytes keep the marker.
    ASSERT_EQ(tpl_dump(tn, TPL_MEMORY | TPL_USERBUF, buf.data(), buf.size()), 0);
    EXPECT_EQ(std::string(buf.data(), img.size()), img);
    EXPECT_EQ(std::string(buf.data() + img.size(), 4), "\x5a\x5a\x5a\x5a");
    tpl_free(tn);
}

TEST_F(TplDumpLoad, LoadedMapDumpsOnlyAfterANewPack)
{
    Vars v;
    std::string img;
    tpl_node *tn = packed_sample(&v, &img);
    tpl_free(tn);

    tn = map_of(&v);
    // Loading attaches the image to the map, and from then on the map refuses to dump.
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0);
    size_t sz;
    EXPECT_EQ(tpl_dump(tn, TPL_SIZEONLY, &sz), -1);
    EXPECT_TRUE(said("error: tpl_dump called for a loaded tpl\n"));
    // Packing again replaces the loaded image, after which a dump succeeds.
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    EXPECT_EQ(tpl_dump(tn, TPL_SIZEONLY, &sz), 0);
    tpl_free(tn);
}

// Storage is cleared when made, so an image of a map never packed carries
// zeros and null strings, never leftover heap bytes.
TEST_F(TplDumpLoad, NeverPackedMapDumpsAValidZeroImage)
{
    // Static because the hook is a captureless lambda, which can reach a static but cannot capture
    // a local.
    static int allocations;
    // Every block handed out by this hook starts as non-zero bytes, so an all-zero image below can
    // only come from the library clearing storage itself.
    tpl_hook.malloc = [](size_t n) -> void * {
        void *p = malloc(n);
        if (p) memset(p, 0xA5, n);  // what an uncleared block would hold
        allocations++;
        return p;
    };
    Vars v;
    tpl_node *tn = map_of(&v);
    std::string img = dump_to_string(tn);
    ASSERT_FALSE(img.empty()) << all_messages();
    // Header part: 8-byte preamble, 10 bytes of format with its NUL, and one 4-byte fixed length
    // for "f#", giving 22.
    size_t data = 8 + sizeof kFmt + 4;
    // The data mirrors the fields in order: 4 for i, 24 for three doubles, then 4 each for s, B
    // and A, so the image is 22 + 40 = 62 bytes.
    ASSERT_EQ(img.size(), data + 4 + 24 + 4 + 4 + 4);
    EXPECT_TRUE(std::all_of(img.begin() + (long)data, img.end(), [](char c) { return c == 0; }));
    tpl_free(tn);

    tn = map_of(&v);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), 0) << all_messages();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    // The zero words load back as a null string and a null binary address, not as empty
    // allocations.
    EXPECT_EQ(v.s, nullptr);
    EXPECT_EQ(v.b.addr, nullptr);
    tpl_free(tn);
    // Without this the zero check could pass simply because the hook was never used.
    EXPECT_GT(allocations, 0);
}

TEST_F(TplDumpLoad, MemoryLoadRefusals)
{
    Vars v;
    std::string img;
    tpl_node *tn = packed_sample(&v, &img);
    tpl_free(tn);

    // Another format.
    int x;
    // A map with a different format string is refused before any data is read.
    tn = tpl_map("i", &x);
    EXPECT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), -1);
    EXPECT_TRUE(said("format signature mismatch\n")) << all_messages();
    tpl_free(tn);

    // Same characters, another count: not valid in memory mode.
    messages().clear();
    double f4[4];
    // Same letters, but the fixed length is 4 instead of 3; in memory mode this is reported only
    // as an invalid image, while file mode names the array length mismatch.
    tn = tpl_map(kFmt, &v.i, f4, 4, &v.s, &v.b, &v.a);
    EXPECT_EQ(tpl_load(tn, TPL_MEMORY, img.data(), img.size()), -1);
    EXPECT_TRUE(said("not a valid tpl file\n")) << all_messages();
    tpl_free(tn);

    // One byte more than the image: only with excess allowed.
    messages().clear();
    // One trailing byte makes the image length disagree with the buffer size.
    std::string longer = img + "!";
    tn = map_of(&v);
    EXPECT_EQ(tpl_load(tn, TPL_MEMORY, longer.data(), longer.size()), -1);
    EXPECT_TRUE(said("not a valid tpl file\n"));
    // TPL_ALLOWEXCESS lets the buffer be longer than its image; the same map loads fine after its
    // failed first attempt.
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY | TPL_ALLOWEXCESS, longer.data(), longer.size()), 0);
    expect_sample(tn, &v);
    tpl_free(tn);
}

TEST_F(TplDumpLoad, ModeAndRootErrors)
{
    Vars v;
    tpl_node *tn = packed_sample(&v);
    // A dump needs a mode; 0 selects none and is refused.
    EXPECT_EQ(tpl_dump(tn, 0), -1);
    EXPECT_TRUE(said("unsupported tpl_dump mode 0\n"));
    // TPL_USERBUF alone is not a load mode; the message shows the flag's numeric value.
    EXPECT_EQ(tpl_load(tn, TPL_USERBUF), -1);
    EXPECT_TRUE(said("unsupported tpl_load mode 4\n"));
    std::string img = dump_to_string(tn);
    // Only a root node from tpl_map can be loaded into; null is refused with a message.
    EXPECT_EQ(tpl_load(nullptr, TPL_MEMORY, img.data(), img.size()), -1);
    EXPECT_TRUE(said("error: tpl_load to non-root node\n"));
    tpl_free(tn);
}

// With TPL_FREEIMAGE the map owns the buffer, but a failed load leaves it
// with the caller (who frees it here; a double free would be caught).
TEST_F(TplDumpLoad, FreeImageOwnership)
{
    Vars v;
    std::string img;
    tpl_node *tn = packed_sample(&v, &img);
    tpl_free(tn);

    // Allocated with malloc because TPL_FREEIMAGE makes the map release the buffer itself when it
    // is freed.
    char *owned = (char *)malloc(img.size());
    memcpy(owned, img.data(), img.size());
    tn = map_of(&v);
    ASSERT_EQ(tpl_load(tn, TPL_MEMORY | TPL_FREEIMAGE, owned, img.size()), 0);
    expect_sample(tn, &v);
    tpl_free(tn);

    char *kept = (char *)malloc(img.size());
    memcpy(kept, img.data(), img.size());
    // Spoiling the first byte makes the load fail, so the buffer stays with the caller and is
    // freed at the end of the test.
    kept[0] = 'X';
    tn = map_of(&v);
    EXPECT_EQ(tpl_load(tn, TPL_MEMORY | TPL_FREEIMAGE, kept, img.size()), -1);
    // No image stays attached: the map dumps again.
    size_t sz;
    // A successful dump shows the failed load left no image attached, since a loaded map would
    // refuse to dump.
    EXPECT_EQ(tpl_dump(tn, TPL_SIZEONLY, &sz), 0);
    tpl_free(tn);
    free(kept);
}

TEST_F(TplDumpLoad, NamedFileRoundTrip)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir.file("state.tpl");
    Vars v;
    std::string img;
    tpl_node *tn = packed_sample(&v, &img);
    // Named-file mode takes the path as its only argument after the mode.
    ASSERT_EQ(tpl_dump(tn, TPL_NAMEDFILE, path.c_str()), 0) << all_messages();
    tpl_free(tn);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ((size_t)st.st_size, img.size());
    // umask can only be read by setting it, so it is set back at once.
    mode_t mask = umask(0);
    umask(mask);
    // The file is created with permission bits 0664, reduced by the process umask.
    EXPECT_EQ(st.st_mode & 0777, 0664 & ~mask);

    Vars out;
    tn = map_of(&out);
    ASSERT_EQ(tpl_load(tn, TPL_NAMEDFILE, path.c_str()), 0) << all_messages();
    expect_sample(tn, &out);
    // A second load of the same map replaces the first mapping.
    ASSERT_EQ(tpl_load(tn, TPL_NAMEDFILE, path.c_str()), 0);
    tpl_free(tn);

    // A shorter second dump truncates the file.
    int x = 3;
    tn = tpl_map("i", &x);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    ASSERT_EQ(tpl_dump(tn, TPL_NAMEDFILE, path.c_str()), 0);
    tpl_free(tn);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The format "i" plus its NUL takes 2 bytes, so the file is 8 + 2 + 4 = 14 bytes; the larger
    // first image is gone, proving truncation.
    EXPECT_EQ(st.st_size, 8 + 2 + 4);
}

TEST_F(TplDumpLoad, NamedFileRefusals)
{
    TempDir dir;
    Vars v;
    std::string img;
    tpl_node *tn = packed_sample(&v, &img);
    std::string missing = dir.file("missing.tpl");
    std::string bad_dir = dir.file("no/such/dir.tpl");
    // A parent directory that does not exist makes the open fail; the message adds the system
    // error text.
    EXPECT_EQ(tpl_dump(tn, TPL_NAMEDFILE, bad_dir.c_str()), -1);
    EXPECT_TRUE(said("Couldn't open file " + bad_dir + ": No such file or directory\n")) << all_messages();
    tpl_free(tn);

    tn = map_of(&v);
    messages().clear();
    EXPECT_EQ(tpl_load(tn, TPL_NAMEDFILE, missing.c_str()), -1);
    EXPECT_TRUE(said("Couldn't open file " + missing + ": No such file or directory\n")) << all_messages();
    // A failed load of a missing file gives two messages: the open error, then a summary naming
    // the file.
    EXPECT_TRUE(said("tpl_load failed for file " + missing + "\n"));
    tpl_free(tn);

    // In file mode the messages name the file and tell the rule apart.
    enum Map { OTHER_FORMAT, OTHER_COUNT, SAME };
    struct Case {
        std::string content;
        Map map;
        std::string message;
    };
    // The first two cases reuse the full image with a map that does not match it; the third cuts
    // off the last byte for a matching map.
    const Case cases[] = {
        {img, OTHER_FORMAT, ": format signature mismatch\n"},
        {img, OTHER_COUNT, ": array lengths mismatch\n"},
        {img.substr(0, img.size() - 1), SAME, ": not a valid tpl file\n"},
    };
    std::string path = dir.file("image.tpl");
    for (const Case &c : cases) {
        // "wb" truncates, so each case starts with exactly its own content.
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.content.data(), 1, c.content.size(), f);
        fclose(f);
        // Declared inside the loop because the maps only need valid addresses for the duration of
        // one load.
        int x;
        double f4[4];
        if (c.map == OTHER_FORMAT) tn = tpl_map("i", &x);
        else if (c.map == OTHER_COUNT) tn = tpl_map(kFmt, &v.i, f4, 4, &v.s, &v.b, &v.a);
        else tn = map_of(&v);
        messages().clear();
        EXPECT_EQ(tpl_load(tn, TPL_NAMEDFILE, path.c_str()), -1);
        // In file mode each message starts with the path, and a count mismatch gets its own
        // wording.
        EXPECT_TRUE(said(path + c.message)) << c.message << all_messages();
        tpl_free(tn);
    }
}

TEST_F(TplDumpLoad, DescriptorRoundTripThroughASocket)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Vars v;
    tpl_node *tn = packed_sample(&v);
    // Two images written back to back on the same stream.
    ASSERT_EQ(tpl_dump(tn, TPL_DESCRIPTOR, sv[0]), 0) << all_messages();
    ASSERT_EQ(tpl_dump(tn, TPL_DESCRIPTOR, sv[0]), 0);
    tpl_free(tn);

    Vars out;
    tn = map_of(&out);
    // Each descriptor load reads exactly one image, so the second load finds the second image
    // right after the first.
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(tpl_load(tn, TPL_DESCRIPTOR, sv[1]), 0) << all_messages();
        expect_sample(tn, &out);
    }
    close(sv[0]);
    // With the writer closed and both images consumed, the next load finds end of input and fails.
    EXPECT_EQ(tpl_load(tn, TPL_DESCRIPTOR, sv[1]), -1);  // end of input
    tpl_free(tn);
    close(sv[1]);
}

TEST_F(TplDumpLoad, DescriptorToARegularFile)
{
    TempDir dir;
    std::string path = dir.file("fd.tpl");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    Vars v;
    tpl_node *tn = packed_sample(&v);
    ASSERT_EQ(tpl_dump(tn, TPL_DESCRIPTOR, fd), 0);
    tpl_free(tn);
    // The dump left the file offset at the end; rewinding lets the load read from the start.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    Vars out;
    tn = map_of(&out);
    ASSERT_EQ(tpl_load(tn, TPL_DESCRIPTOR, fd), 0) << all_messages();
    expect_sample(tn, &out);
    tpl_free(tn);
    close(fd);

    // A write that fails is reported with the descriptor.
    tn = packed_sample(&v);
    messages().clear();
    // fd was closed above, so writing to it fails with a bad descriptor error, and the message
    // includes the descriptor number.
    EXPECT_EQ(tpl_dump(tn, TPL_DESCRIPTOR, fd), -1);
    ASSERT_FALSE(msgs().empty());
    EXPECT_EQ(msgs()[0], "error writing to fd " + std::to_string(fd) + ": Bad file descriptor\n");
    tpl_free(tn);
}

}  // namespace
