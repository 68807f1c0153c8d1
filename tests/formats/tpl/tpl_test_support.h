#ifndef TVX_TESTS_FORMATS_TPL_TPL_TEST_SUPPORT_H
#define TVX_TESTS_FORMATS_TPL_TPL_TEST_SUPPORT_H

// Shared pieces of the tpl tests: hooks that record what tpl reports, an
// image builder and a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/tpl/tpl.h"

namespace tpltest {

inline std::vector<std::string> &messages()
{
    static std::vector<std::string> m;
    return m;
}

// Where a recorded fatal report jumps to; null makes it abort the test run.
inline std::jmp_buf *&fatal_target()
{
    static std::jmp_buf *t = nullptr;
    return t;
}

inline int record_oops(const char *fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    messages().push_back(buf);
    return 0;
}

inline void record_fatal(const char *fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    messages().push_back(std::string("FATAL ") + buf);
    if (fatal_target()) std::longjmp(*fatal_target(), 1);
    abort();
}

// Installs the recording hooks for each test and puts the old ones back.
class TplTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = tpl_hook;
        tpl_hook.oops = record_oops;
        tpl_hook.fatal = record_fatal;
        messages().clear();
    }
    void TearDown() override
    {
        tpl_hook = saved_;
        fatal_target() = nullptr;
    }
    static const std::vector<std::string> &msgs() { return messages(); }
    static bool said(const std::string &text)
    {
        const auto &m = messages();
        return std::find(m.begin(), m.end(), text) != m.end();
    }
    static std::string all_messages()
    {
        std::string s;
        for (const auto &m : messages()) s += "[" + m + "]";
        return s;
    }

private:
    tpl_hook_t saved_;
};

// Builds an image byte by byte, in either byte order.
struct ImageBuilder {
    std::string b;
    bool big = false;  // write numbers most significant byte first

    ImageBuilder &raw(const void *p, size_t n)
    {
        b.append(static_cast<const char *>(p), n);
        return *this;
    }
    template <class T> ImageBuilder &num(T v)
    {
        unsigned char bytes[sizeof(T)];
        memcpy(bytes, &v, sizeof(T));
        if (big) std::reverse(bytes, bytes + sizeof(T));
        return raw(bytes, sizeof(T));
    }
    ImageBuilder &u32(uint32_t v) { return num(v); }
    ImageBuilder &i32(int32_t v) { return num(v); }
    ImageBuilder &f64(double v) { return num(v); }
    // "tpl", flags, a length patched by done(), the format and its counts.
    ImageBuilder &header(const std::string &fmt, const std::vector<uint32_t> &fxlens, unsigned char flags)
    {
        b.append("tpl");
        b.push_back((char)flags);
        u32(0);
        b.append(fmt);
        b.push_back('\0');
        for (uint32_t f : fxlens) u32(f);
        return *this;
    }
    ImageBuilder &str(const char *s)  // an image with strings flag set
    {
        if (!s) return u32(0);
        u32((uint32_t)strlen(s) + 1);
        return raw(s, strlen(s));
    }
    std::string done()
    {
        ImageBuilder len;
        len.big = big;
        len.u32((uint32_t)b.size());
        b.replace(4, 4, len.b);
        return b;
    }
};

inline uint32_t read_u32(const std::string &img, size_t off)
{
    uint32_t v;
    memcpy(&v, img.data() + off, 4);
    return v;
}

// A folder under the system's temporary folder, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tpl_test_XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~TempDir()
    {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Dumps a packed map to a std::string image.
inline std::string dump_to_string(tpl_node *tn)
{
    void *img = nullptr;
    size_t sz = 0;
    if (tpl_dump(tn, TPL_MEMORY, &img, &sz) != 0) return std::string();
    std::string s(static_cast<char *>(img), sz);
    tpl_hook.free(img);
    return s;
}

}  // namespace tpltest

#endif
