// The history of a run as one array of doubles. One walk over the fields
// writes it, checks it and reads it back, so that the directions cannot
// disagree on the layout. A history may come from outside (an FMU-state
// image): every number that steers a loop or indexes an array is checked
// before anything of the memory changes.
#include <float.h>
#include <math.h>
#include <string.h>

#include "integrator/cvode_impl.h"

namespace {

const double historyVersion = 1.0;
const long headerLength = 4;  // version, n, nrtfn, the history vectors' highest order
// Counts up to 2^53 are held exactly by a double.
const double largestCount = 9007199254740992.0;
const double largestInt = 2147483647.0;
// Beyond this many components the dense matrices alone would not fit in memory.
const long largestN = 1L << 20;

enum Mode { countOnly, toImage, fromImage, checkOnly };

struct Cursor {
  Mode mode;
  double* image;         // toImage
  const double* source;  // fromImage, checkOnly
  long pos;
  bool fits;
};

bool reading(const Cursor* c) { return c->mode == fromImage || c->mode == checkOnly; }

void real(Cursor* c, double* v) {
  if (c->mode == toImage) c->image[c->pos] = *v;
  if (c->mode == fromImage) *v = c->source[c->pos];
  c->pos++;
}

// A step size, time or coefficient: finite in a history that fits.
void finite(Cursor* c, double* v) {
  if (reading(c) && !isfinite(c->source[c->pos])) c->fits = false;
  real(c, v);
}

// A whole number in [low, high]; one that is not is read as 0.
template <typename T>
void whole(Cursor* c, T* v, double low, double high) {
  if (c->mode == toImage) c->image[c->pos] = static_cast<double>(*v);
  if (reading(c)) {
    const double w = c->source[c->pos];
    const bool fits = w >= low && w <= high && w == floor(w);
    if (!fits) c->fits = false;
    if (c->mode == fromImage) *v = fits ? static_cast<T>(w) : T(0);
  }
  c->pos++;
}

void count(Cursor* c, long* v) { whole(c, v, 0.0, largestCount); }

// n doubles at a (which is only touched when the mode moves data; it is
// null in the others, and for an empty root-function array).
void reals(Cursor* c, double* a, long n) {
  if (a != nullptr && n > 0) {
    if (c->mode == toImage) memcpy(c->image + c->pos, a, n * sizeof(double));
    if (c->mode == fromImage) memcpy(a, c->source + c->pos, n * sizeof(double));
  }
  c->pos += n;
}

template <typename T>
void wholes(Cursor* c, T* a, long n, double low, double high) {
  for (long i = 0; i < n; ++i) {
    T scratch = T(0);
    whole(c, c->mode == toImage || c->mode == fromImage ? &a[i] : &scratch, low, high);
  }
}

double* dataOf(N_Vector v) { return v != nullptr ? N_VGetArrayPointer(v) : nullptr; }
double* columnOf(DlsMat m, long j) { return m != nullptr ? denseColumn(m, j) : nullptr; }

// The scalars of the run and of the dense solver, in image order. dense holds
// the solver's counters: step of the last Jacobian, Jacobians, difference
// quotients, last flag.
void walkScalars(CVodeMemRec* cv, long dense[4], Cursor* c) {
  const double qmax = cv->cv_qmax_alloc;
  whole(c, &cv->cv_q, 1, qmax);
  whole(c, &cv->cv_qprime, 0, qmax);
  whole(c, &cv->cv_next_q, 0, qmax);
  whole(c, &cv->cv_qwait, 0, L_MAX);
  whole(c, &cv->cv_L, 2, qmax + 1);
  finite(c, &cv->cv_hin);
  finite(c, &cv->cv_h);
  finite(c, &cv->cv_hprime);
  finite(c, &cv->cv_next_h);
  finite(c, &cv->cv_eta);
  finite(c, &cv->cv_hscale);
  finite(c, &cv->cv_tn);
  finite(c, &cv->cv_tretlast);
  finite(c, &cv->cv_tstop);
  whole(c, &cv->cv_tstopset, 0, 1);
  finite(c, &cv->cv_rl1);
  finite(c, &cv->cv_gamma);
  finite(c, &cv->cv_gammap);
  finite(c, &cv->cv_gamrat);
  finite(c, &cv->cv_crate);
  finite(c, &cv->cv_acnrm);
  whole(c, &cv->cv_mnewt, 0, largestInt);
  finite(c, &cv->cv_etamax);
  count(c, &cv->cv_nst);
  count(c, &cv->cv_nfe);
  count(c, &cv->cv_ncfn);
  count(c, &cv->cv_netf);
  count(c, &cv->cv_nni);
  count(c, &cv->cv_nsetups);
  count(c, &cv->cv_nhnil);
  count(c, &cv->cv_nstlp);
  whole(c, &cv->cv_qu, 0, qmax);
  finite(c, &cv->cv_hu);
  finite(c, &cv->cv_h0u);
  finite(c, &cv->cv_saved_tq5);
  whole(c, &cv->cv_jcur, 0, 1);
  finite(c, &cv->cv_tolsf);
  whole(c, &cv->cv_indx_acor, qmax, qmax);
  finite(c, &cv->cv_tlo);
  finite(c, &cv->cv_thi);
  finite(c, &cv->cv_trout);
  finite(c, &cv->cv_toutc);
  finite(c, &cv->cv_ttol);
  whole(c, &cv->cv_taskc, 0, CV_ONE_STEP);
  whole(c, &cv->cv_irfnd, 0, 1);
  count(c, &cv->cv_nge);
  whole(c, &cv->cv_mxgnull, 0, largestInt);
  whole(c, &cv->cv_rootsFresh, 0, 1);
  count(c, &dense[0]);
  count(c, &dense[1]);
  count(c, &dense[2]);
  whole(c, &dense[3], -largestInt, largestInt);
}

// The arrays, in image order; the pointers are touched only when data moves.
void walkArrays(CVodeMemRec* cv, const CVDenseParts* dense, long n, int nrtfn, Cursor* c) {
  reals(c, cv->cv_tau, L_MAX + 1);
  reals(c, cv->cv_tq, NUM_TESTS + 1);
  reals(c, cv->cv_l, L_MAX);
  for (int j = 0; j <= cv->cv_qmax_alloc; ++j) reals(c, dataOf(cv->cv_zn[j]), n);
  reals(c, dataOf(cv->cv_ewt), n);
  reals(c, dataOf(cv->cv_acor), n);
  reals(c, cv->cv_glo, nrtfn);
  reals(c, cv->cv_ghi, nrtfn);
  reals(c, cv->cv_grout, nrtfn);
  wholes(c, cv->cv_iroots, nrtfn, -1, 1);
  wholes(c, cv->cv_gactive, nrtfn, 0, 1);
  for (long j = 0; j < n; ++j) reals(c, columnOf(dense ? dense->savedJ : nullptr, j), n);
  for (long j = 0; j < n; ++j) reals(c, columnOf(dense ? dense->M : nullptr, j), n);
  wholes(c, dense ? dense->pivots : nullptr, n, 0, static_cast<double>(n - 1));
}

// Length of a history for the history vectors up to order qmax.
long historyLength(int qmax, long n, int nrtfn) {
  if (n < 1 || n > largestN || nrtfn < 0) return -1;
  CVodeMemRec shape;
  memset(&shape, 0, sizeof shape);
  shape.cv_qmax_alloc = qmax;
  long dense[4] = {0, 0, 0, 0};
  Cursor c = {countOnly, nullptr, nullptr, headerLength, true};
  walkScalars(&shape, dense, &c);
  walkArrays(&shape, nullptr, n, nrtfn, &c);
  return c.pos;
}

// Does the header describe a history of this shape?
bool headerFits(const double* history, long n, int nrtfn, int qmax) {
  return history[0] == historyVersion && history[1] == static_cast<double>(n) &&
         history[2] == static_cast<double>(nrtfn) && history[3] == static_cast<double>(qmax);
}

// Where the arrays begin.
long arraysStart() {
  CVodeMemRec shape;
  memset(&shape, 0, sizeof shape);
  long dense[4] = {0, 0, 0, 0};
  Cursor c = {countOnly, nullptr, nullptr, headerLength, true};
  walkScalars(&shape, dense, &c);
  return c.pos;
}

// Reads the scalars into `into` and checks the whole history; the arrays are
// only looked at. Once steps have been taken, the order of the next step is
// next to the current one and the step size is not 0.
bool readScalarsAndCheck(const double* history, long n, int nrtfn, CVodeMemRec* into, long dense[4]) {
  Cursor c = {fromImage, nullptr, history, headerLength, true};
  walkScalars(into, dense, &c);
  c.mode = checkOnly;
  walkArrays(into, nullptr, n, nrtfn, &c);
  const bool stepped = into->cv_nst > 0;
  const int dq = into->cv_qprime - into->cv_q;
  return c.fits && into->cv_L == into->cv_q + 1 &&
         (!stepped || (into->cv_qprime >= 1 && dq >= -1 && dq <= 1 && into->cv_h != 0.0));
}

// Reads the scalars of a history of a run on n components with nrtfn root
// functions into *into; false when the history does not pass the checks.
bool checkedScalars(const double* history, long length, long n, int nrtfn, CVodeMemRec* into) {
  if (history == nullptr || length != historyLength(BDF_Q_MAX, n, nrtfn) ||
      !headerFits(history, n, nrtfn, BDF_Q_MAX))
    return false;
  memset(into, 0, sizeof *into);
  into->cv_qmax_alloc = BDF_Q_MAX;
  long dense[4];
  return readScalarsAndCheck(history, n, nrtfn, into, dense);
}

// The memory's problem size and its dense solver; false when there is none.
bool shapeOf(CVodeMem cv, long* n, CVDenseParts* dense) {
  if (!cv->cv_MallocDone || !cvDenseParts(cv, dense)) return false;
  *n = nvLength(cv->cv_zn[0]);
  return dense->n == *n;
}

CVodeMem historyMemory(void* cvode_mem, const char* fname) {
  if (cvode_mem == nullptr) cvProcessError(nullptr, CV_MEM_NULL, "CVODE", fname, "cvode_mem = NULL illegal.");
  return static_cast<CVodeMem>(cvode_mem);
}

}  // namespace

long CVodeHistoryLength(long n, int nrtfn) { return historyLength(BDF_Q_MAX, n, nrtfn); }

int CVodeGetHistory(void* cvode_mem, double* history, long length) {
  CVodeMem cv = historyMemory(cvode_mem, "CVodeGetHistory");
  if (cv == nullptr) return CV_MEM_NULL;
  long n = 0;
  CVDenseParts dense;
  if (!shapeOf(cv, &n, &dense) || history == nullptr ||
      length != historyLength(cv->cv_qmax_alloc, n, cv->cv_nrtfn)) {
    cvProcessError(cv, CV_ILL_INPUT, "CVODE", "CVodeGetHistory", "The history does not fit this integrator.");
    return CV_ILL_INPUT;
  }
  history[0] = historyVersion;
  history[1] = static_cast<double>(n);
  history[2] = cv->cv_nrtfn;
  history[3] = cv->cv_qmax_alloc;
  long counters[4] = {*dense.nstlj, *dense.nje, *dense.nfeDQ, *dense.lastFlag};
  Cursor c = {toImage, history, nullptr, headerLength, true};
  walkScalars(cv, counters, &c);
  walkArrays(cv, &dense, n, cv->cv_nrtfn, &c);
  return CV_SUCCESS;
}

int CVodeCheckHistory(const double* history, long length, long n, int nrtfn) {
  CVodeMemRec scratch;
  return checkedScalars(history, length, n, nrtfn, &scratch) ? CV_SUCCESS : CV_ILL_INPUT;
}

int CVodeHistoryReach(const double* history, long length, long n, int nrtfn, double* tlo, double* thi) {
  CVodeMemRec scratch;
  if (!checkedScalars(history, length, n, nrtfn, &scratch)) return CV_ILL_INPUT;
  const double tn = scratch.cv_tn, hu = scratch.cv_hu;
  const double tfuzz = FUZZ_FACTOR * DBL_EPSILON * (fabs(tn) + fabs(hu));
  *tlo = fmin(tn - hu, tn) - tfuzz;
  *thi = fmax(tn - hu, tn) + tfuzz;
  return CV_SUCCESS;
}

int CVodeSetHistory(void* cvode_mem, const double* history, long length) {
  CVodeMem cv = historyMemory(cvode_mem, "CVodeSetHistory");
  if (cv == nullptr) return CV_MEM_NULL;
  long n = 0;
  CVDenseParts dense;
  CVodeMemRec shadow = *cv;
  long counters[4];
  const bool fits = shapeOf(cv, &n, &dense) && history != nullptr &&
                    length == historyLength(cv->cv_qmax_alloc, n, cv->cv_nrtfn) &&
                    headerFits(history, n, cv->cv_nrtfn, cv->cv_qmax_alloc) &&
                    readScalarsAndCheck(history, n, cv->cv_nrtfn, &shadow, counters);
  if (!fits) {
    cvProcessError(cv, CV_ILL_INPUT, "CVODE", "CVodeSetHistory", "The history does not fit this integrator.");
    return CV_ILL_INPUT;
  }
  *cv = shadow;
  *dense.nstlj = counters[0];
  *dense.nje = counters[1];
  *dense.nfeDQ = counters[2];
  *dense.lastFlag = counters[3];
  Cursor c = {fromImage, nullptr, history, arraysStart(), true};
  walkArrays(cv, &dense, n, cv->cv_nrtfn, &c);
  // As the first step's set-up would have left it.
  cv->cv_e_data = cv->cv_user_efun ? cv->cv_user_data : cv;
  return CV_SUCCESS;
}
