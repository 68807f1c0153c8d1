#ifndef TVX_TESTS_FORMATS_MATFILE_MATFILE_TEST_SUPPORT_H
#define TVX_TESTS_FORMATS_MATFILE_MATFILE_TEST_SUPPORT_H

// Shared by the matrix-file tests: a temporary folder, whole-file bytes,
// hand-made binary matrices and small matrix records.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/matfile/amat_read.h"
#include "formats/matfile/amat_write.h"

namespace amattest {

// A folder under the system's temporary folder, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "amat_test_XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path = buffer.data();
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// "$F" in an expected message stands for the file's path.
inline std::string withPath(std::string text, const std::string& path) {
  for (size_t at; (at = text.find("$F")) != std::string::npos;) text.replace(at, 2, path);
  return text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline int32_t wordAt(const std::string& bytes, size_t offset) {
  int32_t v = 0;
  if (offset + 4 <= bytes.size()) memcpy(&v, bytes.data() + offset, 4);
  return v;
}

template <typename T>
std::vector<T> valuesAt(const std::string& bytes, size_t offset, size_t count) {
  std::vector<T> v(count);
  if (offset + count * sizeof(T) <= bytes.size())
    memcpy(v.data(), bytes.data() + offset, count * sizeof(T));
  return v;
}

template <typename T>
std::string bytesOf(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// One binary matrix: the five header words, the name and the payload as
// stored. Unless namlen is given, the name gets its NUL and namlen counts it;
// a given namlen is written as it is, with the name's bytes alone.
inline std::string binaryMatrix(int32_t code, int32_t mrows, int32_t ncols, const std::string& name,
                                const std::string& payload, int32_t namlen = -999) {
  int32_t words[5] = {code, mrows, ncols, 0,
                      namlen == -999 ? static_cast<int32_t>(name.size() + 1) : namlen};
  std::string out(reinterpret_cast<const char*>(words), sizeof words);
  out += name;
  if (namlen == -999) out.push_back('\0');
  return out + payload;
}

// A binary class matrix "Aclass" in normal storage with the given rows.
inline std::string binaryClass(const std::vector<std::string>& rows) {
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  std::string payload;
  for (size_t j = 0; j < width; j++) {
    for (const auto& r : rows) payload.push_back(j < r.size() ? r[j] : ' ');
  }
  return binaryMatrix(51, static_cast<int32_t>(rows.size()), static_cast<int32_t>(width), "Aclass",
                      payload);
}

inline AmatMatrix matrixOf(const char* name, int32_t nrow, int32_t ncol, AmatType type,
                           const void* data) {
  AmatMatrix m;
  amatSetMatrix(const_cast<char*>(name), nrow, ncol, type, const_cast<void*>(data), &m);
  return m;
}

// A request for the next matrix: any name unless given.
inline AmatMatrix request(AmatType type = voidMatrix, int32_t nrow = 0, int32_t ncol = 0,
                          const char* name = nullptr) {
  return matrixOf(name, nrow, ncol, type, nullptr);
}

// An open reader that closes itself.
struct Reader {
  AmatGetFile file;
  int rc;
  Reader(const std::string& path, const char* className = "NoClass",
         const char* version = nullptr) {
    rc = amatGetOpen(path.c_str(), className, version, &file);
  }
  ~Reader() { amatGetClose(&file); }
};

// A matrix read by the reader that frees itself.
struct Read {
  AmatMatrix m;
  int rc;
  bool ownsName;
  Read(Reader* r, AmatMatrix req, int trim = 1) : m(req), ownsName(!req.name) {
    rc = amatReadMatrix(&r->file, &m, trim);
  }
  ~Read() {
    if (rc != 0) return;
    if (!ownsName) m.name = nullptr;
    amatFreeMatrix(&m);
  }
  const char* row(int i) const { return static_cast<char**>(m.data)[i]; }
  template <typename T>
  T at(int i, int j) const {
    return static_cast<const T*>(m.data)[i + j * m.nrow];
  }
};

}  // namespace amattest

#endif
