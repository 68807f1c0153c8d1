#ifndef TVX_RUNTIME_VALUE_REFERENCE_H
#define TVX_RUNTIME_VALUE_REFERENCE_H

// Value references: bits 28-31 give the demand level that must be evaluated
// before the value is read, bits 24-27 the variable category, bits 0-23 the
// index into the category's array. The all-ones reference reads the time.

#include <stddef.h>


// The same 32-bit unsigned type as fmi2ValueReference.
typedef unsigned int ValueReference;

constexpr ValueReference vrTime = 0xFFFFFFFFu;

enum VariableCategory {
  categoryParameter = 1,
  categoryState = 2,
  categoryDerivative = 3,
  categoryOutput = 4,
  categoryInput = 5,
  categoryAuxiliary = 6,
  categoryString = 8,
  categoryInputReadOnly = 10,
  categoryDiscreteState = 11,
  categoryDiscreteStateAlt = 12,   // the same array as 11
  categoryStringReadOnly = 13,
  categoryParameterReadOnly = 14,
  categoryTime = 15                // only with the reference vrTime
};

inline unsigned vrDemandLevel(ValueReference vr) { return vr >> 28; }
inline unsigned vrCategory(ValueReference vr) { return (vr >> 24) & 0xFu; }
inline unsigned vrIndex(ValueReference vr) { return vr & 0xFFFFFFu; }
inline bool vrIsTime(ValueReference vr) { return vr == vrTime; }

// The largest demand level of a list (the time reference counts as 15).
inline unsigned vrListDemandLevel(const ValueReference* vr, size_t n) {
  unsigned level = 0;
  for (size_t i = 0; i < n; ++i)
    if (vrDemandLevel(vr[i]) > level) level = vrDemandLevel(vr[i]);
  return level;
}

#endif
