/*
 * Keeps each delay buffer as a circular list of (position, value) points from first to last and
 * implements the spatialDistribution operations on it. A store goes to one end. Mode 0 extends the
 * last end at t + 1 and cuts points above it. Any other mode extends the first end at t and cuts
 * points below it. A full buffer drops the opposite end unless that would lose a large value
 * change. Reads walk from the cached current index and interpolate linearly. initDelay or
 * spatialDistributionInit lays down the first profile, and every store and read checks usable()
 * first, so a freed or zeroed record just passes its inputs through.
 */
#include "runtime/delay.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/messages.h"

// Not const, so it can be set at run time; the allocation failure message names it.
int Buffersize = 20000;

namespace {

// Points closer than this (times 1/size) are merged into one.
const double kMinimumSpacing = 1.4;
// A new point in a full buffer replaces the end point instead of dropping the
// opposite end when it deviates from the dropped value by more than this
// (times 1/size) relative to its distance from the two points at its end.
const double kProtectFactor = 0.7;

// Step through the storage with wrap-around, so the list may start anywhere in the array: with
// size 5, nextIndex(4) is 0 and previousIndex(0) is 4.
inline int nextIndex(const DelayBuffer* b, int i) { return i + 1 < b->size ? i + 1 : 0; }
inline int previousIndex(const DelayBuffer* b, int i) { return i > 0 ? i - 1 : b->size - 1; }

// A buffer restored from an FMU-state image may carry any indices: only a
// buffer whose ends lie inside its storage is read or written.
bool usable(const DelayBuffer* b) {
  return b->time != NULL && b->size > 0 && b->first >= 0 && b->first < b->size &&
         b->last >= 0 && b->last < b->size;
}

// Value of the profile at position q (mode 0: read at the first end's side of
// equal positions; other modes at the last end's side).
double readAt(DelayBuffer* b, double q, int mode) {
  const double* pos = b->time;
  const double* val = b->value;
  int c = b->current;
  // A stale cached index, as a restored state may carry, restarts the search at the first end.
  if (c < 0 || c >= b->size) c = b->first;
  while ((mode == 0 ? q >= pos[c] : q > pos[c]) && c != b->last) c = nextIndex(b, c);
  // The forward walk passes points below q (in mode 0 also those equal to q). This backward walk
  // then steps back while the predecessor is not below q, so c ends just past the interval holding
  // q. Reads near the previous one need only a few steps from the cached index.
  while (c != b->first) {
    int p = previousIndex(b, c);
    if (p == b->first || (mode == 0 ? q > pos[p] : q >= pos[p])) break;
    c = p;
  }
  b->current = c;
  // The ends clamp. A q at or below the first point's position gives that value, and a q at or
  // past the last point gives the last value.
  if (c == b->first) return val[c];
  int p = previousIndex(b, c);
  if (pos[p] >= q) return val[p];
  if (q >= pos[c]) return val[c];
  // Linear interpolation, e.g. points (0.2, 1) and (0.6, 3) with q = 0.4 give 1 + 2 * 0.2 / 0.4 =
  // 2.
  return val[p] + (val[c] - val[p]) * (q - pos[p]) / (pos[c] - pos[p]);
}

// Puts (t + 1, v) at the last end. A position at or below the last point cuts off every point
// above it, and the remaining end point is overwritten. A higher position takes a new slot, unless
// it lies within kMinimumSpacing / size of the point before the end; then the end point itself
// moves to it.
void storeAtLastEnd(DelayBuffer* b, double t, double v) {
  double* pos = b->time;
  double* val = b->value;
  const double P = t + 1;
  int e = b->last;
  if (pos[e] >= P) {
    if (pos[e] > P && e != b->first) {
      for (;;) {
        int n = previousIndex(b, e);
        if (!(pos[n] > P)) break;
        // Never cut down to the first point alone: the point next to the first stays and is pulled
        // to just below t + 1, and the new point is stored behind it.
        if (previousIndex(b, n) == b->first) {
          pos[n] = t + 0.999999999;
          break;
        }
        // Keeps the cached read index on a point that remains in the list.
        if (b->current == e) b->current = n;
        e = n;
        if (e == b->first) break;
      }
    }
  } else if (e != b->first) {
    int n = previousIndex(b, e);
    if (fabs(pos[n] - P) >= kMinimumSpacing / b->size) {
      int slot = nextIndex(b, e);
      // slot == first means the buffer is full. The first point is dropped to make room, except
      // when 0.7 * |v - first value| / size exceeds |v - end value| + |v - value before it|; then
      // the end point is overwritten and the first point kept. For example, when v equals both end
      // values the right side is 0, so any difference from the first value keeps it.
      if (slot != b->first) {
        e = slot;
      } else if (!(kProtectFactor * fabs(v - val[b->first]) / b->size >
                   fabs(v - val[e]) + fabs(v - val[n]))) {
        if (b->current == b->first) b->current = nextIndex(b, b->first);
        b->first = nextIndex(b, b->first);
        e = slot;
      }
    }
  } else {
    // A single point: the new one goes behind it.
    int slot = nextIndex(b, e);
    // With size 1 there is no other slot and the single point is overwritten.
    if (slot != b->first) e = slot;
  }
  b->last = e;
  pos[e] = P;
  val[e] = v;
}

// Mirror of storeAtLastEnd for the first end, at position t itself. A position at or above the
// first point cuts off the points below it. When only the last point would remain, the point next
// to it is pulled to t + 1e-8.
void storeAtFirstEnd(DelayBuffer* b, double t, double v) {
  double* pos = b->time;
  double* val = b->value;
  const double P = t;
  int e = b->first;
  if (pos[e] <= P) {
    if (pos[e] < P && e != b->last) {
      for (;;) {
        int n = nextIndex(b, e);
        if (!(P > pos[n])) break;
        if (nextIndex(b, n) == b->last) {
          pos[n] = t + 1e-8;
          break;
        }
        if (b->current == e) b->current = n;
        e = n;
        if (e == b->last) break;
      }
    }
  } else if (e != b->last) {
    int n = nextIndex(b, e);
    if (fabs(pos[n] - P) >= kMinimumSpacing / b->size) {
      int slot = previousIndex(b, e);
      if (slot != b->last) {
        e = slot;
      } else if (!(kProtectFactor * fabs(v - val[b->last]) / b->size >
                   fabs(v - val[e]) + fabs(v - val[n]))) {
        if (b->current == b->last) b->current = previousIndex(b, b->last);
        b->last = previousIndex(b, b->last);
        e = slot;
      }
    }
  } else {
    int slot = previousIndex(b, e);
    if (slot != b->last) e = slot;
  }
  b->first = e;
  pos[e] = P;
  val[e] = v;
}

}  // namespace

// A non-positive size counts as an allocation failure. Only the storage fields are set here;
// initDelay sets the indices.
int allocDelayBuffers(DelayBuffer* table, int count, int size) {
  for (int i = 0; i < count; ++i) {
    double* storage = size > 0 ? (double*)calloc(2 * (size_t)size, sizeof(double)) : NULL;
    if (storage == NULL) {
      // Only this call's earlier records are undone; record i and later ones are left as they
      // were.
      for (int j = 0; j < i; ++j) {
        free(table[j].time);
        table[j].time = NULL;
        table[j].value = NULL;
        table[j].size = 0;
      }
      char text[500];
      snprintf(text, sizeof text,
               "Failed to allocate memory for delay.\n You might decrease the number of delays\n"
               "  or the 'double Buffersize=%d;' in korvan/source/dsblock5\n",
               size);
      TarvexError(text);
      return 1;
    }
    table[i].time = storage;
    // One block per record: positions in the first half and values in the second, so freeing time
    // frees both.
    table[i].value = storage + size;
    table[i].size = size;
  }
  return 0;
}

int copyDelay(DelayBuffer* destination, const DelayBuffer* source, int count) {
  for (int i = 0; i < count; ++i) {
    DelayBuffer* d = &destination[i];
    const DelayBuffer* s = &source[i];
    // Reallocates when the capacities differ or the destination lacks storage the source needs. On
    // malloc failure this record is left empty and later records are not copied.
    if (d->size != s->size || (d->time == NULL && s->size > 0)) {
      free(d->time);
      d->time = NULL;
      d->value = NULL;
      d->size = 0;
      if (s->size > 0) {
        d->time = (double*)malloc(2 * (size_t)s->size * sizeof(double));
        if (d->time == NULL) return 1;
      }
    }
    double* storage = d->time;
    if (storage != NULL && s->time != NULL)
      memcpy(storage, s->time, 2 * (size_t)s->size * sizeof(double));
    else if (storage != NULL)
      memset(storage, 0, 2 * (size_t)s->size * sizeof(double));
    *d = *s;
    d->time = storage;
    d->value = storage != NULL ? storage + s->size : NULL;
  }
  return 0;
}

// Zeroing leaves time NULL and size 0, so usable() rejects the record and reads pass their inputs
// through.
void freeDelay(DelayBuffer* table, int count) {
  for (int i = 0; i < count; ++i) {
    free(table[i].time);
    memset(&table[i], 0, sizeof table[i]);
  }
}

// Returns 1 when filled, 0 when the record has no storage or fewer than 4 slots. n = size / 10
// interior points sit between two end pairs 1e-9 apart. For example, size 100 gives points at x0 +
// 0.05, ..., x0 + 0.95, 14 points in all and last = 13.
int initDelay(DelayBuffer* table, int index, int size, double x0, double v) {
  DelayBuffer* b = &table[index];
  // The profile is flat, so fewer points describe it just as well: never
  // write more points than the buffer holds.
  if (b->time == NULL || b->size < 4) return 0;
  int n = size / 10;
  if (n > b->size - 4) n = b->size - 4;
  if (n < 0) n = 0;
  double* pos = b->time;
  double* val = b->value;
  int k = 0;
  pos[k++] = x0;
  pos[k++] = x0 + 1e-9;
  for (int i = 0; i < n; ++i) pos[k++] = x0 + (i + 0.5) / n;
  pos[k++] = x0 + 1 - 1e-9;
  pos[k++] = x0 + 1;
  for (int i = 0; i < k; ++i) val[i] = v;
  b->first = 0;
  b->current = 1;
  b->last = n + 3;
  b->initialised = 1.0;
  return 1;
}

void storeDelay(DelayBuffer* table, int index, double a, double b, double t, int mode) {
  DelayBuffer* buffer = &table[index];
  if (!usable(buffer)) return;
  if (mode == 0)
    storeAtLastEnd(buffer, t, b);
  else
    storeAtFirstEnd(buffer, t, a);
}

void readDelay(DelayBuffer* table, int index, double a, double b, double t, int mode,
               double* out1, double* out2) {
  DelayBuffer* buffer = &table[index];
  if (!usable(buffer)) {
    *out1 = a;
    *out2 = b;
  } else if (mode == 0) {
    *out1 = readAt(buffer, t, 0);
    *out2 = b;
  } else {
    *out1 = a;
    *out2 = readAt(buffer, t + 1, mode);
  }
}

void storeAndReadDelay(DelayBuffer* table, double a, double b, double t, int mode, int index,
                       double* out1, double* out2, int store) {
  // Storing first lets the read in the same call see the new point.
  if (store) storeDelay(table, index, a, b, t, mode);
  readDelay(table, index, a, b, t, mode, out1, out2);
}

// positiveVelocity is the mode, and the buffer is addressed at -x. With a nonzero mode, out0 is
// in0 and out1 the profile at 1 - x. With mode 0, out0 is the profile at -x and out1 is in1.
SpatialDistributionResult spatialDistributionStep(DelayBuffer* table, int index, double in0,
                                                  double in1, double x, int positiveVelocity,
                                                  int store) {
  SpatialDistributionResult r;
  storeAndReadDelay(table, in0, in1, -x, positiveVelocity, index, &r.out0, &r.out1, store);
  return r;
}

int spatialDistributionInit(DelayBuffer* table, int index, int size, double x, int,
                            RealArray initialPoints, RealArray initialValues) {
  TarvexAssert(initialPoints.ndims == 1, "initialPoints.ndims==1", "Initial Points should be a vector");
  TarvexAssert(initialValues.ndims == 1, "initialValues.ndims==1", "Initial Values should be a vector");
  // Outside an evaluation a failed check returns: never read past the arrays.
  if (initialPoints.ndims != 1 || initialValues.ndims != 1) return 0;
  TarvexAssert(initialPoints.dims[0] == initialValues.dims[0],
               "initialPoints.dims[0]==initialValues.dims[0]",
               "Initial Points and Values should have size");
  if (initialPoints.dims[0] != initialValues.dims[0]) return 0;

  const int n = initialPoints.dims[0];
  const double* p = initialPoints.data;
  const double* v = initialValues.data;
  if (n <= 0) return initDelay(table, index, size, x, 0.0);
  // The flat start holds the last value from x + p[n-1] to one above it. The loop then stores the
  // earlier points from high to low at the first end, so for increasing points each store extends
  // the profile downward.
  int result = initDelay(table, index, size, x + p[n - 1], v[n - 1]);
  for (int i = n - 2; i >= 0; --i) {
    if (i == 0 && p[0] == 0 && n >= 2 && p[1] > 1e-13)
      storeDelay(table, index, v[0], v[0], x + 1e-13, 1);
    storeDelay(table, index, v[i], v[i], x + p[i], 1);
  }
  // Only initDelay's result is returned; 0 means it did not fill the buffer.
  return result;
}
