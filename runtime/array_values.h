#ifndef TVX_RUNTIME_ARRAY_VALUES_H
#define TVX_RUNTIME_ARRAY_VALUES_H

// Array values of generated code and compiled functions: representation,
// construction, element access and sizes.
//
// An array value {ndims, dims, data} is passed and returned by value and owns
// nothing: dims and data are temporary-pool, permanent-pool or caller storage.
// Elements are row-major, indices and dimension numbers at this interface are
// 1-based, Booleans are Integer arrays of 0 and 1, and a StringArray holds text
// pointers only (no operation ever copies a text). An array of records is a
// RealArray whose last dimension is the record length in 8-byte words.
//
// Argument lists of variable length
// ---------------------------------
// This is the convention of the whole project for sizes, indices, element
// values, array values and subscript descriptors. No array operation reads a
// C "..." list, so an int can never be read where a double is expected.
//
// 1. Each such operation is a variadic template that converts every argument
//    to its declared type at compile time, then calls a counted engine:
//      sizes, indices    integer types only: a double is a compile error, so
//                        model code writes its truncation, e.g. (int)W[1936];
//                        a value outside the int range becomes -1 (refused
//                        as a size, out of bounds as an index)
//      Real values       any arithmetic type, converted to double
//      Integer values    integer types only, converted to int
//      String values     anything convertible to const char*
//      array values      exactly the array type of the operation
//      subscripts        ints and IntegerArray values (array_subscripts.h)
// 2. The counted engine has the operation's name followed by V and takes the
//    count and a pointer to the values in place of the list, for callers that
//    build a list at run time: RealTemporaryArrayV(ndims, sizes),
//    RealElementV(a, nindices, indices), RealCatV(k, n, arrays).
// 3. The leading count of an operation (ndims, n, k) keeps its place and must
//    equal the number of values passed; a mismatch is a runtime error
//    (ArrayCountMessage), never a read past the list.
// 4. Element access has no count: RealElement(a, i, j) passes exactly
//    a.ndims indices.
// 5. Subscript lists keep their limit of 95 subscripts plus the end
//    descriptor ("Out of memory for va_list").
//
// Failed checks raise runtime errors through TarvexAssert. When no evaluation
// has armed the thread's error jump, the error is only reported; the operation
// then returns an empty value (ndims 1, size 0, no data) or 0 and touches no
// memory beyond its arguments.

#include <climits>
#include <type_traits>

#include "runtime/array_types.h"

// Texts of the checks that belong to the list convention itself.
extern const char* const ArrayCountMessage;  // count differs from the list
extern const char* const ArrayCountCondition;

// --- argument conversion of the variadic forms ------------------------------

namespace array_args {

template <class... T>
struct AllIntegral : std::true_type {};
template <class T, class... R>
struct AllIntegral<T, R...>
    : std::integral_constant<bool, std::is_integral<T>::value && AllIntegral<R...>::value> {};

template <class... T>
struct AllArithmetic : std::true_type {};
template <class T, class... R>
struct AllArithmetic<T, R...>
    : std::integral_constant<bool, std::is_arithmetic<T>::value && AllArithmetic<R...>::value> {};

template <class To, class... T>
struct AllConvertible : std::true_type {};
template <class To, class T, class... R>
struct AllConvertible<To, T, R...>
    : std::integral_constant<bool, std::is_convertible<T, To>::value &&
                                       AllConvertible<To, R...>::value> {};

template <class A, class... T>
struct AllSame : std::true_type {};
template <class A, class T, class... R>
struct AllSame<A, T, R...>
    : std::integral_constant<bool, std::is_same<A, T>::value && AllSame<A, R...>::value> {};

// A size or index as int; anything outside the int range becomes -1.
template <class T>
constexpr int sizeArg(T v) {
  if constexpr (std::is_signed<T>::value) {
    return (static_cast<long long>(v) < INT_MIN || static_cast<long long>(v) > INT_MAX)
               ? -1
               : static_cast<int>(v);
  } else {
    return static_cast<unsigned long long>(v) > static_cast<unsigned long long>(INT_MAX)
               ? -1
               : static_cast<int>(v);
  }
}

}  // namespace array_args

#define TVX_ARRAY_SIZES_ARE_INTEGERS(S) \
  static_assert(array_args::AllIntegral<S...>::value, "array sizes and indices must be integers")

// The number of values a variadic form really has: raises ArrayCountMessage
// when the given count differs, and returns the number passed.
int ArrayListCount(int given, int passed);

// --- sizes --------------------------------------------------------------------

// Product of the first n sizes, 1 for n <= 0; -1 when a size is negative or the
// product exceeds the int range (no array of that size can exist).
int SizeProduct(int n, const int* sizes);
int SizeProductButLast(int n, const int* sizes);

// Product of the dims (1 for ndims 0; -1 as SizeProduct for impossible sizes).
int RealNrElements(RealArray a);
int IntegerNrElements(IntegerArray a);
int StringNrElements(StringArray a);

int RealMatchingSizes(RealArray a, RealArray b);
int IntegerMatchingSizes(IntegerArray a, IntegerArray b);
int StringMatchingSizes(StringArray a, StringArray b);

int RealSize(RealArray a, int i);
int IntegerSize(IntegerArray a, int i);
int StringSize(StringArray a, int i);

IntegerArray RealSizes(RealArray a);
IntegerArray IntegerSizes(IntegerArray a);
IntegerArray StringSizes(StringArray a);

// --- constructors in the temporary pools --------------------------------------

RealArray RealTemporaryArrayV(int ndims, const int* sizes);
IntegerArray IntegerTemporaryArrayV(int ndims, const int* sizes);
StringArray StringTemporaryArrayV(int ndims, const int* sizes);

template <class... S>
inline RealArray RealTemporaryArray(int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return RealTemporaryArrayV(ArrayListCount(ndims, sizeof...(S)), list + 1);
}
template <class... S>
inline IntegerArray IntegerTemporaryArray(int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return IntegerTemporaryArrayV(ArrayListCount(ndims, sizeof...(S)), list + 1);
}
template <class... S>
inline StringArray StringTemporaryArray(int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return StringTemporaryArrayV(ArrayListCount(ndims, sizeof...(S)), list + 1);
}

// ndims and a fresh copy of the sizes; data is left null for a wrap to fill.
RealArray RealTemporaryDims(int ndims, const int* sizes);
IntegerArray IntegerTemporaryDims(int ndims, const int* sizes);
StringArray StringTemporaryDims(int ndims, const int* sizes);

RealArray RealTemporaryMatrix(int n, int m);
IntegerArray IntegerTemporaryMatrix(int n, int m);
StringArray StringTemporaryMatrix(int n, int m);

RealArray RealTemporaryVector(int n);
IntegerArray IntegerTemporaryVector(int n);
StringArray StringTemporaryVector(int n);

RealArray RealTemporarySameSize(RealArray a);
IntegerArray IntegerTemporarySameSize(IntegerArray a);
StringArray StringTemporarySameSize(StringArray a);

RealArray RealTemporaryCopy(RealArray a);
IntegerArray IntegerTemporaryCopy(IntegerArray a);
StringArray StringTemporaryCopy(StringArray a);

RealArray RealVectorOfScalarsV(int n, const double* values);
IntegerArray IntegerVectorOfScalarsV(int n, const int* values);
StringArray StringVectorOfScalarsV(int n, const char* const* values);

template <class... X>
inline RealArray RealVectorOfScalars(int n, X... values) {
  static_assert(array_args::AllArithmetic<X...>::value, "Real values must be numbers");
  const double list[] = {0.0, static_cast<double>(values)...};
  return RealVectorOfScalarsV(ArrayListCount(n, sizeof...(X)), list + 1);
}
template <class... X>
inline IntegerArray IntegerVectorOfScalars(int n, X... values) {
  static_assert(array_args::AllIntegral<X...>::value, "Integer values must be integers");
  const int list[] = {0, static_cast<int>(values)...};
  return IntegerVectorOfScalarsV(ArrayListCount(n, sizeof...(X)), list + 1);
}
template <class... X>
inline StringArray StringVectorOfScalars(int n, X... values) {
  static_assert(array_args::AllConvertible<const char*, X...>::value,
                "String values must be texts");
  const char* const list[] = {nullptr, static_cast<const char*>(values)...};
  return StringVectorOfScalarsV(ArrayListCount(n, sizeof...(X)), list + 1);
}

RealArray RealArrayOfArraysV(int n, const RealArray* arrays);
IntegerArray IntegerArrayOfArraysV(int n, const IntegerArray* arrays);
StringArray StringArrayOfArraysV(int n, const StringArray* arrays);

template <class... X>
inline RealArray RealArrayOfArrays(int n, X... arrays) {
  static_assert(array_args::AllSame<RealArray, X...>::value, "arguments must be RealArray");
  const RealArray list[] = {RealArray(), arrays...};
  return RealArrayOfArraysV(ArrayListCount(n, sizeof...(X)), list + 1);
}
template <class... X>
inline IntegerArray IntegerArrayOfArrays(int n, X... arrays) {
  static_assert(array_args::AllSame<IntegerArray, X...>::value, "arguments must be IntegerArray");
  const IntegerArray list[] = {IntegerArray(), arrays...};
  return IntegerArrayOfArraysV(ArrayListCount(n, sizeof...(X)), list + 1);
}
template <class... X>
inline StringArray StringArrayOfArrays(int n, X... arrays) {
  static_assert(array_args::AllSame<StringArray, X...>::value, "arguments must be StringArray");
  const StringArray list[] = {StringArray(), arrays...};
  return StringArrayOfArraysV(ArrayListCount(n, sizeof...(X)), list + 1);
}

RealArray RealPromoteScalar(double x, int n);
IntegerArray IntegerPromoteScalar(int x, int n);
StringArray StringPromoteScalar(const char* x, int n);

RealArray RealPromote(RealArray a, int n);
IntegerArray IntegerPromote(IntegerArray a, int n);
StringArray StringPromote(StringArray a, int n);

RealArray RealFillIn(RealArray a, double value);
IntegerArray IntegerFillIn(IntegerArray a, int value);
StringArray StringFillIn(StringArray a, const char* value);

RealArray RealFillV(double value, int ndims, const int* sizes);
IntegerArray IntegerFillV(int value, int ndims, const int* sizes);
StringArray StringFillV(const char* value, int ndims, const int* sizes);

template <class V, class... S>
inline RealArray RealFill(V value, int ndims, S... sizes) {
  static_assert(std::is_arithmetic<V>::value, "a Real value must be a number");
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return RealFillV(static_cast<double>(value), ArrayListCount(ndims, sizeof...(S)), list + 1);
}
template <class V, class... S>
inline IntegerArray IntegerFill(V value, int ndims, S... sizes) {
  static_assert(std::is_integral<V>::value, "an Integer value must be an integer");
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return IntegerFillV(static_cast<int>(value), ArrayListCount(ndims, sizeof...(S)), list + 1);
}
template <class V, class... S>
inline StringArray StringFill(V value, int ndims, S... sizes) {
  static_assert(std::is_convertible<V, const char*>::value, "a String value must be a text");
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return StringFillV(static_cast<const char*>(value), ArrayListCount(ndims, sizeof...(S)),
                     list + 1);
}

RealArray RealFillArrayV(RealArray a, int k, const int* sizes);
IntegerArray IntegerFillArrayV(IntegerArray a, int k, const int* sizes);
StringArray StringFillArrayV(StringArray a, int k, const int* sizes);

template <class... S>
inline RealArray RealFillArray(RealArray a, int k, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return RealFillArrayV(a, ArrayListCount(k, sizeof...(S)), list + 1);
}
template <class... S>
inline IntegerArray IntegerFillArray(IntegerArray a, int k, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return IntegerFillArrayV(a, ArrayListCount(k, sizeof...(S)), list + 1);
}
template <class... S>
inline StringArray StringFillArray(StringArray a, int k, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return StringFillArrayV(a, ArrayListCount(k, sizeof...(S)), list + 1);
}

// --- constructors in the permanent pools (process-wide, never released) --------

RealArray RealPermanentDims(int ndims, const int* sizes);
IntegerArray IntegerPermanentDims(int ndims, const int* sizes);
StringArray StringPermanentDims(int ndims, const int* sizes);

RealArray RealPermanentArrayV(int ndims, const int* sizes);
IntegerArray IntegerPermanentArrayV(int ndims, const int* sizes);
StringArray StringPermanentArrayV(int ndims, const int* sizes);

template <class... S>
inline RealArray RealPermanentArray(int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return RealPermanentArrayV(ArrayListCount(ndims, sizeof...(S)), list + 1);
}
template <class... S>
inline IntegerArray IntegerPermanentArray(int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return IntegerPermanentArrayV(ArrayListCount(ndims, sizeof...(S)), list + 1);
}
template <class... S>
inline StringArray StringPermanentArray(int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return StringPermanentArrayV(ArrayListCount(ndims, sizeof...(S)), list + 1);
}

// --- wrapping caller storage, data copies -------------------------------------

RealArray RealWrapV(double* data, int ndims, const int* sizes);
IntegerArray IntegerWrapV(int* data, int ndims, const int* sizes);
StringArray StringWrapV(const char** data, int ndims, const int* sizes);

template <class... S>
inline RealArray RealWrap(double* data, int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return RealWrapV(data, ArrayListCount(ndims, sizeof...(S)), list + 1);
}
template <class... S>
inline IntegerArray IntegerWrap(int* data, int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return IntegerWrapV(data, ArrayListCount(ndims, sizeof...(S)), list + 1);
}
template <class... S>
inline StringArray StringWrap(const char** data, int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return StringWrapV(data, ArrayListCount(ndims, sizeof...(S)), list + 1);
}

IntegerArray IntegerFromRealDataV(const double* data, int ndims, const int* sizes);

template <class... S>
inline IntegerArray IntegerFromRealData(const double* data, int ndims, S... sizes) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(S);
  const int list[] = {0, array_args::sizeArg(sizes)...};
  return IntegerFromRealDataV(data, ArrayListCount(ndims, sizeof...(S)), list + 1);
}

// Copies the elements of a, in order, into dest (room for all of them).
void RealCopyData(double* dest, RealArray a);

// --- element access ------------------------------------------------------------

double RealElementV(RealArray a, int nindices, const int* indices);
int IntegerElementV(IntegerArray a, int nindices, const int* indices);
const char* StringElementV(StringArray a, int nindices, const int* indices);

void RealSetElementV(double value, RealArray a, int nindices, const int* indices);
void IntegerSetElementV(int value, IntegerArray a, int nindices, const int* indices);
void StringSetElementV(const char* value, StringArray a, int nindices, const int* indices);

double* RealElementAddressV(RealArray a, int nindices, const int* indices);

template <class... I>
inline double RealElement(RealArray a, I... indices) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(I);
  const int list[] = {0, array_args::sizeArg(indices)...};
  return RealElementV(a, static_cast<int>(sizeof...(I)), list + 1);
}
template <class... I>
inline int IntegerElement(IntegerArray a, I... indices) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(I);
  const int list[] = {0, array_args::sizeArg(indices)...};
  return IntegerElementV(a, static_cast<int>(sizeof...(I)), list + 1);
}
template <class... I>
inline const char* StringElement(StringArray a, I... indices) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(I);
  const int list[] = {0, array_args::sizeArg(indices)...};
  return StringElementV(a, static_cast<int>(sizeof...(I)), list + 1);
}

template <class V, class... I>
inline void RealSetElement(V value, RealArray a, I... indices) {
  static_assert(std::is_arithmetic<V>::value, "a Real value must be a number");
  TVX_ARRAY_SIZES_ARE_INTEGERS(I);
  const int list[] = {0, array_args::sizeArg(indices)...};
  RealSetElementV(static_cast<double>(value), a, static_cast<int>(sizeof...(I)), list + 1);
}
template <class V, class... I>
inline void IntegerSetElement(V value, IntegerArray a, I... indices) {
  static_assert(std::is_integral<V>::value, "an Integer value must be an integer");
  TVX_ARRAY_SIZES_ARE_INTEGERS(I);
  const int list[] = {0, array_args::sizeArg(indices)...};
  IntegerSetElementV(static_cast<int>(value), a, static_cast<int>(sizeof...(I)), list + 1);
}
template <class V, class... I>
inline void StringSetElement(V value, StringArray a, I... indices) {
  static_assert(std::is_convertible<V, const char*>::value, "a String value must be a text");
  TVX_ARRAY_SIZES_ARE_INTEGERS(I);
  const int list[] = {0, array_args::sizeArg(indices)...};
  StringSetElementV(static_cast<const char*>(value), a, static_cast<int>(sizeof...(I)), list + 1);
}

template <class... I>
inline double* RealElementAddress(RealArray a, I... indices) {
  TVX_ARRAY_SIZES_ARE_INTEGERS(I);
  const int list[] = {0, array_args::sizeArg(indices)...};
  return RealElementAddressV(a, static_cast<int>(sizeof...(I)), list + 1);
}

// a := b element by element, after checking that the sizes match.
void RealAssign(RealArray a, RealArray b);
void IntegerAssign(IntegerArray a, IntegerArray b);
void StringAssign(StringArray a, StringArray b);

// --- arrays of records (8-byte word stride) -------------------------------------

RealArray RealRecordField(RealArray a, int offset);
IntegerArray IntegerRecordField(IntegerArray a, int offset);
StringArray StringRecordField(StringArray a, int offset);

RealArray RealRecordSlice(RealArray a, int offset);
IntegerArray IntegerRecordSlice(IntegerArray a, int offset);
StringArray StringRecordSlice(StringArray a, int offset);

int RecordArraySize(RealArray a, int i);
IntegerArray RecordArraySizes(RealArray a);
RealArray RecordSubArray(int lead, int index, RealArray a);

// --- sub-array views (matrix access of model functions) ---------------------------

// The array after the first lead dimensions at the 0-based position index of
// those dimensions; shares a's dims and data, tests and allocates nothing.
RealArray RealSubArray(int lead, int index, RealArray a);
IntegerArray IntegerSubArray(int lead, int index, IntegerArray a);
StringArray StringSubArray(int lead, int index, StringArray a);

// --- diagnostics --------------------------------------------------------------------

void RealPrint(RealArray a);
void IntegerPrint(IntegerArray a);
void StringPrint(StringArray a);

#endif
