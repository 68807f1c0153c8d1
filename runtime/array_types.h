#ifndef TVX_RUNTIME_ARRAY_TYPES_H
#define TVX_RUNTIME_ARRAY_TYPES_H

// Array values of generated code: passed by value, row-major, owning nothing.
// dims and data come from the pools, the permanent pools or the caller.

struct RealArray {
  int ndims;
  int* dims;
  double* data;
};

struct IntegerArray {  // also Boolean arrays, holding 0 and 1
  int ndims;
  int* dims;
  int* data;
};

struct StringArray {  // text pointers only; texts are never copied
  int ndims;
  int* dims;
  const char** data;
};

#endif
