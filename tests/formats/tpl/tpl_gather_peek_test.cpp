// Gathering images from streams, peeking into images, and jot.

#include <fcntl.h>
#include <sys/socket.h>

#include "tpl_test_support.h"

using namespace tpltest;

namespace {

// An image of format "is" with the given values.
std::string small_image(int i, const char *s)
{
    // &s gives the map the address of the pointer, so a null s is packed as a null string.
    tpl_node *tn = tpl_map("is", &i, &s);
    EXPECT_EQ(tpl_pack(tn, 0), 0);
    std::string img = dump_to_string(tn);
    tpl_free(tn);
    return img;
}

struct Collected {
    std::vector<std::string> images;
    int answer = 0;  // what the callback returns
};

// Gather callback: copies each complete image it is given and returns c->answer, where -1 makes
// the gather abort.
int collect(void *img, size_t sz, void *data)
{
    Collected *c = static_cast<Collected *>(data);
    c->images.emplace_back(static_cast<char *>(img), sz);
    return c->answer;
}

// Frees a gather state left over between calls, its buffer first; the pointer is cleared so it
// cannot be freed twice.
void release(tpl_gather_t **gs)
{
    if (*gs) {
        free((*gs)->img);
        free(*gs);
        *gs = nullptr;
    }
}

struct SocketPair {
    // fd[0] is the writing end and fd[1] the reading end throughout these tests.
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair()
    {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    // An ASSERT inside this helper only returns from the helper, not from the test.
    void send(const std::string &bytes) { ASSERT_EQ(write(fd[0], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    void close_writer()
    {
        close(fd[0]);
        // Marking the slot -1 stops the destructor from closing it again.
        fd[0] = -1;
    }
};

class TplGather : public TplTest {};

TEST_F(TplGather, BlockingReadsWholeImages)
{
    SocketPair sp;
    std::string a = small_image(1, "one"), b = small_image(2, nullptr);
    sp.send(a + b);
    sp.close_writer();
    for (const std::string &expect : {a, b}) {
        void *img = nullptr;
        size_t sz = 0;
        // In blocking mode each call returns 1 with one complete, separately allocated image.
        ASSERT_EQ(tpl_gather(TPL_GATHER_BLOCKING, sp.fd[1], &img, &sz), 1);
        EXPECT_EQ(std::string((char *)img, sz), expect);
        free(img);
    }
    void *img = nullptr;
    size_t sz = 0;
    // A clean end of stream between images returns 0 and logs nothing.
    EXPECT_EQ(tpl_gather(TPL_GATHER_BLOCKING, sp.fd[1], &img, &sz), 0);
    EXPECT_TRUE(msgs().empty()) << all_messages();
}

TEST_F(TplGather, BlockingRefusals)
{
    std::string good = small_image(1, "one");
    // Keeps only the 8-byte preamble and sets its length to 4, less than a preamble, so it cannot
    // describe any image.
    std::string short_len = good.substr(0, 8);
    uint32_t four = 4;
    // Written in host byte order, the same way read_u32 reads the field.
    memcpy(&short_len[4], &four, 4);
    struct Case {
        const char *what;
        std::string bytes;
        size_t limit;
        int rc;
        std::string message;
    };
    const Case cases[] = {
        {"not tpl", "xyz" + good.substr(3), 0, -1, "tpl_gather_fd_blocking: non-tpl input\n"},
        {"length below an image", short_len + "more bytes", 0, -1, "tpl_gather_fd_blocking: non-tpl input\n"},
        {"partial preamble", good.substr(0, 5), 0, -1, "internal error\n"},
        {"over the limit", good, good.size() - 1, -2,
         "tpl exceeds max length " + std::to_string(good.size() - 1) + "\n"},
        {"ends inside the image", good.substr(0, good.size() - 1), 0, 0, ""},
    };
    for (const Case &c : cases) {
        messages().clear();
        // Only the "over the limit" case sets a nonzero limit, one byte below the image size.
        tpl_hook.gather_limit = c.limit;
        SocketPair sp;
        sp.send(c.bytes);
        sp.close_writer();
        void *img = nullptr;
        size_t sz = 0;
        EXPECT_EQ(tpl_gather(TPL_GATHER_BLOCKING, sp.fd[1], &img, &sz), c.rc) << c.what;
        // No image is returned on any of these outcomes.
        EXPECT_EQ(img, nullptr) << c.what;
        if (c.message.empty()) EXPECT_TRUE(msgs().empty()) << c.what << all_messages();
        else EXPECT_TRUE(said(c.message)) << c.what << all_messages();
    }
}

TEST_F(TplGather, NonBlockingKeepsPartialImages)
{
    SocketPair sp;
    // Non-blocking, so the gather returns when the data runs out instead of waiting for more.
    ASSERT_EQ(fcntl(sp.fd[1], F_SETFL, O_NONBLOCK), 0);
    std::string a = small_image(1, "a"), b = small_image(2, "bb"), c = small_image(3, "ccc");
    Collected got;
    tpl_gather_t *gs = nullptr;

    // Two whole images and 5 bytes of a third: the whole ones reach the callback, and the 5 bytes
    // are kept in gs.
    sp.send(a + b + c.substr(0, 5));
    EXPECT_EQ(tpl_gather(TPL_GATHER_NONBLOCKING, sp.fd[1], &gs, collect, &got), 1);
    EXPECT_EQ(got.images, (std::vector<std::string>{a, b}));
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->len, 5u);

    sp.send(c.substr(5));
    // The rest of c completes the kept bytes; c is delivered and gs is freed and cleared.
    EXPECT_EQ(tpl_gather(TPL_GATHER_NONBLOCKING, sp.fd[1], &gs, collect, &got), 1);
    EXPECT_EQ(got.images, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(gs, nullptr);

    sp.send(a.substr(0, 12));
    EXPECT_EQ(tpl_gather(TPL_GATHER_NONBLOCKING, sp.fd[1], &gs, collect, &got), 1);
    sp.close_writer();
    // End of stream with 12 bytes held is an error; the partial image is dropped and never reaches
    // the callback.
    EXPECT_EQ(tpl_gather(TPL_GATHER_NONBLOCKING, sp.fd[1], &gs, collect, &got), 0);
    EXPECT_TRUE(said("tpl_gather: partial tpl image precedes EOF\n")) << all_messages();
    EXPECT_EQ(gs, nullptr);
    EXPECT_EQ(got.images.size(), 3u);
}

TEST_F(TplGather, NonBlockingStopsOnBadStreams)
{
    std::string a = small_image(1, "a");
    SocketPair sp;
    ASSERT_EQ(fcntl(sp.fd[1], F_SETFL, O_NONBLOCK), 0);
    Collected got;
    got.answer = -1;
    tpl_gather_t *gs = nullptr;
    sp.send(a + a);
    // The callback refuses the first image, so the gather stops with -4, the second image is never
    // delivered, and no state is kept.
    EXPECT_EQ(tpl_gather(TPL_GATHER_NONBLOCKING, sp.fd[1], &gs, collect, &got), -4);
    EXPECT_TRUE(said("tpl_fd_gather aborted by app callback\n")) << all_messages();
    EXPECT_EQ(got.images.size(), 1u);
    EXPECT_EQ(gs, nullptr);

    messages().clear();
    // A failed read returns -1 and reports the system error text.
    EXPECT_EQ(tpl_gather(TPL_GATHER_NONBLOCKING, -1, &gs, collect, &got), -1);
    EXPECT_TRUE(said("tpl_gather failed: Bad file descriptor\n")) << all_messages();
}

TEST_F(TplGather, MemoryGatherAcrossCalls)
{
    std::string a = small_image(1, "a"), b = small_image(2, nullptr), c = small_image(3, "third");
    std::string first = a + b + c.substr(0, c.size() / 2);
    std::string rest = c.substr(c.size() / 2);
    Collected got;
    tpl_gather_t *gs = nullptr;
    // Memory mode keeps partial data between calls in gs just as the non-blocking mode does.
    EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, first.data(), first.size(), &gs, collect, &got), 1);
    EXPECT_EQ(got.images, (std::vector<std::string>{a, b}));
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->len, c.size() / 2);
    EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, rest.data(), rest.size(), &gs, collect, &got), 1);
    EXPECT_EQ(got.images, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(gs, nullptr);

    // A preamble split over three calls.
    for (size_t cut : {3u, 7u}) {
        EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, a.data(), cut, &gs, collect, &got), 1);
        EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, a.data() + cut, a.size() - cut, &gs, collect, &got), 1);
        EXPECT_EQ(got.images.back(), a);
        EXPECT_EQ(gs, nullptr);
    }
    EXPECT_TRUE(msgs().empty()) << all_messages();
}

// A length prefix of 0 would never move the scan on; one below the least
// image cannot hold one: both are bad prefixes.
TEST_F(TplGather, MemoryGatherRefusals)
{
    std::string a = small_image(1, "a");
    // Copies image a and overwrites its length field with len.
    auto with_len = [&](uint32_t len) {
        std::string s = a;
        memcpy(&s[4], &len, 4);
        return s;
    };
    struct Case {
        const char *what;
        std::string bytes;
        size_t limit;
        int answer;
        int rc;
        std::string message;
    };
    const Case cases[] = {
        {"not tpl", "TPL" + a.substr(3), 0, 0, -3, "tpl prefix invalid\n"},
        {"length 0", with_len(0) + a, 0, 0, -3, "tpl prefix invalid\n"},
        {"length 8", with_len(8) + a, 0, 0, -3, "tpl prefix invalid\n"},
        {"garbage after an image", a + "garbage!!", 0, 0, -3, "tpl prefix invalid\n"},
        {"over the limit", a, a.size() - 1, 0, -2, "tpl exceeds max length " + std::to_string(a.size() - 1) + "\n"},
        {"over the limit in pieces", with_len(1000000).substr(0, 9), 1000, 0, -2, "tpl exceeds max length 1000\n"},
        {"aborted", a + a, 0, -1, -4, "tpl_mem_gather aborted by app callback\n"},
    };
    for (const Case &c : cases) {
        messages().clear();
        tpl_hook.gather_limit = c.limit;
        Collected got;
        got.answer = c.answer;
        tpl_gather_t *gs = nullptr;
        // Copied to a writable string because the gather is given a non-const pointer.
        std::string bytes = c.bytes;
        EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, &bytes[0], bytes.size(), &gs, collect, &got), c.rc) << c.what;
        EXPECT_TRUE(said(c.message)) << c.what << all_messages();
        // Every refusal leaves no gather state behind.
        EXPECT_EQ(gs, nullptr) << c.what;
        release(&gs);
    }
}

TEST_F(TplGather, UnsupportedModeIsFatal)
{
    std::jmp_buf jb;
    fatal_target() = &jb;
    // setjmp returns 0 the first time; the fatal hook jumps back here, skipping ADD_FAILURE.
    if (setjmp(jb) == 0) {
        tpl_gather(7);
        ADD_FAILURE() << "fatal hook not called";
    }
    EXPECT_TRUE(said("FATAL unsupported tpl_gather mode 7\n")) << all_messages();
}

class TplPeek : public TplTest {};

TEST_F(TplPeek, FormatAndFixedLengths)
{
    int grid[6] = {};
    double d[2] = {};
    // The '#' counts are 2 and 3 for the int grid, then 2 for the doubles, so there are three
    // fixed lengths in that order.
    tpl_node *tn = tpl_map("i##f#", grid, 2, 3, d, 2);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    std::string img = dump_to_string(tn);
    tpl_free(tn);

    // Both outputs are preset to values the peek must overwrite.
    uint32_t n = 99, *fx = (uint32_t *)&n;
    char *fmt = tpl_peek(TPL_MEMORY | TPL_FXLENS, img.data(), img.size(), &n, &fx);
    ASSERT_NE(fmt, nullptr);
    EXPECT_STREQ(fmt, "i##f#");
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(fx[0], 2u);
    EXPECT_EQ(fx[1], 3u);
    EXPECT_EQ(fx[2], 2u);
    free(fmt);
    // The array of fixed lengths is heap memory owned by the caller.
    free(fx);

    std::string plain = small_image(1, "x");
    fmt = tpl_peek(TPL_MEMORY | TPL_FXLENS, plain.data(), plain.size(), &n, &fx);
    ASSERT_NE(fmt, nullptr);
    EXPECT_STREQ(fmt, "is");
    EXPECT_EQ(n, 0u);
    // A format without '#' gives a count of 0 and no array.
    EXPECT_EQ(fx, nullptr);
    free(fmt);

    // Wrong images give null without a message.
    for (const std::string &bad : {plain.substr(0, 8), "tpX" + plain.substr(3), plain + "x", plain.substr(0, 11)}) {
        EXPECT_EQ(tpl_peek(TPL_MEMORY, bad.data(), bad.size()), nullptr);
    }
    EXPECT_TRUE(msgs().empty()) << all_messages();
}

TEST_F(TplPeek, DataPeek)
{
    // Laid out like S(iis): two ints and then a pointer.
    struct {
        int a, b;
        char *s;
    } st = {11, -22, (char *)"peeked"};
    tpl_node *tn = tpl_map("S(iis)", &st);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    std::string img = dump_to_string(tn);
    tpl_free(tn);

    int a = 0, b = 0;
    char *s = nullptr;
    // The peek format lists the structure's fields without S(), and each value goes to its own
    // variable.
    char *fmt = tpl_peek(TPL_MEMORY | TPL_DATAPEEK, img.data(), img.size(), "iis", &a, &b, &s);
    ASSERT_NE(fmt, nullptr);
    EXPECT_STREQ(fmt, "S(iis)");
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, -22);
    EXPECT_STREQ(s, "peeked");
    free(fmt);
    // The peeked string is heap memory owned by the caller.
    free(s);

    struct Case {
        const char *dfmt;
        std::string message;
    };
    const Case refused[] = {
        {"iA", "invalid TPL_DATAPEEK format: iA\n"},
        {"f", "TPL_DATAPEEK format mismatches tpl iamge\n"},
        {"iisi", "TPL_DATAPEEK format mismatches tpl iamge\n"},
    };
    for (const Case &c : refused) {
        messages().clear();
        // The extra trailing address is never read.
        EXPECT_EQ(tpl_peek(TPL_MEMORY | TPL_DATAPEEK, img.data(), img.size(), c.dfmt, &a, &b, &s, &a), nullptr);
        // Exactly one message per refusal, not a chain.
        EXPECT_EQ(msgs(), std::vector<std::string>{c.message}) << c.dfmt;
    }

    // A value past the end of a (consistent but short) image.
    ImageBuilder shortimg;
    // The header declares "ii" with no fixed lengths; only 2 bytes follow the first int, so the
    // second runs past the end.
    shortimg.header("ii", {}, 0).i32(5).raw("\x01\x02", 2);
    std::string si = shortimg.done();
    messages().clear();
    EXPECT_EQ(tpl_peek(TPL_MEMORY | TPL_DATAPEEK, si.data(), si.size(), "ii", &a, &b), nullptr);
    EXPECT_TRUE(said("tpl_peek: tpl has insufficient length\n")) << all_messages();
    // The first value was already stored before the short read was detected.
    EXPECT_EQ(a, 5);

    messages().clear();
    uint32_t n;
    uint32_t *fx;
    // Fixed lengths and data peeking cannot be asked for in the same call.
    EXPECT_EQ(tpl_peek(TPL_MEMORY | TPL_DATAPEEK | TPL_FXLENS, img.data(), img.size(), "i", &a, &n, &fx), nullptr);
    EXPECT_TRUE(said("TPL_FXLENS and TPL_DATAPEEK mutually exclusive\n"));
    EXPECT_EQ(tpl_peek(0), nullptr);
    EXPECT_TRUE(said("unsupported tpl_peek mode 0\n"));
}

TEST_F(TplPeek, NamedFile)
{
    TempDir dir;
    std::string path = dir.file("peek.tpl");
    int i = 9;
    const char *s = "file";
    // Jot builds, packs and writes an image in a single call.
    ASSERT_EQ(tpl_jot(TPL_NAMEDFILE, path.c_str(), "is", &i, &s), 0) << all_messages();
    int i2 = 0;
    // A data peek may read only the leading fields, here just the int.
    char *fmt = tpl_peek(TPL_NAMEDFILE | TPL_DATAPEEK, path.c_str(), "i", &i2);
    ASSERT_NE(fmt, nullptr);
    EXPECT_STREQ(fmt, "is");
    EXPECT_EQ(i2, 9);
    free(fmt);
    std::string missing = dir.file("none.tpl");
    EXPECT_EQ(tpl_peek(TPL_NAMEDFILE, missing.c_str()), nullptr);
    EXPECT_TRUE(said("tpl_peek failed for file " + missing + "\n")) << all_messages();
}

class TplJot : public TplTest {};

TEST_F(TplJot, MemoryAndDescriptor)
{
    int i = 4;
    const char *s = "jotted";
    void *img = nullptr;
    size_t sz = 0;
    // Extra mode bits do not change which arguments jot reads.
    ASSERT_EQ(tpl_jot(TPL_MEMORY | TPL_USERBUF, &img, &sz, "is", &i, &s), 0) << all_messages();
    // A jotted image is byte for byte the same as one built with map, pack and dump.
    EXPECT_EQ(std::string((char *)img, sz), small_image(4, "jotted"));
    free(img);

    SocketPair sp;
    ASSERT_EQ(tpl_jot(TPL_DESCRIPTOR, sp.fd[0], "is", &i, &s), 0);
    int i2 = 0;
    char *s2 = nullptr;
    tpl_node *tn = tpl_map("is", &i2, &s2);
    // A jot to a descriptor produces an image that a descriptor load reads back.
    ASSERT_EQ(tpl_load(tn, TPL_DESCRIPTOR, sp.fd[1]), 0) << all_messages();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(i2, 4);
    EXPECT_STREQ(s2, "jotted");
    free(s2);
    tpl_free(tn);

    // A format that fails to parse makes jot return -1 with the parser's message.
    EXPECT_EQ(tpl_jot(TPL_MEMORY, &img, &sz, "i(", &i), -1);
    EXPECT_TRUE(said("failed to parse i(\n"));

    std::jmp_buf jb;
    fatal_target() = &jb;
    if (setjmp(jb) == 0) {
        // Size-only is not a jot mode and goes to the fatal hook instead of returning.
        tpl_jot(TPL_SIZEONLY, "i", &i);
        ADD_FAILURE() << "fatal hook not called";
    }
    EXPECT_TRUE(said("FATAL invalid tpl_jot mode\n")) << all_messages();
}

}  // namespace
