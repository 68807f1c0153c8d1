#ifndef TVX_RUNTIME_ARRAY_SUBSCRIPTS_H
#define TVX_RUNTIME_ARRAY_SUBSCRIPTS_H

// Subscripting with colons, ranges, index vectors and scalar indices:
// RealSubscript reads A[subscripts] into a new temporary array,
// RealSubscriptAssign writes A[subscripts] := value.
//
// The subscripts follow the array value(s) as a list of descriptors, each an
// int kind code followed by its values, ended by SubscriptEnd:
//   SubscriptColon                      the whole dimension
//   SubscriptRange, start, stop         start:stop
//   SubscriptRangeStep, start, step, stop
//   SubscriptVector, v                  v an IntegerArray vector of indices
//   SubscriptIndex, i                   the dimension is removed
//   SubscriptEnd
// Descriptor j applies to dimension j; the dimensions after the last one are
// taken whole. Indices are 1-based. Following the convention of
// runtime/array_values.h each element of the list must be an integer type or
// an IntegerArray (checked by the compiler), and the counted forms
// RealSubscriptV(a, list, count) take the list as SubscriptArg values.
// A list holds at most 95 subscripts and its end descriptor.
//
// Example: A[1:2:3, 2:4] is
//   RealSubscript(A, SubscriptRangeStep, 1, 2, 3, SubscriptRange, 2, 4, SubscriptEnd)

#include <type_traits>

#include "runtime/array_values.h"

enum {
  SubscriptColon = 0,
  SubscriptRange = 1,
  SubscriptRangeStep = 2,
  SubscriptVector = 3,
  SubscriptIndex = 4,
  SubscriptEnd = 5
};

// Capacity of the decoded table of one subscripting operation.
const int num_VA_handler = 100;

// One element of a subscript list as passed: an int, or an index vector.
struct SubscriptArg {
  int isVector;
  int value;
  IntegerArray vector;
};

inline SubscriptArg subscriptArg(IntegerArray v) {
  SubscriptArg a;
  a.isVector = 1;
  a.value = 0;
  a.vector = v;
  return a;
}

template <class T>
inline SubscriptArg subscriptArg(T v) {
  static_assert(std::is_integral<T>::value || std::is_enum<T>::value,
                "subscripts are integers and IntegerArray index vectors");
  SubscriptArg a;
  a.isVector = 0;
  a.value = array_args::sizeArg(static_cast<long long>(v));
  a.vector = IntegerArray();
  return a;
}

// A subscript list being read.
struct SubscriptList {
  const SubscriptArg* args;
  int count;
  int next;
};

// A decoded descriptor. For SubscriptVector the slots hold the vector's
// ndims, dims and data.
union SubscriptSlot {
  int value;
  int* pointer;
};

struct SubscriptEntry {
  int kind;
  SubscriptSlot first;
  SubscriptSlot second;
  SubscriptSlot third;
};

// Reads descriptors up to and including the end descriptor into consecutive
// entries; "Out of memory for va_list" when entry e has e + 4 >= capacity.
SubscriptEntry* DecodeSubscripts(SubscriptList* list, SubscriptEntry* entries, int capacity);

RealArray RealSubscriptV(RealArray a, const SubscriptArg* list, int count);
IntegerArray IntegerSubscriptV(IntegerArray a, const SubscriptArg* list, int count);
StringArray StringSubscriptV(StringArray a, const SubscriptArg* list, int count);

void RealSubscriptAssignV(RealArray value, RealArray target, const SubscriptArg* list, int count);
void IntegerSubscriptAssignV(IntegerArray value, IntegerArray target, const SubscriptArg* list,
                             int count);
void StringSubscriptAssignV(StringArray value, StringArray target, const SubscriptArg* list,
                            int count);

template <class... S>
inline RealArray RealSubscript(RealArray a, S... list) {
  const SubscriptArg args[] = {subscriptArg(0), subscriptArg(list)...};
  return RealSubscriptV(a, args + 1, static_cast<int>(sizeof...(S)));
}
template <class... S>
inline IntegerArray IntegerSubscript(IntegerArray a, S... list) {
  const SubscriptArg args[] = {subscriptArg(0), subscriptArg(list)...};
  return IntegerSubscriptV(a, args + 1, static_cast<int>(sizeof...(S)));
}
template <class... S>
inline StringArray StringSubscript(StringArray a, S... list) {
  const SubscriptArg args[] = {subscriptArg(0), subscriptArg(list)...};
  return StringSubscriptV(a, args + 1, static_cast<int>(sizeof...(S)));
}

template <class... S>
inline void RealSubscriptAssign(RealArray value, RealArray target, S... list) {
  const SubscriptArg args[] = {subscriptArg(0), subscriptArg(list)...};
  RealSubscriptAssignV(value, target, args + 1, static_cast<int>(sizeof...(S)));
}
template <class... S>
inline void IntegerSubscriptAssign(IntegerArray value, IntegerArray target, S... list) {
  const SubscriptArg args[] = {subscriptArg(0), subscriptArg(list)...};
  IntegerSubscriptAssignV(value, target, args + 1, static_cast<int>(sizeof...(S)));
}
template <class... S>
inline void StringSubscriptAssign(StringArray value, StringArray target, S... list) {
  const SubscriptArg args[] = {subscriptArg(0), subscriptArg(list)...};
  StringSubscriptAssignV(value, target, args + 1, static_cast<int>(sizeof...(S)));
}

// The recursive engines: positions are row-major positions over the
// dimensions walked so far, dimensions are 0-based, block is the element
// count of the trailing dimensions.
void RealSubscriptLevel(RealArray result, long long resultPos, int resultDim, RealArray a,
                        long long sourcePos, int sourceDim, long long block,
                        const SubscriptEntry* entry);
void IntegerSubscriptLevel(IntegerArray result, long long resultPos, int resultDim, IntegerArray a,
                           long long sourcePos, int sourceDim, long long block,
                           const SubscriptEntry* entry);
void StringSubscriptLevel(StringArray result, long long resultPos, int resultDim, StringArray a,
                          long long sourcePos, int sourceDim, long long block,
                          const SubscriptEntry* entry);

void RealSubscriptAssignLevel(RealArray target, long long targetPos, int targetDim, RealArray src,
                              long long sourcePos, int sourceDim, long long block,
                              const SubscriptEntry* entry);
void IntegerSubscriptAssignLevel(IntegerArray target, long long targetPos, int targetDim,
                                 IntegerArray src, long long sourcePos, int sourceDim,
                                 long long block, const SubscriptEntry* entry);
void StringSubscriptAssignLevel(StringArray target, long long targetPos, int targetDim,
                                StringArray src, long long sourcePos, int sourceDim,
                                long long block, const SubscriptEntry* entry);

#endif
