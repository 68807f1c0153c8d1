// Root finding over the steps taken: checks at the start, after a root
// return and after each step, and the root search itself (a secant method
// with the Illinois modification).
#include "integrator/cvode_impl.h"

namespace {

double rootTolerance(CVodeMem cv_mem) {
  return (sunAbs(cv_mem->cv_tn) + sunAbs(cv_mem->cv_h)) * cv_mem->cv_uround * FUZZ_FACTOR;
}

// Whether function i may report a root: its direction allows the crossing
// that starts from glo[i].
bool directionAllows(CVodeMem cv_mem, int i) {
  return cv_mem->cv_rootdir[i] * cv_mem->cv_glo[i] <= 0.0;
}

// Over the active functions with values g: whether one is exactly zero, and
// the function with the largest sign-change weight |g / (g - glo)| (-1 when
// no sign change).
void scanRoots(CVodeMem cv_mem, const double* g, bool* zroot, int* imax) {
  double maxfrac = 0.0;
  *zroot = false;
  *imax = -1;
  for (int i = 0; i < cv_mem->cv_nrtfn; i++) {
    if (!cv_mem->cv_gactive[i]) continue;
    if (sunAbs(g[i]) == 0.0) {
      if (directionAllows(cv_mem, i)) *zroot = true;
    } else if (cv_mem->cv_glo[i] * g[i] < 0.0 && directionAllows(cv_mem, i)) {
      double gfrac = sunAbs(g[i] / (g[i] - cv_mem->cv_glo[i]));
      if (gfrac > maxfrac) {
        maxfrac = gfrac;
        *imax = i;
      }
    }
  }
}

void copyValues(double* to, const double* from, int n) {
  for (int i = 0; i < n; i++) to[i] = from[i];
}

// Root search between (tlo, glo) and (thi, ghi). On RTFOUND, trout and grout
// hold the root and iroots the crossing directions; on 0 they hold thi, ghi.
int cvRootfind(CVodeMem cv_mem) {
  int nrtfn = cv_mem->cv_nrtfn;
  double* glo = cv_mem->cv_glo;
  double* ghi = cv_mem->cv_ghi;
  double* grout = cv_mem->cv_grout;
  double ttol = cv_mem->cv_ttol;

  bool zroot = false;
  int imax = -1;
  scanRoots(cv_mem, ghi, &zroot, &imax);

  if (imax < 0) {
    cv_mem->cv_trout = cv_mem->cv_thi;
    copyValues(grout, ghi, nrtfn);
    if (!zroot) return CV_SUCCESS;
    for (int i = 0; i < nrtfn; i++) {
      cv_mem->cv_iroots[i] = 0;
      if (!cv_mem->cv_gactive[i]) continue;
      if (sunAbs(ghi[i]) == 0.0 && directionAllows(cv_mem, i))
        cv_mem->cv_iroots[i] = glo[i] > 0.0 ? -1 : 1;
    }
    return RTFOUND;
  }

  // side 1: the root lay in (tlo, tmid); side 2: in (tmid, thi).
  double alph = 1.0;
  int side = 0;
  int sideprev = -1;
  for (;;) {
    if (sunAbs(cv_mem->cv_thi - cv_mem->cv_tlo) <= ttol) break;
    if (sideprev == side)
      alph = side == 2 ? alph * 2.0 : alph * 0.5;
    else
      alph = 1.0;

    double tlo = cv_mem->cv_tlo;
    double thi = cv_mem->cv_thi;
    double tmid = thi - (thi - tlo) * ghi[imax] / (ghi[imax] - alph * glo[imax]);
    // Keep tmid off the ends of the interval.
    if (sunAbs(tmid - tlo) < 0.5 * ttol) {
      double fracint = sunAbs(thi - tlo) / ttol;
      double fracsub = fracint > 5.0 ? 0.1 : 0.5 / fracint;
      tmid = tlo + fracsub * (thi - tlo);
    }
    if (sunAbs(thi - tmid) < 0.5 * ttol) {
      double fracint = sunAbs(thi - tlo) / ttol;
      double fracsub = fracint > 5.0 ? 0.1 : 0.5 / fracint;
      tmid = thi - fracsub * (thi - tlo);
    }

    CVodeGetDky(cv_mem, tmid, 0, cv_mem->cv_y);
    int retval = cv_mem->cv_gfun(tmid, cv_mem->cv_y, grout, cv_mem->cv_user_data);
    cv_mem->cv_nge++;
    if (retval != 0) return CV_RTFUNC_FAIL;

    sideprev = side;
    int imid = -1;
    scanRoots(cv_mem, grout, &zroot, &imid);
    if (imid >= 0) {
      imax = imid;
      cv_mem->cv_thi = tmid;
      copyValues(ghi, grout, nrtfn);
      side = 1;
      if (sunAbs(cv_mem->cv_thi - cv_mem->cv_tlo) <= ttol) break;
      continue;
    }
    if (zroot) {
      cv_mem->cv_thi = tmid;
      copyValues(ghi, grout, nrtfn);
      break;
    }
    cv_mem->cv_tlo = tmid;
    copyValues(glo, grout, nrtfn);
    side = 2;
    if (sunAbs(cv_mem->cv_thi - cv_mem->cv_tlo) <= ttol) break;
  }

  cv_mem->cv_trout = cv_mem->cv_thi;
  for (int i = 0; i < nrtfn; i++) {
    grout[i] = ghi[i];
    cv_mem->cv_iroots[i] = 0;
    if (!cv_mem->cv_gactive[i]) continue;
    bool crossed = sunAbs(ghi[i]) == 0.0 || glo[i] * ghi[i] < 0.0;
    if (crossed && directionAllows(cv_mem, i)) cv_mem->cv_iroots[i] = glo[i] > 0.0 ? -1 : 1;
  }
  return RTFOUND;
}

}  // namespace

// Start of root tracking at t, y the solution there (not cv_y unless y is
// cv_y itself).
static int cvRootStart(CVodeMem cv_mem, double t, N_Vector y) {
  int nrtfn = cv_mem->cv_nrtfn;
  cv_mem->cv_rootsFresh = 0;
  for (int i = 0; i < nrtfn; i++) {
    cv_mem->cv_iroots[i] = 0;
    // Activity is judged afresh at every start.
    cv_mem->cv_gactive[i] = 1;
  }
  cv_mem->cv_irfnd = 0;
  cv_mem->cv_tlo = t;
  cv_mem->cv_ttol = rootTolerance(cv_mem);

  int retval = cv_mem->cv_gfun(t, y, cv_mem->cv_glo, cv_mem->cv_user_data);
  cv_mem->cv_nge++;
  if (retval != 0) return CV_RTFUNC_FAIL;

  // Functions exactly zero at the start stay inactive until they move.
  bool zroot = false;
  for (int i = 0; i < nrtfn; i++) {
    if (sunAbs(cv_mem->cv_glo[i]) == 0.0) {
      zroot = true;
      cv_mem->cv_gactive[i] = 0;
    }
  }
  if (!zroot) return CV_SUCCESS;

  double hratio = sunAbs(cv_mem->cv_ttol / cv_mem->cv_h);
  if (hratio < 0.1) hratio = 0.1;
  double tplus = t + hratio * cv_mem->cv_h;
  N_VLinearSum(1.0, y, hratio, cv_mem->cv_zn[1], cv_mem->cv_y);
  retval = cv_mem->cv_gfun(tplus, cv_mem->cv_y, cv_mem->cv_ghi, cv_mem->cv_user_data);
  cv_mem->cv_nge++;
  if (retval != 0) return CV_RTFUNC_FAIL;

  for (int i = 0; i < nrtfn; i++) {
    if (!cv_mem->cv_gactive[i] && sunAbs(cv_mem->cv_ghi[i]) != 0.0) {
      cv_mem->cv_gactive[i] = 1;
      cv_mem->cv_glo[i] = cv_mem->cv_ghi[i];
    }
  }
  return CV_SUCCESS;
}

int cvRcheck1(CVodeMem cv_mem) {
  cv_mem->cv_nge = 0;
  return cvRootStart(cv_mem, cv_mem->cv_tn, cv_mem->cv_zn[0]);
}

int cvRcheckFresh(CVodeMem cv_mem) {
  CVodeGetDky(cv_mem, cv_mem->cv_tretlast, 0, cv_mem->cv_y);
  return cvRootStart(cv_mem, cv_mem->cv_tretlast, cv_mem->cv_y);
}

int cvRcheck2(CVodeMem cv_mem) {
  if (cv_mem->cv_irfnd == 0) return CV_SUCCESS;
  int nrtfn = cv_mem->cv_nrtfn;

  CVodeGetDky(cv_mem, cv_mem->cv_tlo, 0, cv_mem->cv_y);
  int retval = cv_mem->cv_gfun(cv_mem->cv_tlo, cv_mem->cv_y, cv_mem->cv_glo,
                               cv_mem->cv_user_data);
  cv_mem->cv_nge++;
  if (retval != 0) return CV_RTFUNC_FAIL;

  bool zroot = false;
  for (int i = 0; i < nrtfn; i++) cv_mem->cv_iroots[i] = 0;
  for (int i = 0; i < nrtfn; i++) {
    if (!cv_mem->cv_gactive[i]) continue;
    if (sunAbs(cv_mem->cv_glo[i]) == 0.0) {
      zroot = true;
      cv_mem->cv_iroots[i] = 1;
    }
  }
  if (!zroot) return CV_SUCCESS;

  // Some function is zero at tlo: look a little further.
  cv_mem->cv_ttol = rootTolerance(cv_mem);
  double smallh = cv_mem->cv_h > 0.0 ? cv_mem->cv_ttol : -cv_mem->cv_ttol;
  double tplus = cv_mem->cv_tlo + smallh;
  if ((tplus - cv_mem->cv_tn) * cv_mem->cv_h >= 0.0) {
    // Beyond the last step nothing can be interpolated: extrapolate.
    N_VLinearSum(1.0, cv_mem->cv_y, smallh / cv_mem->cv_h, cv_mem->cv_zn[1], cv_mem->cv_y);
  } else {
    CVodeGetDky(cv_mem, tplus, 0, cv_mem->cv_y);
  }
  retval = cv_mem->cv_gfun(tplus, cv_mem->cv_y, cv_mem->cv_ghi, cv_mem->cv_user_data);
  cv_mem->cv_nge++;
  if (retval != 0) return CV_RTFUNC_FAIL;

  zroot = false;
  for (int i = 0; i < nrtfn; i++) {
    if (!cv_mem->cv_gactive[i]) continue;
    if (sunAbs(cv_mem->cv_ghi[i]) == 0.0) {
      if (cv_mem->cv_iroots[i] == 1) return CLOSERT;
      zroot = true;
      cv_mem->cv_iroots[i] = 1;
    } else if (cv_mem->cv_iroots[i] == 1) {
      cv_mem->cv_glo[i] = cv_mem->cv_ghi[i];
    }
  }
  return zroot ? RTFOUND : CV_SUCCESS;
}

int cvRcheck3(CVodeMem cv_mem) {
  int nrtfn = cv_mem->cv_nrtfn;
  bool atTn = cv_mem->cv_taskc == CV_ONE_STEP ||
              (cv_mem->cv_toutc - cv_mem->cv_tn) * cv_mem->cv_h >= 0.0;
  if (atTn) {
    cv_mem->cv_thi = cv_mem->cv_tn;
    N_VScale(1.0, cv_mem->cv_zn[0], cv_mem->cv_y);
  } else {
    cv_mem->cv_thi = cv_mem->cv_toutc;
    CVodeGetDky(cv_mem, cv_mem->cv_thi, 0, cv_mem->cv_y);
  }
  int retval = cv_mem->cv_gfun(cv_mem->cv_thi, cv_mem->cv_y, cv_mem->cv_ghi,
                               cv_mem->cv_user_data);
  cv_mem->cv_nge++;
  if (retval != 0) return CV_RTFUNC_FAIL;

  cv_mem->cv_ttol = rootTolerance(cv_mem);
  int ier = cvRootfind(cv_mem);
  if (ier == CV_RTFUNC_FAIL) return CV_RTFUNC_FAIL;
  for (int i = 0; i < nrtfn; i++) {
    if (!cv_mem->cv_gactive[i] && cv_mem->cv_grout[i] != 0.0) cv_mem->cv_gactive[i] = 1;
  }
  cv_mem->cv_tlo = cv_mem->cv_trout;
  copyValues(cv_mem->cv_glo, cv_mem->cv_grout, nrtfn);
  if (ier == CV_SUCCESS) return CV_SUCCESS;

  CVodeGetDky(cv_mem, cv_mem->cv_trout, 0, cv_mem->cv_y);
  return RTFOUND;
}
