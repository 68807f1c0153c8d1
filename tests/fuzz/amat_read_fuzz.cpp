// Reads arbitrary bytes as a matrix file, binary or text, with a range of
// requests, and reads valid files (one binary, one text, every element
// type) patched by the same bytes, to get past the first checks.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/matfile/amat_read.h"
#include "formats/matfile/amat_write.h"

namespace {

std::string scratchPath;

void removeScratch() { unlink(scratchPath.c_str()); }

void writeScratch(const void* bytes, size_t size) {
  FILE* f = fopen(scratchPath.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(bytes, 1, size, f) != size) abort();
  fclose(f);
}

std::vector<char> readScratch() {
  std::vector<char> bytes;
  FILE* f = fopen(scratchPath.c_str(), "rb");
  if (!f) abort();
  for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  fclose(f);
  return bytes;
}

// Requests in turn: every type, with and without dimension limits and a
// required name.
void readAll(const char* className, uint8_t seed) {
  AmatGetFile file;
  if (amatGetOpen(scratchPath.c_str(), className, nullptr, &file) != 0) return;
  static const int32_t kLimits[] = {0, 3, -3, 1, -100};
  for (int k = 0; k < 24; k++) {
    AmatMatrix m;
    int step = seed + k;
    AmatType type = static_cast<AmatType>(step % 7);
    amatSetMatrix(step % 5 == 4 ? const_cast<char*>("d") : nullptr, kLimits[step % 5],
                  kLimits[(step / 5) % 5], type, nullptr, &m);
    bool named = m.name != nullptr;
    int rc = amatReadMatrix(&file, &m, step & 1);
    if (rc == 0) {
      if (named) m.name = nullptr;
      amatFreeMatrix(&m);
    } else if (rc == 3) {
      break;
    }
  }
  amatGetClose(&file);
}

void readBoth(const void* bytes, size_t size, uint8_t seed) {
  writeScratch(bytes, size);
  readAll("NoClass", seed);
  readAll("Atest", seed);
}

// A file of every element type in the given format.
std::vector<char> validFile(int format) {
  static const double d[6] = {1.5, -2, 1e300, 0, 7, 8};
  static const float f[6] = {1.5f, -2, 3e38f, 0, 7, 8};
  static const int32_t i[6] = {1, -2, 3, 4, 5, 6};
  static const char* c[3] = {"ab", "", "a\\b\nc"};
  static const double row0[3] = {1, 2, 3}, row1[3] = {4, 5, 6};
  static const double* rows[2] = {row0, row1};
  AmatPutFile out;
  if (amatPutOpen(scratchPath.c_str(), format, 1, "Atest", "1", "fuzz", &out) != 0) abort();
  AmatMatrix m;
  amatSetMatrix(const_cast<char*>("d"), 2, 3, doubleMatrix, const_cast<double*>(d), &m);
  amatPutMatrix(&out, m);
  amatSetMatrix(const_cast<char*>("f"), 3, 2, realMatrix, const_cast<float*>(f), &m);
  amatPutMatrix(&out, m);
  amatSetMatrix(const_cast<char*>("i"), 6, 1, integerMatrix, const_cast<int32_t*>(i), &m);
  amatPutMatrix(&out, m);
  amatSetMatrix(const_cast<char*>("c"), 3, 0, charMatrix, const_cast<char**>(c), &m);
  amatPutMatrix(&out, m);
  amatSetMatrix(const_cast<char*>("r"), 2, 3, doubleRowMatrix, const_cast<double**>(rows), &m);
  amatPutMatrix(&out, m);
  amatPutRinit(&out, "data_2", 3, doubleMatrix);
  amatPutRrow(&out, row0);
  amatPutRrow(&out, row1);
  amatPutRclose(&out);
  amatPutClose(&out);
  return readScratch();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = getenv("TMPDIR");
  std::string pattern = std::string(dir && dir[0] ? dir : "/tmp") + "/amat_fuzz_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) abort();
  close(fd);
  scratchPath = buffer.data();
  atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t seed = size ? data[0] : 0;
  readBoth(data, size, seed);

  // Patches (two offset bytes, one value byte) to a valid file; a trailing
  // byte cuts it short.
  static const std::vector<char> valid[2] = {validFile(1), validFile(0)};
  std::vector<char> file = valid[seed & 1];
  size_t k = 1;
  for (; k + 3 <= size; k += 3) {
    size_t at = ((size_t)data[k] | (size_t)data[k + 1] << 8) % file.size();
    file[at] = (char)data[k + 2];
  }
  if (k < size) file.resize(data[k] % file.size());
  readBoth(file.data(), file.size(), seed);
  return 0;
}
