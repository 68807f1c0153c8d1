#ifndef TVX_TESTS_SUPPORT_FMU_STATE_IMAGE_H
#define TVX_TESTS_SUPPORT_FMU_STATE_IMAGE_H

// The layout of an FMU-state image as the tests damage it: tpl's header,
// format string and counts, then the top-level elements; a Co-Simulation
// image's integrator part follows the state's own image.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace state_image {

using Image = std::vector<char>;

// Top-level elements of the image, in the order of the format string.
enum ImageElement {
  elementState = 16,
  elementResultGeneration = 18,
  elementNextOutputTime = 27,
  elementBasicStruct = 30,
  elementBlock = 31,
  elementDelayContents = 32
};

inline uint32_t u32At(const Image& image, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, image.data() + at, 4);
  return v;
}
inline void putU32(Image* image, size_t at, uint32_t v) { std::memcpy(image->data() + at, &v, 4); }
inline void putInt(Image* image, size_t at, int v) { std::memcpy(image->data() + at, &v, sizeof v); }
inline void putDouble(Image* image, size_t at, double v) { std::memcpy(image->data() + at, &v, sizeof v); }

// The offsets of the top-level elements of the state's own image.
struct Layout {
  size_t countsAt = 0;
  std::vector<uint32_t> counts;  // of the '#' arrays, in order
  std::vector<size_t> element;
};

inline Layout layoutOf(const Image& image) {
  Layout l;
  const char* fmt = image.data() + 8;
  l.countsAt = 8 + std::strlen(fmt) + 1;
  std::vector<uint32_t>& counts = l.counts;
  for (const char* p = fmt; *p; ++p)
    if (*p == '#') counts.push_back(u32At(image, l.countsAt + 4 * counts.size()));
  size_t pos = l.countsAt + 4 * counts.size();
  size_t k = 0;
  for (const char* p = fmt; *p; ++p) {
    l.element.push_back(pos);
    const size_t n = p[1] == '#' ? counts[k++] : 1;
    switch (*p) {
      case 'i': pos += 4 * n; break;
      case 'f':
      case 'U': pos += 8 * n; break;
      case 's':
        for (size_t j = 0; j < n; ++j) {
          const uint32_t length = u32At(image, pos);
          pos += 4 + (length ? length - 1 : 0);
        }
        break;
      case 'S':
        for (p += 2; *p != ')'; ++p) pos += *p == 'f' ? 8 : 4;
        break;
      case 'B': pos += 4 + u32At(image, pos); break;
    }
    if (p[1] == '#') ++p;
  }
  EXPECT_EQ(u32At(image, 4), pos);
  return l;
}

// Where the model data block's bytes start.
inline size_t blockAt(const Image& image) { return layoutOf(image).element[elementBlock] + 4; }

// Makes the data block delta bytes longer (or shorter), keeping tpl's lengths
// consistent.
inline void resizeBlock(Image* image, long delta) {
  const size_t at = layoutOf(*image).element[elementBlock];
  const uint32_t length = u32At(*image, at);
  const size_t end = at + 4 + length;
  if (delta < 0)
    image->erase(image->begin() + static_cast<long>(end) + delta, image->begin() + static_cast<long>(end));
  else
    image->insert(image->begin() + static_cast<long>(end), static_cast<size_t>(delta), '\0');
  putU32(image, at, static_cast<uint32_t>(length + delta));
  putU32(image, 4, static_cast<uint32_t>(u32At(*image, 4) + delta));
}

// A damage done to a good image, and the message that refuses it.
struct Damage {
  const char* name;
  std::function<void(Image*)> apply;
  const char* message;
};

// Offsets in a Co-Simulation image's integrator part: its version, and the
// order (the fifth double of the history).
inline size_t integratorVersionAt(const Image& image) {
  const size_t part = u32At(image, 4);
  return part + 8 + std::strlen(image.data() + part + 8) + 1 + 4 * 4;
}
inline size_t integratorOrderAt(const Image& image) { return integratorVersionAt(image) + 4 + 4 * sizeof(double); }
// The integrator's current time, the history's sixteenth double.
inline size_t integratorTimeAt(const Image& image) { return integratorVersionAt(image) + 4 + 15 * sizeof(double); }

}  // namespace state_image

#endif
