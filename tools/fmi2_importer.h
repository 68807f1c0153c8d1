/*
 * Loads a model library with dlopen and fills a struct holding the library handle and one typed
 * pointer for each FMI 2.0 function. A single X-macro list generates the struct members, the name
 * table and the dlsym lookups, so all three keep the same order and types. Call fmi2Load before
 * using any pointer. fmi2Unload closes the library and nulls every pointer again. The file also
 * packs value references from a demand level, a category and an index, and parses them from text.
 */
#ifndef TVX_TOOLS_FMI2_IMPORTER_H
#define TVX_TOOLS_FMI2_IMPORTER_H

// The importer's view of a model library: load it with dlopen and look up the
// 44 FMI 2.0 functions by name, as any FMI importer does. Shared by the
// command-line simulator and the end-to-end tests.

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "fmi/fmi2_types.h"

// X(name, function type): the 44 functions of FMI 2.0, in the standard's order.
#define TVX_FMI2_FUNCTIONS(X)                                                                                   \
  X(fmi2GetTypesPlatform, const char*())                                                                        \
  X(fmi2GetVersion, const char*())                                                                              \
  X(fmi2SetDebugLogging, fmi2Status(fmi2Component, fmi2Boolean, size_t, const fmi2String*))                     \
  X(fmi2Instantiate, fmi2Component(fmi2String, fmi2Type, fmi2String, fmi2String, const fmi2CallbackFunctions*,  \
                                   fmi2Boolean, fmi2Boolean))                                                   \
  X(fmi2FreeInstance, void(fmi2Component))                                                                      \
  X(fmi2SetupExperiment, fmi2Status(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean, fmi2Real))     \
  X(fmi2EnterInitializationMode, fmi2Status(fmi2Component))                                                     \
  X(fmi2ExitInitializationMode, fmi2Status(fmi2Component))                                                      \
  X(fmi2Terminate, fmi2Status(fmi2Component))                                                                   \
  X(fmi2Reset, fmi2Status(fmi2Component))                                                                       \
  X(fmi2GetReal, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, fmi2Real*))                       \
  X(fmi2GetInteger, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, fmi2Integer*))                 \
  X(fmi2GetBoolean, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, fmi2Boolean*))                 \
  X(fmi2GetString, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, fmi2String*))                   \
  X(fmi2SetReal, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, const fmi2Real*))                 \
  X(fmi2SetInteger, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, const fmi2Integer*))           \
  X(fmi2SetBoolean, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, const fmi2Boolean*))           \
  X(fmi2SetString, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, const fmi2String*))             \
  X(fmi2GetFMUstate, fmi2Status(fmi2Component, fmi2FMUstate*))                                                  \
  X(fmi2SetFMUstate, fmi2Status(fmi2Component, fmi2FMUstate))                                                   \
  X(fmi2FreeFMUstate, fmi2Status(fmi2Component, fmi2FMUstate*))                                                 \
  X(fmi2SerializedFMUstateSize, fmi2Status(fmi2Component, fmi2FMUstate, size_t*))                               \
  X(fmi2SerializeFMUstate, fmi2Status(fmi2Component, fmi2FMUstate, fmi2Byte*, size_t))                          \
  X(fmi2DeSerializeFMUstate, fmi2Status(fmi2Component, const fmi2Byte*, size_t, fmi2FMUstate*))                 \
  X(fmi2GetDirectionalDerivative, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t,                  \
                                             const fmi2ValueReference*, size_t, const fmi2Real*, fmi2Real*))    \
  X(fmi2EnterEventMode, fmi2Status(fmi2Component))                                                              \
  X(fmi2NewDiscreteStates, fmi2Status(fmi2Component, fmi2EventInfo*))                                           \
  X(fmi2EnterContinuousTimeMode, fmi2Status(fmi2Component))                                                     \
  X(fmi2CompletedIntegratorStep, fmi2Status(fmi2Component, fmi2Boolean, fmi2Boolean*, fmi2Boolean*))            \
  X(fmi2SetTime, fmi2Status(fmi2Component, fmi2Real))                                                           \
  X(fmi2SetContinuousStates, fmi2Status(fmi2Component, const fmi2Real*, size_t))                                \
  X(fmi2GetDerivatives, fmi2Status(fmi2Component, fmi2Real*, size_t))                                           \
  X(fmi2GetEventIndicators, fmi2Status(fmi2Component, fmi2Real*, size_t))                                       \
  X(fmi2GetContinuousStates, fmi2Status(fmi2Component, fmi2Real*, size_t))                                      \
  X(fmi2GetNominalsOfContinuousStates, fmi2Status(fmi2Component, fmi2Real*, size_t))                            \
  X(fmi2SetRealInputDerivatives, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t,                   \
                                            const fmi2Integer*, const fmi2Real*))                               \
  X(fmi2GetRealOutputDerivatives, fmi2Status(fmi2Component, const fmi2ValueReference*, size_t,                  \
                                             const fmi2Integer*, fmi2Real*))                                    \
  X(fmi2DoStep, fmi2Status(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean))                                     \
  X(fmi2CancelStep, fmi2Status(fmi2Component))                                                                  \
  X(fmi2GetStatus, fmi2Status(fmi2Component, const fmi2StatusKind, fmi2Status*))                                \
  X(fmi2GetRealStatus, fmi2Status(fmi2Component, const fmi2StatusKind, fmi2Real*))                             \
  X(fmi2GetIntegerStatus, fmi2Status(fmi2Component, const fmi2StatusKind, fmi2Integer*))                       \
  X(fmi2GetBooleanStatus, fmi2Status(fmi2Component, const fmi2StatusKind, fmi2Boolean*))                       \
  X(fmi2GetStringStatus, fmi2Status(fmi2Component, const fmi2StatusKind, fmi2String*))

// Until fmi2Load succeeds, and again after fmi2Unload, the handle and every function pointer are
// null. So a null handle means nothing is loaded.
struct Fmi2Api {
  void* handle = nullptr;
// std::add_pointer_t turns each listed function type into a pointer type; for example, fmi2DoStep
// becomes fmi2Status(*)(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean).
#define TVX_FMI2_MEMBER(name, type) std::add_pointer_t<type> name = nullptr;
  TVX_FMI2_FUNCTIONS(TVX_FMI2_MEMBER)
#undef TVX_FMI2_MEMBER
};

// The names of the 44 functions, in the order above.
inline const char* const* fmi2FunctionNames(size_t* count) {
// #name stringizes each entry, so the table holds the same names as the struct members, in the
// same order.
#define TVX_FMI2_NAME(name, type) #name,
  static const char* const names[] = {TVX_FMI2_FUNCTIONS(TVX_FMI2_NAME)};
#undef TVX_FMI2_NAME
  *count = sizeof(names) / sizeof(names[0]);
  return names;
}

// Resetting to a default Fmi2Api nulls every function pointer, so none keeps pointing into the
// closed library. With no handle, only the reset happens, so a second call changes nothing.
inline void fmi2Unload(Fmi2Api* api) {
  if (api->handle) dlclose(api->handle);
  *api = Fmi2Api();
}

// Loads the library at path and resolves every function. On failure returns
// false with the reason in *error and leaves nothing loaded.
inline bool fmi2Load(Fmi2Api* api, const std::string& path, std::string* error) {
  *api = Fmi2Api();
  // RTLD_LOCAL: the library's symbols must not serve other libraries.
  api->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves the library's own undefined symbols at load time, so a missing dependency
  // fails here with the loader's text rather than at a later call.
  if (!api->handle) {
    // dlerror can return null; in that case "unknown error" stands in for the reason.
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  // Every absent name is collected instead of stopping at the first, so the error lists them all,
  // for example "m.so lacks fmi2DoStep, fmi2CancelStep". The separator is added only once missing
  // is non-empty.
  std::string missing;
// Each expansion casts dlsym's void* to the member's own pointer type. A library must export all
// listed names, including those of an interface kind it will not be run in.
#define TVX_FMI2_LOOKUP(name, type)                                                   \
  api->name = reinterpret_cast<std::add_pointer_t<type>>(dlsym(api->handle, #name)); \
  if (!api->name) missing += std::string(missing.empty() ? "" : ", ") + #name;
  TVX_FMI2_FUNCTIONS(TVX_FMI2_LOOKUP)
#undef TVX_FMI2_LOOKUP
  if (!missing.empty()) {
    *error = path + " lacks " + missing;
    // Closing the handle here means a failed lookup leaves no library open and every pointer null.
    fmi2Unload(api);
    return false;
  }
  return true;
}

// Value references of this runtime's libraries: demand level in bits 28-31,
// variable category in bits 24-27, index in bits 0-23.
inline fmi2ValueReference fmi2MakeReference(unsigned level, unsigned category, unsigned index) {
  // For example, fmi2MakeReference(1, 4, 0) gives (1 << 28) | (4 << 24) = 0x14000000, which is
  // Y[0]. Only the index is masked, to 24 bits; level and category are shifted unmasked, so they
  // must stay below 16 to keep within their 4-bit fields.
  return (level << 28) | (category << 24) | (index & 0xFFFFFFu);
}

// Parses a reference written as a number ("0x14000000", "335544320") or in the
// array notation of the generated model: X[i] states, F[i] derivatives, Y[i]
// outputs, U[i] inputs, W[i] auxiliaries, DP[i] parameters. The array notation
// asks for the demand level that computes the array. Returns false when text
// is neither.
inline bool fmi2ParseReference(const std::string& text, fmi2ValueReference* vr) {
  // Each notation ties an array prefix to the demand level and category of the references it
  // stands for.
  struct Notation {
    const char* prefix;
    unsigned level, category;
  };
  // No prefix begins another, so at most one entry can match a text. For example, "X[3]" gives
  // level 0, category 2 and index 3, which is 0x02000003, and "DP[7]" gives 0x01000007.
  static const Notation notations[] = {{"X[", 0, 2}, {"F[", 2, 3}, {"Y[", 1, 4},
                                       {"U[", 0, 5}, {"W[", 3, 6}, {"DP[", 0, 1}};
  for (const Notation& n : notations) {
    size_t len = std::char_traits<char>::length(n.prefix);
    // A text that starts like a notation but lacks the closing ']', or has nothing between the
    // brackets, skips the entry. It then falls through to the number parser, where the '[' makes
    // it fail.
    if (text.compare(0, len, n.prefix) != 0 || text.size() < len + 2 || text.back() != ']') continue;
    std::string digits = text.substr(len, text.size() - len - 1);
    // Once the brackets match, a bad index is final and no other reading is tried. Allowing at
    // most 8 decimal digits keeps stoul from overflowing or throwing.
    if (digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long index = std::stoul(digits);
    // 0xFFFFFF = 16777215 is the largest index the 24-bit field holds, so "X[16777216]" is refused
    // rather than masked into another index.
    if (index > 0xFFFFFFul) return false;
    *vr = fmi2MakeReference(n.level, n.category, static_cast<unsigned>(index));
    return true;
  }
  // This pre-check keeps out signs, spaces and any other characters, which stoull would otherwise
  // skip or accept.
  if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEFxX") != std::string::npos) return false;
  size_t used = 0;
  unsigned long long value = 0;
  try {
    // With base 0, stoull picks the base from the text: "0x14000000" is hex, "335544320" decimal,
    // and a leading 0 as in "017" means octal, giving 15. It throws when no number starts the
    // text, as with "x1", and when the value overflows; either case returns false below.
    value = std::stoull(text, &used, 0);
  } catch (...) {
    return false;
  }
  // used must cover the whole text, so "12x" is refused. The upper bound keeps the value within
  // the 32 bits of a value reference.
  if (used != text.size() || value > 0xFFFFFFFFull) return false;
  *vr = static_cast<fmi2ValueReference>(value);
  return true;
}

#endif
