#ifndef TVX_TOOLS_FMU_ARCHIVE_H
#define TVX_TOOLS_FMU_ARCHIVE_H

// Unpacking an FMU, a zip archive, into a fresh temporary folder. An FMU is
// outside input: entry names that would leave the folder (absolute paths,
// "..", backslashes), links, encrypted or multi-part archives, sizes that do
// not add up and entries given twice are refused with a reason; nothing is
// written outside the folder. Stored and deflated entries are read (zlib),
// and every entry's CRC is checked.

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fmu_archive_detail {

// Limits against archives that expand without end.
constexpr uint64_t kMaxArchiveBytes = 1ull << 30;
constexpr uint64_t kMaxUnpackedBytes = 1ull << 30;
// Deflate expands at most about 1032 to 1: a larger claim is a lie.
constexpr uint64_t kMaxDeflateRatio = 1032;

inline uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline bool readFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  bytes->clear();
  unsigned char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (bytes->size() + n > kMaxArchiveBytes) {
      fclose(f);
      *error = path + " is larger than an FMU may be";
      return false;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) *error = "cannot read " + path;
  return !failed;
}

// A relative path of plain components ("a/b/c", "a/b/" for a folder).
inline bool safeName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Creates every folder of a relative path below root (the last component too
// when folderToo).
inline bool makeFolders(const std::string& root, const std::string& relative, bool folderToo, std::string* error) {
  size_t pos = 0;
  while (true) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string::npos) {
      if (!folderToo || pos >= relative.size()) return true;
      slash = relative.size();
    }
    std::string path = root + "/" + relative.substr(0, slash);
    struct stat st;
    if (mkdir(path.c_str(), 0755) != 0 && !(errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      *error = "cannot create folder " + path + ": " + strerror(errno);
      return false;
    }
    if (slash >= relative.size()) return true;
    pos = slash + 1;
  }
}

inline bool inflateEntry(const unsigned char* data, size_t size, std::vector<unsigned char>* out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int rc = inflate(&z, Z_FINISH);
  bool ok = rc == Z_STREAM_END && z.total_out == out->size();
  inflateEnd(&z);
  return ok;
}

inline bool writeEntry(const std::string& path, const std::vector<unsigned char>& bytes, bool executable,
                       std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) {
    *error = "cannot create " + path + ": " + strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "cannot write " + path + ": " + strerror(errno);
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

inline int removeOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace fmu_archive_detail

// Removes a folder and everything in it, without following links.
inline void fmuRemoveFolder(const std::string& folder) {
  if (!folder.empty()) nftw(folder.c_str(), fmu_archive_detail::removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

// A new, empty folder for an unpacked FMU, in $TMPDIR when that is a plain
// absolute path (so that it can stand in a file:// URI unescaped), else /tmp.
inline bool fmuMakeTemporaryFolder(std::string* folder, std::string* error) {
  std::string base = "/tmp";
  if (const char* tmp = getenv("TMPDIR")) {
    std::string t = tmp;
    if (!t.empty() && t[0] == '/' &&
        t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-") == std::string::npos)
      base = t;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/fmu_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    *error = "cannot create a temporary folder in " + base + ": " + strerror(errno);
    return false;
  }
  *folder = name.data();
  return true;
}

// Unpacks the zip archive at path into folder, which must exist and be empty.
// On failure returns false with the reason; what was unpacked stays for the
// caller to remove.
inline bool fmuUnpack(const std::string& path, const std::string& folder, std::string* error) {
  using namespace fmu_archive_detail;
  std::vector<unsigned char> zip;
  if (!readFile(path, &zip, error)) return false;
  const std::string what = path + " is not a usable zip archive: ";
  // End of central directory: 22 bytes and a comment of at most 65535.
  const size_t n = zip.size();
  if (n < 22) {
    *error = what + "too short";
    return false;
  }
  size_t eocd = n;
  for (size_t back = 22; back <= n && back <= 22 + 65535; ++back) {
    if (u32(&zip[n - back]) == 0x06054b50u && u16(&zip[n - back + 20]) == back - 22) {
      eocd = n - back;
      break;
    }
  }
  if (eocd == n) {
    *error = what + "no end of central directory";
    return false;
  }
  const unsigned char* e = &zip[eocd];
  if (u16(e + 4) != 0 || u16(e + 6) != 0 || u16(e + 8) != u16(e + 10)) {
    *error = what + "multi-part archives are not supported";
    return false;
  }
  const size_t entries = u16(e + 10);
  const size_t cdSize = u32(e + 12), cdOffset = u32(e + 16);
  if (cdOffset > eocd || cdSize > eocd - cdOffset) {
    *error = what + "central directory outside the file";
    return false;
  }
  uint64_t unpacked = 0;
  size_t pos = cdOffset;
  const size_t cdEnd = cdOffset + cdSize;
  for (size_t i = 0; i < entries; ++i) {
    if (cdEnd - pos < 46 || u32(&zip[pos]) != 0x02014b50u) {
      *error = what + "damaged central directory";
      return false;
    }
    const unsigned char* c = &zip[pos];
    const unsigned flags = u16(c + 8), method = u16(c + 10);
    const uint32_t crc = u32(c + 16);
    const size_t packedSize = u32(c + 20), size = u32(c + 24);
    const size_t nameLength = u16(c + 28), extraLength = u16(c + 30), commentLength = u16(c + 32);
    const uint32_t external = u32(c + 38);
    const size_t localOffset = u32(c + 42);
    if (cdEnd - pos - 46 < nameLength + extraLength + commentLength) {
      *error = what + "damaged central directory";
      return false;
    }
    std::string name(reinterpret_cast<const char*>(c + 46), nameLength);
    pos += 46 + nameLength + extraLength + commentLength;
    if (!safeName(name)) {
      *error = what + "entry name \"" + name + "\" leaves the archive's folder";
      return false;
    }
    const unsigned madeBy = u16(c + 4) >> 8;
    const unsigned mode = external >> 16;
    if (madeBy == 3 && S_ISLNK(mode)) {
      *error = what + "entry \"" + name + "\" is a link";
      return false;
    }
    if (flags & 1u) {
      *error = what + "entry \"" + name + "\" is encrypted";
      return false;
    }
    if (name.back() == '/') {
      if (!makeFolders(folder, name.substr(0, name.size() - 1), true, error)) return false;
      continue;
    }
    if (method != 0 && method != 8) {
      *error = what + "entry \"" + name + "\" uses compression method " + std::to_string(method);
      return false;
    }
    if (packedSize == 0xFFFFFFFFu || size == 0xFFFFFFFFu || (method == 0 && packedSize != size) ||
        (method == 8 && size > packedSize * kMaxDeflateRatio + 64)) {
      *error = what + "entry \"" + name + "\" has sizes that do not fit";
      return false;
    }
    unpacked += size;
    if (unpacked > kMaxUnpackedBytes) {
      *error = what + "it unpacks to more than an FMU may hold";
      return false;
    }
    if (localOffset > cdOffset || cdOffset - localOffset < 30 || u32(&zip[localOffset]) != 0x04034b50u) {
      *error = what + "damaged local header of \"" + name + "\"";
      return false;
    }
    const size_t dataOffset = localOffset + 30 + u16(&zip[localOffset + 26]) + u16(&zip[localOffset + 28]);
    if (dataOffset > cdOffset || packedSize > cdOffset - dataOffset) {
      *error = what + "data of \"" + name + "\" outside the file";
      return false;
    }
    std::vector<unsigned char> bytes(size);
    if (method == 0) {
      if (size) memcpy(bytes.data(), &zip[dataOffset], size);
    } else if (!inflateEntry(packedSize ? &zip[dataOffset] : nullptr, packedSize, &bytes)) {
      *error = what + "cannot inflate \"" + name + "\"";
      return false;
    }
    if (crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())) != crc) {
      *error = what + "checksum of \"" + name + "\" does not match";
      return false;
    }
    if (!makeFolders(folder, name, false, error)) return false;
    if (!writeEntry(folder + "/" + name, bytes, madeBy == 3 && (mode & 0111), error)) return false;
  }
  return true;
}

#endif
