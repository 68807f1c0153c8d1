/*
 * Array subscripting, reading and assigning, is driven by a flat list of SubscriptArg values, each
 * either an int or an IntegerArray. readDescriptor decodes one descriptor at a time: a kind code
 * followed by that kind's operands. arraySubscript reads the list once to count subscripts and
 * once to size and validate the result, then allocates it. It decodes the list into a
 * SubscriptEntry table ending in an end entry, which subscriptLevel follows recursively.
 * Assignment validates value against target in one pass, copies value, then runs the mirror walk
 * subscriptAssignLevel.
 */
#include "runtime/array_subscripts.h"

#include "runtime/array_internal.h"

namespace {

// A list that does not follow the descriptor grammar (only a caller that
// builds lists by hand can produce one).
const char* const kMalformedMessage = "Array subscripting: malformed subscript list";
const char* const kMalformedCondition = "(kind>=0)&&(kind<=5)&&(values match kind)";

// The element count of a range divides by its step.
const char* const kZeroStepMessage = "Range subscripting: step must not be zero";
const char* const kZeroStepCondition = "step!=0";

// Running off the end of the list, or meeting a vector where an int belongs, is a malformed list.
bool readInt(SubscriptList* l, int* value) {
  if (!arrayCheck(l->next < l->count && !l->args[l->next].isVector, kMalformedCondition,
                  kMalformedMessage))
    return false;
  *value = l->args[l->next++].value;
  return true;
}

// The next descriptor of the list; false after the error of a malformed list.
bool readDescriptor(SubscriptList* l, SubscriptEntry* e) {
  if (!readInt(l, &e->kind)) return false;
  switch (e->kind) {
    case SubscriptColon:
    case SubscriptEnd:
      return true;
    case SubscriptRange:
      // A plain range reads start and stop, with its step fixed at 1 in the second slot. Both
      // range kinds therefore hold start, step and stop in first, second and third.
      e->second.value = 1;
      return readInt(l, &e->first.value) && readInt(l, &e->third.value);
    case SubscriptRangeStep:
      return readInt(l, &e->first.value) && readInt(l, &e->second.value) &&
             readInt(l, &e->third.value);
    case SubscriptVector: {
      if (!arrayCheck(l->next < l->count && l->args[l->next].isVector, kMalformedCondition,
                      kMalformedMessage))
        return false;
      // The entry keeps the vector's dims and data pointers, not a copy of its elements.
      const IntegerArray v = l->args[l->next++].vector;
      e->first.value = v.ndims;
      e->second.pointer = v.dims;
      e->third.pointer = v.data;
      return true;
    }
    case SubscriptIndex:
      return readInt(l, &e->first.value);
    default:
      // Unknown kind codes raise the malformed-list error.
      return arrayCheck(false, kMalformedCondition, kMalformedMessage);
  }
}

// Number of values start, start + step, ... that do not pass stop; 0 when
// below 1. The step is not zero.
long long rangeCount(int start, int step, int stop) {
  // Adding step before dividing counts start itself. rangeCount(2, 3, 10) = 11/3 = 3 (2,5,8), and
  // rangeCount(5, -2, 1) = -6/-2 = 3 (5,3,1). Truncation toward zero gives 0 or less for a stop on
  // the wrong side.
  const long long n = (static_cast<long long>(stop) - start + step) / step;
  return n < 1 ? 0 : n;
}

bool stepIsValid(int step) { return arrayCheck(step != 0, kZeroStepCondition, kZeroStepMessage); }

template <class A>
void subscriptLevel(A result, long long p, int r, A a, long long q, int d, long long block,
                    const SubscriptEntry* entry) {
  // p is the position in result over its first r dims, and q the position in a over its first d
  // dims. Each entry advances both by one dimension, and the end entry copies block elements. A
  // scalar index drops a result dimension, so it advances only q and d, looping instead of
  // recursing.
  for (;;) {
    switch (entry->kind) {
      case SubscriptColon: {
        // A colon takes the whole dimension, so result and a share its size n here.
        const int n = a.dims[d];
        for (int k = 0; k < n; ++k)
          subscriptLevel(result, p * n + k, r + 1, a, q * n + k, d + 1, block, entry + 1);
        return;
      }
      case SubscriptRange:
      case SubscriptRangeStep: {
        // n is the count the shape pass computed with rangeCount. The 0-based source offset is
        // start-1+k*step, so 2:3:8 reads offsets 1, 4 and 7.
        const int n = result.dims[r];
        const long long start = entry->first.value;
        const long long step = entry->second.value;
        for (int k = 0; k < n; ++k)
          subscriptLevel(result, p * n + k, r + 1, a, q * a.dims[d] + start - 1 + k * step, d + 1,
                         block, entry + 1);
        return;
      }
      case SubscriptVector: {
        // The vector's length is its dims[0]; the shape pass has already bounds-checked its
        // 1-based indices.
        const int n = entry->second.pointer[0];
        const int* v = entry->third.pointer;
        for (int k = 0; k < n; ++k)
          subscriptLevel(result, p * result.dims[r] + k, r + 1, a, q * a.dims[d] + v[k] - 1, d + 1,
                         block, entry + 1);
        return;
      }
      case SubscriptIndex:
        q = q * a.dims[d] + entry->first.value - 1;
        ++d;
        ++entry;
        continue;
      default:  // end
        // End entry: the unsubscripted trailing dimensions are contiguous in both arrays, so block
        // elements copy as one run.
        for (long long i = 0; i < block; ++i) result.data[p * block + i] = a.data[q * block + i];
        return;
    }
  }
}

template <class A>
void subscriptAssignLevel(A target, long long p, int r, A src, long long q, int d, long long block,
                          const SubscriptEntry* entry) {
  // Mirror of subscriptLevel: q walks the value densely while p picks target positions, and a
  // scalar index consumes a target dimension only.
  for (;;) {
    switch (entry->kind) {
      case SubscriptColon: {
        const int n = src.dims[d];
        for (int k = 0; k < n; ++k)
          subscriptAssignLevel(target, p * n + k, r + 1, src, q * n + k, d + 1, block, entry + 1);
        return;
      }
      case SubscriptRange:
      case SubscriptRangeStep: {
        // n is the value's size in this dimension, which the assignment checks made equal to the
        // range count.
        const int n = src.dims[d];
        const long long start = entry->first.value;
        const long long step = entry->second.value;
        for (int k = 0; k < n; ++k)
          subscriptAssignLevel(target, p * target.dims[r] + start - 1 + k * step, r + 1, src,
                               q * n + k, d + 1, block, entry + 1);
        return;
      }
      case SubscriptVector: {
        const int n = entry->second.pointer[0];
        const int* v = entry->third.pointer;
        for (int k = 0; k < n; ++k)
          subscriptAssignLevel(target, p * target.dims[r] + v[k] - 1, r + 1, src,
                               q * src.dims[d] + k, d + 1, block, entry + 1);
        return;
      }
      case SubscriptIndex:
        p = p * target.dims[r] + entry->first.value - 1;
        ++r;
        ++entry;
        continue;
      default:  // end
        for (long long i = 0; i < block; ++i) target.data[p * block + i] = src.data[q * block + i];
        return;
    }
  }
}

template <class A>
A arraySubscript(A a, const SubscriptArg* args, int count) {
  SubscriptList list = {args, count, 0};
  SubscriptEntry e;

  // Count pass.
  int nargs = 0;
  int ndims = a.ndims;
  for (;;) {
    if (!readDescriptor(&list, &e)) return arrayFailed<A>();
    if (e.kind == SubscriptEnd) break;
    ++nargs;
    if (e.kind == SubscriptIndex) {
      if (!arrayCheck(ndims > 0, "ndims>0", "Internal error in subscriptring of array"))
        return arrayFailed<A>();
      --ndims;
    }
  }
  // Fewer subscripts than dimensions are allowed; the remaining dimensions are taken whole.
  if (!arrayCheck(nargs <= a.ndims, "nargs<=a.ndims", "Too many subscripts for array"))
    return arrayFailed<A>();

  // Shape pass.
  bool ok;
  // Result dims are sized for the rank found and filled below; elements are allocated only after
  // every subscript is validated.
  A result = arrayDims<A>(ndims, nullptr, false, &ok);
  if (!ok) return result;
  list.next = 0;
  int o = 0;
  for (int d = 0;; ++d) {
    // The list parsed cleanly in the count pass, so this second read is not checked again.
    readDescriptor(&list, &e);
    if (e.kind == SubscriptEnd) break;
    const int size = a.dims[d];
    switch (e.kind) {
      case SubscriptColon:
        result.dims[o++] = size;
        break;
      case SubscriptRange:
      case SubscriptRangeStep: {
        const int start = e.first.value, step = e.second.value, stop = e.third.value;
        if (!stepIsValid(step)) return arrayFailed<A>();
        const long long n = rangeCount(start, step, stop);
        // Bounds are checked only for a non-empty range, so an empty one such as 5:1 may name
        // positions outside the dimension.
        if (n >= 1 &&
            (!arrayCheck(start >= 1 && start <= size, "(start>=1)&&(start<=a.dims[a_dim])",
                         "Range subscripting: start out of range") ||
             !arrayCheck(stop >= 1 && stop <= size, "(stop >=1)&&(stop <=a.dims[a_dim])",
                         "Range subscripting: end out of range")))
          return arrayFailed<A>();
        result.dims[o++] = static_cast<int>(n);
        break;
      }
      case SubscriptVector: {
        if (!arrayCheck(e.first.value == 1, "v.ndims==1",
                        "Array subscripting: only vectors (and scalars) allowed as indicies"))
          return arrayFailed<A>();
        const int n = e.second.pointer[0];
        result.dims[o++] = n;
        for (int i = 0; i < n; ++i) {
          const int j = e.third.pointer[i];
          if (!arrayCheck(j >= 1 && j <= size, "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])",
                          "Array subscripting: vector index out of range"))
            return arrayFailed<A>();
        }
        break;
      }
      default: {  // scalar index
        const int i = e.first.value;
        if (!arrayCheck(i >= 1 && i <= size, "(i>=1)&&(i<=a.dims[a_dim])",
                        "Array subscripting: scalar index out of range"))
          return arrayFailed<A>();
        break;
      }
    }
  }
  // Trailing dimensions copy over whole, and their element count is the block at each leaf: a
  // 4x5x6 array with one subscript has block 30.
  for (int t = nargs; t < a.ndims; ++t) result.dims[o++] = a.dims[t];
  const long long block = ArrayCount(a.ndims - nargs, a.dims + nargs);
  if (!arrayAllocData(&result, arrayCount(result), false)) return arrayFailed<A>();

  SubscriptEntry table[num_VA_handler];
  list.next = 0;
  if (!DecodeSubscripts(&list, table, num_VA_handler)) return arrayFailed<A>();
  subscriptLevel(result, 0, 0, a, 0, 0, block, table);
  return result;
}

template <class A>
void arraySubscriptAssign(A value, A target, const SubscriptArg* args, int count) {
  // Overlapping value and target must read the old values.
  const A src = arrayCopy(value);
  if (!src.data) return;

  SubscriptList list = {args, count, 0};
  SubscriptEntry e;
  int o = 0;  // dimension of target
  int d = 0;  // dimension of value
  long long block = 1;
  // One validation pass: o walks target dims and d walks value dims. Colon, range and vector
  // entries consume one of each; a scalar index consumes a target dimension only.
  for (;;) {
    if (!readDescriptor(&list, &e)) return;
    switch (e.kind) {
      case SubscriptColon:
        if (!arrayCheck(o < target.ndims, "out_dim<out.ndims",
                        "Internal error in subscripting (:)") ||
            !arrayCheck(d < value.ndims, "a_dim<a.ndims", "Internal error in subscripting (:)") ||
            !arrayCheck(target.dims[o] == value.dims[d], "out.dims[out_dim]==a.dims[a_dim]",
                        "Assignment array subscripting: A[:]=B must have identical sizes"))
          return;
        ++o;
        ++d;
        break;
      case SubscriptRange:
      case SubscriptRangeStep: {
        if (!arrayCheck(o < target.ndims, "out_dim<out.ndims",
                        "Internal error in subscripting: range") ||
            !arrayCheck(d < value.ndims, "a_dim<a.ndims", "Internal error in subscripting: range "))
          return;
        const int start = e.first.value, step = e.second.value, stop = e.third.value;
        if (!stepIsValid(step)) return;
        const long long n = rangeCount(start, step, stop);
        const int size = target.dims[o];
        if (n >= 1 &&
            (!arrayCheck(start >= 1 && start <= size, "(start>=1)&&(start<=out.dims[out_dim])",
                         "Assignment array subscripting: start of range out of bounds") ||
             !arrayCheck(stop >= 1 && stop <= size, "(stop>=1)&&(stop<=out.dims[out_dim])",
                         "Assignment array subscripting: end of range out of bounds")))
          return;
        // The value must hold exactly as many elements as the range selects: 2:3:8 needs size 3.
        if (!arrayCheck(value.dims[d] == n, "a.dims[a_dim]==num",
                        "Assignment array subscripting: A[a:b]=B must have identical sizes"))
          return;
        ++o;
        ++d;
        break;
      }
      case SubscriptVector: {
        if (!arrayCheck(o < target.ndims, "out_dim<out.ndims",
                        "Internal error in vector subscripting") ||
            !arrayCheck(d < value.ndims, "a_dim<a.ndims",
                        "Internal error in vector subscripting") ||
            !arrayCheck(e.first.value == 1, "v.ndims==1",
                        "Assignment array subscripting: array index must be a vector") ||
            !arrayCheck(value.dims[d] == e.second.pointer[0], "a.dims[a_dim]==v.dims[0]",
                        "Assignment array subscripting: A[vect]=B must have identical sizes"))
          return;
        const int n = e.second.pointer[0];
        for (int i = 0; i < n; ++i) {
          const int j = e.third.pointer[i];
          if (!arrayCheck(j >= 1 && j <= target.dims[o],
                          "(v.data[i]>=1)&&(v.data[i]<=out.dims[out_dim])",
                          "Assignment array subscripting: vector index out of bounds"))
            return;
        }
        ++o;
        ++d;
        break;
      }
      case SubscriptIndex: {
        const int i = e.first.value;
        if (!arrayCheck(o < target.ndims, "out_dim<out.ndims",
                        "Internal error in scalar subscripting") ||
            !arrayCheck(i >= 1 && i <= target.dims[o], "(i>=1)&&(i<=out.dims[out_dim])",
                        "Assignment array subscripting: scalar index out of bounds"))
          return;
        ++o;
        break;
      }
      default: {  // end
        // After the subscripts, the remaining dims of value and target must pair one to one with
        // equal sizes; their product is the block copied at each leaf.
        if (!arrayCheck(value.ndims - d == target.ndims - o, "a.ndims-a_dim==out.ndims-out_dim",
                        "Assignment array subscripting: unequal number of dimensions"))
          return;
        for (int t = d; t < value.ndims; ++t) {
          block *= value.dims[t];
          if (!arrayCheck(value.dims[t] == target.dims[(t - d) + o],
                          "a.dims[i]==out.dims[(i-a_dim)+out_dim]",
                          "Internal error in subscripting"))
            return;
        }
        SubscriptEntry table[num_VA_handler];
        // Resetting next decodes the table from the start of the list.
        list.next = 0;
        if (!DecodeSubscripts(&list, table, num_VA_handler)) return;
        subscriptAssignLevel(target, 0, 0, src, 0, 0, block, table);
        return;
      }
    }
  }
}

}  // namespace

SubscriptEntry* DecodeSubscripts(SubscriptList* list, SubscriptEntry* entries, int capacity) {
  // Entries are stored up to and including the end entry, and entries is returned. nullptr follows
  // a malformed list, or an entry index plus 4 reaching capacity, so at most capacity-4 entries
  // fit.
  for (int e = 0;; ++e) {
    SubscriptEntry entry;
    if (!readDescriptor(list, &entry)) return nullptr;
    if (!arrayCheck(e + 4 < capacity, "i+4<num_VA_handler", "Out of memory for va_list"))
      return nullptr;
    entries[e] = entry;
    if (entry.kind == SubscriptEnd) return entries;
  }
}

// The list must reach an end descriptor within count arguments, or the malformed-list error is
// raised.
RealArray RealSubscriptV(RealArray a, const SubscriptArg* list, int count) {
  return arraySubscript(a, list, count);
}
IntegerArray IntegerSubscriptV(IntegerArray a, const SubscriptArg* list, int count) {
  return arraySubscript(a, list, count);
}
StringArray StringSubscriptV(StringArray a, const SubscriptArg* list, int count) {
  return arraySubscript(a, list, count);
}

void RealSubscriptAssignV(RealArray value, RealArray target, const SubscriptArg* list, int count) {
  arraySubscriptAssign(value, target, list, count);
}
void IntegerSubscriptAssignV(IntegerArray value, IntegerArray target, const SubscriptArg* list,
                             int count) {
  arraySubscriptAssign(value, target, list, count);
}
void StringSubscriptAssignV(StringArray value, StringArray target, const SubscriptArg* list,
                            int count) {
  arraySubscriptAssign(value, target, list, count);
}

// One level of the recursive walk, with the same position and dimension meanings as
// subscriptLevel.
void RealSubscriptLevel(RealArray result, long long resultPos, int resultDim, RealArray a,
                        long long sourcePos, int sourceDim, long long block,
                        const SubscriptEntry* entry) {
  subscriptLevel(result, resultPos, resultDim, a, sourcePos, sourceDim, block, entry);
}
void IntegerSubscriptLevel(IntegerArray result, long long resultPos, int resultDim, IntegerArray a,
                           long long sourcePos, int sourceDim, long long block,
                           const SubscriptEntry* entry) {
  subscriptLevel(result, resultPos, resultDim, a, sourcePos, sourceDim, block, entry);
}
void StringSubscriptLevel(StringArray result, long long resultPos, int resultDim, StringArray a,
                          long long sourcePos, int sourceDim, long long block,
                          const SubscriptEntry* entry) {
  subscriptLevel(result, resultPos, resultDim, a, sourcePos, sourceDim, block, entry);
}

// One level of the assignment walk, with positions in target and src as in subscriptAssignLevel.
void RealSubscriptAssignLevel(RealArray target, long long targetPos, int targetDim, RealArray src,
                              long long sourcePos, int sourceDim, long long block,
                              const SubscriptEntry* entry) {
  subscriptAssignLevel(target, targetPos, targetDim, src, sourcePos, sourceDim, block, entry);
}
void IntegerSubscriptAssignLevel(IntegerArray target, long long targetPos, int targetDim,
                                 IntegerArray src, long long sourcePos, int sourceDim,
                                 long long block, const SubscriptEntry* entry) {
  subscriptAssignLevel(target, targetPos, targetDim, src, sourcePos, sourceDim, block, entry);
}
void StringSubscriptAssignLevel(StringArray target, long long targetPos, int targetDim,
                                StringArray src, long long sourcePos, int sourceDim,
                                long long block, const SubscriptEntry* entry) {
  subscriptAssignLevel(target, targetPos, targetDim, src, sourcePos, sourceDim, block, entry);
}
