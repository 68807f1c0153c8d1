// LAPACK's and BLAS's error handler, called when a routine is given an
// illegal argument. The reference handler prints to the Fortran runtime's
// output and stops the process; this one reports to the instance under
// evaluation and returns, so the routine returns with a negative INFO for
// its caller to handle. It also keeps the Fortran runtime out of the model
// units, which link LAPACK and BLAS statically.

#include <stddef.h>

#include "runtime/bounded_format.h"
#include "runtime/messages.h"

namespace {

// The reference handler's routine names are at most six characters.
const int xerblaNameLength = 32;

}  // namespace

extern "C" void xerbla_(const char* routine, const int* argument, size_t routineLength) {
  char name[xerblaNameLength + 1];
  size_t n = routineLength < xerblaNameLength ? routineLength : xerblaNameLength;
  while (n > 0 && routine[n - 1] == ' ') --n;
  for (size_t i = 0; i < n; ++i) name[i] = routine[i];
  name[n] = '\0';
  char text[160];
  tvxFormat(text, sizeof text, "On entry to %s parameter number %d had an illegal value", name,
            argument ? *argument : 0);
  TarvexMessageTarvexSev(2, text);
}
