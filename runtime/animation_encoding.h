#ifndef TVX_RUNTIME_ANIMATION_ENCODING_H
#define TVX_RUNTIME_ANIMATION_ENCODING_H

// Shape and material codes of animation data.

// 101 "box" to 112 "tire"/"tyre" by exact name; any other name: 200 plus its
// leading decimal integer (0 when it has none).
double animationShapeCode(const char* name);
// R * 100000 + G * 1000 + B * 10 + S from colour fractions (each 0..99) and a
// specular coefficient (0..9).
double animationMaterial(double r, double g, double b, double specular);

#endif
