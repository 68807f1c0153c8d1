/*
 * Maps shape names to numeric codes and packs colour and specular fractions into one decimal
 * material number.
 */
#include "runtime/animation_encoding.h"

#include <math.h>
#include <string.h>

#include "runtime/c_locale.h"

namespace {

struct ShapeName {
  const char* name;
  double code;
};

const ShapeName shapeNames[] = {
    {"box", 101},    {"sphere", 102},   {"cylinder", 103},     {"cone", 104},
    {"pipe", 105},   {"beam", 106},     {"wirebox", 107},      {"gearwheel", 108},
    {"vector", 109}, {"pipecylinder", 110}, {"spring", 111},   {"tire", 112},
    {"tyre", 112}};

// trunc(x * scale - 0.5) within 0..limit (NaN gives 0).
int packed(double x, double scale, int limit) {
  double v = trunc(x * scale - 0.5);
  // The negated test sends NaN to 0 as well as negative values.
  if (!(v > 0)) return 0;
  if (v > limit) return limit;
  return static_cast<int>(v);
}

}  // namespace

double animationShapeCode(const char* name) {
  if (!name) name = "";
  for (const ShapeName& shape : shapeNames)
    if (strcmp(name, shape.name) == 0) return shape.code;
  // Names not in the table fall back to 200 plus clocale_atoi's value of the name.
  return 200.0 + clocale_atoi(name);
}

double animationMaterial(double r, double g, double b, double specular) {
  // Example: r 0.5, g 1, b 0 and specular 0.5 pack to 49, 99, 0 and 4, giving 4999004.
  return packed(r, 100, 99) * 100000.0 + packed(g, 100, 99) * 1000.0 + packed(b, 100, 99) * 10.0 +
         packed(specular, 10, 9);
}
