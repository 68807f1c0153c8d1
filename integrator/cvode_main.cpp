// The main routine: integrate toward tout with stop-time, root and step-event
// returns; interpolation of the solution within the last step.
#include "integrator/cvode_impl.h"

#define MSG_BAD_TSTOP "The value tstop = %lg is behind current t = %lg in the direction of integration."
#define MSG_RTFUNC_FAILED "At t = %lg, the rootfinding routine failed in an unrecoverable manner."

namespace {

// Every return from inside the step loop hands out the last step's solution.
int cvReturnAtTn(CVodeMem cv_mem, double* tret, int flag) {
  // Every return from the step loop hands out tn and copies the history's zeroth column into the
  // caller's output vector.
  cv_mem->cv_tretlast = *tret = cv_mem->cv_tn;
  N_VScale(1.0, cv_mem->cv_zn[0], cv_mem->cv_y);
  return flag;
}

// Shortens the next step so that it does not pass the stop time.
void cvClipToStopTime(CVodeMem cv_mem) {
  // The product is positive when tn + hprime lies past tstop in the direction of h: tn 9.9, hprime
  // 0.2, tstop 10 gives 0.1 * h > 0, so hprime becomes 0.1 * (1 - 4 uround), staying just short so
  // that rounding does not carry tn past tstop.
  if ((cv_mem->cv_tn + cv_mem->cv_hprime - cv_mem->cv_tstop) * cv_mem->cv_h > 0.0) {
    cv_mem->cv_hprime = (cv_mem->cv_tstop - cv_mem->cv_tn) * (1.0 - 4.0 * cv_mem->cv_uround);
    cv_mem->cv_eta = cv_mem->cv_hprime / cv_mem->cv_h;
  }
}

// The first call after (re)initialisation: f at t0, first step size, first
// root check.
int cvFirstCall(CVodeMem cv_mem, double tout, double* tret) {
  // Returns CV_SUCCESS with zn[0..1] ready and h set for the first step; any other value is the
  // flag for CVode to return.
  cv_mem->cv_tretlast = *tret = cv_mem->cv_tn;

  int ier = cvInitialSetup(cv_mem);
  if (ier != CV_SUCCESS) return ier;

  // zn[1] receives f(t0, y0) here and becomes h * y' once h is known.
  int retval = cv_mem->cv_f(cv_mem->cv_tn, cv_mem->cv_zn[0], cv_mem->cv_zn[1],
                            cv_mem->cv_user_data);
  cv_mem->cv_nfe++;
  if (retval < 0) {
    cvProcessError(cv_mem, CV_RHSFUNC_FAIL, "CVODE", "CVode",
                   "At t = %lg, the right-hand side routine failed in an unrecoverable manner.",
                   cv_mem->cv_tn);
    return CV_RHSFUNC_FAIL;
  }
  if (retval > 0) {
    cvProcessError(cv_mem, CV_FIRST_RHSFUNC_ERR, "CVODE", "CVode",
                   "The right-hand side routine failed at the first call.");
    return CV_FIRST_RHSFUNC_ERR;
  }

  // tstop must lie strictly ahead of tn in the direction of tout: tn 0, tout 1, tstop -1 gives -1,
  // and tstop equal to tn gives 0, both rejected.
  if (cv_mem->cv_tstopset &&
      (cv_mem->cv_tstop - cv_mem->cv_tn) * (tout - cv_mem->cv_tn) <= 0.0) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode", MSG_BAD_TSTOP, cv_mem->cv_tstop,
                   cv_mem->cv_tn);
    return CV_ILL_INPUT;
  }

  cv_mem->cv_h = cv_mem->cv_hin;
  if (cv_mem->cv_h != 0.0 && (tout - cv_mem->cv_tn) * cv_mem->cv_h < 0.0) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode", "h0 and tout - t0 inconsistent.");
    return CV_ILL_INPUT;
  }
  if (cv_mem->cv_h == 0.0) {
    double tout_hin = tout;
    // With tn 0, tout 10 and tstop 5, (10)(5) > 0, so the first step size is aimed at tstop
    // instead.
    if (cv_mem->cv_tstopset && (tout - cv_mem->cv_tn) * (tout - cv_mem->cv_tstop) > 0.0)
      tout_hin = cv_mem->cv_tstop;
    int hflag = cvHin(cv_mem, tout_hin);
    if (hflag != CV_SUCCESS) return cvHandleFailure(cv_mem, hflag);
  }
  // hmax_inv is 1 / hmax: h 4 with hmax 2 gives rh 2 and h 2; the hmin bound is then applied to
  // the result.
  double rh = sunAbs(cv_mem->cv_h) * cv_mem->cv_hmax_inv;
  if (rh > 1.0) cv_mem->cv_h /= rh;
  if (sunAbs(cv_mem->cv_h) < cv_mem->cv_hmin)
    cv_mem->cv_h *= cv_mem->cv_hmin / sunAbs(cv_mem->cv_h);
  if (cv_mem->cv_tstopset &&
      (cv_mem->cv_tn + cv_mem->cv_h - cv_mem->cv_tstop) * cv_mem->cv_h > 0.0)
    cv_mem->cv_h = (cv_mem->cv_tstop - cv_mem->cv_tn) * (1.0 - 4.0 * cv_mem->cv_uround);

  cv_mem->cv_hscale = cv_mem->cv_h;
  cv_mem->cv_h0u = cv_mem->cv_h;
  cv_mem->cv_hprime = cv_mem->cv_h;
  // Turns zn[1] into h * y', the second column of the Nordsieck history.
  N_VScale(cv_mem->cv_h, cv_mem->cv_zn[1], cv_mem->cv_zn[1]);

  // Records the root functions' values at t0, which later checks compare against.
  if (cv_mem->cv_nrtfn > 0 && cvRcheck1(cv_mem) == CV_RTFUNC_FAIL) {
    cvProcessError(cv_mem, CV_RTFUNC_FAIL, "CVODE", "cvRcheck1", MSG_RTFUNC_FAILED,
                   cv_mem->cv_tn);
    return CV_RTFUNC_FAIL;
  }
  return CV_SUCCESS;
}

// Later calls: a root or the requested output may already lie within the
// steps taken. Returns KEEP_STEPPING or a flag to return.
const int KEEP_STEPPING = 1000;

// Runs on calls after the first to see whether a root, tout, a one-step return or tstop is already
// reached within the steps taken; returns KEEP_STEPPING when the loop must take more steps.
int cvStoppingTests(CVodeMem cv_mem, double tout, double* tret, int itask) {
  // Times closer than this count as equal; it grows with |tn| and |h|.
  double troundoff = FUZZ_FACTOR * cv_mem->cv_uround * (sunAbs(cv_mem->cv_tn) + sunAbs(cv_mem->cv_h));

  if (cv_mem->cv_nrtfn > 0 && cv_mem->cv_rootsFresh && cvRcheckFresh(cv_mem) == CV_RTFUNC_FAIL) {
    cvProcessError(cv_mem, CV_RTFUNC_FAIL, "CVODE", "cvRcheck1", MSG_RTFUNC_FAILED,
                   cv_mem->cv_tretlast);
    return CV_RTFUNC_FAIL;
  }
  if (cv_mem->cv_nrtfn > 0) {
    // Kept before cvRcheck2 changes irfnd: it says whether the previous call returned at a root.
    int irfndp = cv_mem->cv_irfnd;
    int retval = cvRcheck2(cv_mem);
    if (retval == CLOSERT) {
      cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "cvRcheck2",
                     "Root found at and very near t = %lg.", cv_mem->cv_tlo);
      return CV_ILL_INPUT;
    }
    if (retval == CV_RTFUNC_FAIL) {
      cvProcessError(cv_mem, CV_RTFUNC_FAIL, "CVODE", "cvRcheck2", MSG_RTFUNC_FAILED,
                     cv_mem->cv_tlo);
      return CV_RTFUNC_FAIL;
    }
    if (retval == RTFOUND) {
      cv_mem->cv_tretlast = *tret = cv_mem->cv_tlo;
      return CV_ROOT_RETURN;
    }

    // Roots in the part of the last step not yet searched.
    if (sunAbs(cv_mem->cv_tn - cv_mem->cv_tretlast) > troundoff) {
      // Searches from the last root or return time up to tn.
      retval = cvRcheck3(cv_mem);
      if (retval == CV_SUCCESS) {
        cv_mem->cv_irfnd = 0;
        // After a root return in one-step mode, the next call hands out the rest of that step by
        // returning at tn.
        if (irfndp == 1 && itask == CV_ONE_STEP) return cvReturnAtTn(cv_mem, tret, CV_SUCCESS);
      } else if (retval == RTFOUND) {
        cv_mem->cv_irfnd = 1;
        cv_mem->cv_tretlast = *tret = cv_mem->cv_tlo;
        return CV_ROOT_RETURN;
      } else if (retval == CV_RTFUNC_FAIL) {
        cvProcessError(cv_mem, CV_RTFUNC_FAIL, "CVODE", "cvRcheck3", MSG_RTFUNC_FAILED,
                       cv_mem->cv_tlo);
        return CV_RTFUNC_FAIL;
      }
    }
  }

  // tout already lies within the steps taken, so the answer is interpolated without stepping.
  if (itask == CV_NORMAL && (cv_mem->cv_tn - tout) * cv_mem->cv_h >= 0.0) {
    cv_mem->cv_tretlast = *tret = tout;
    if (CVodeGetDky(cv_mem, tout, 0, cv_mem->cv_y) != CV_SUCCESS) {
      cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode",
                     "Trouble interpolating at tout = %lg. tout too far back in direction of "
                     "integration",
                     tout);
      return CV_ILL_INPUT;
    }
    return CV_SUCCESS;
  }

  // In one-step mode a step not yet reported is returned before another is taken.
  if (itask == CV_ONE_STEP && sunAbs(cv_mem->cv_tn - cv_mem->cv_tretlast) > troundoff)
    return cvReturnAtTn(cv_mem, tret, CV_SUCCESS);

  if (cv_mem->cv_tstopset) {
    if (sunAbs(cv_mem->cv_tn - cv_mem->cv_tstop) <= troundoff) {
      if (CVodeGetDky(cv_mem, cv_mem->cv_tstop, 0, cv_mem->cv_y) != CV_SUCCESS) {
        cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode", MSG_BAD_TSTOP, cv_mem->cv_tstop,
                       cv_mem->cv_tn);
        return CV_ILL_INPUT;
      }
      cv_mem->cv_tretlast = *tret = cv_mem->cv_tstop;
      // Cleared so the next call may step past the old stop time.
      cv_mem->cv_tstopset = 0;
      return CV_TSTOP_RETURN;
    }
    cvClipToStopTime(cv_mem);
  }
  return KEEP_STEPPING;
}

}  // namespace

// Validates the arguments, runs the first-call set-up or the stopping tests, then steps until a
// root, tout, tstop, a step event, one step in CV_ONE_STEP mode or a failure ends the call.
int CVode(void* cvode_mem, double tout, N_Vector yout, double* tret, int itask) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVode", "cvode_mem = NULL illegal.");
    return CV_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  if (!cv_mem->cv_MallocDone) {
    cvProcessError(cv_mem, CV_NO_MALLOC, "CVODE", "CVode", "Attempt to call before CVodeInit.");
    return CV_NO_MALLOC;
  }
  // Set before the null check; a length mismatch below clears it again so no vector of the wrong
  // length stays attached.
  cv_mem->cv_y = yout;
  if (yout == nullptr) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode", "yout = NULL illegal.");
    return CV_ILL_INPUT;
  }
  // yout is also the Newton iterate: it must have the length of the history.
  if (nvLength(yout) != nvLength(cv_mem->cv_zn[0])) {
    cv_mem->cv_y = nullptr;
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode",
                   "yout has another length than y0 (illegal).");
    return CV_ILL_INPUT;
  }
  if (tret == nullptr) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode", "tret = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (itask != CV_NORMAL && itask != CV_ONE_STEP) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode", "Illegal value for itask.");
    return CV_ILL_INPUT;
  }
  // tout is kept only in normal mode; the root code reads toutc and taskc.
  if (itask == CV_NORMAL) cv_mem->cv_toutc = tout;
  cv_mem->cv_taskc = itask;

  if (cv_mem->cv_nst == 0) {
    int ier = cvFirstCall(cv_mem, tout, tret);
    if (ier != CV_SUCCESS) return ier;
  } else {
    int ier = cvStoppingTests(cv_mem, tout, tret, itask);
    if (ier != KEEP_STEPPING) return ier;
  }

  // Steps taken in this call alone; mxstep limits these, not the run's total.
  long nstloc = 0;
  for (;;) {
    // Reported as the next step unless a return below replaces them with hprime and qprime.
    cv_mem->cv_next_h = cv_mem->cv_h;
    cv_mem->cv_next_q = cv_mem->cv_q;

    // Weights follow the current solution after each step; the first ones come from
    // cvInitialSetup.
    if (cv_mem->cv_nst > 0) {
      if (cv_mem->cv_efun(cv_mem->cv_zn[0], cv_mem->cv_ewt, cv_mem->cv_e_data) != 0) {
        if (cv_mem->cv_itol == CV_WF)
          cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode",
                         "At t = %lg, the user-provide EwtSet function failed.", cv_mem->cv_tn);
        else
          cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode",
                         "At t = %lg, a component of ewt has become <= 0.", cv_mem->cv_tn);
        return cvReturnAtTn(cv_mem, tret, CV_ILL_INPUT);
      }
    }

    // A mxstep of 0 or less disables the limit.
    if (cv_mem->cv_mxstep > 0 && nstloc >= cv_mem->cv_mxstep) {
      cvProcessError(cv_mem, CV_TOO_MUCH_WORK, "CVODE", "CVode",
                     "At t = %lg, mxstep steps taken before reaching tout.", cv_mem->cv_tn);
      return cvReturnAtTn(cv_mem, tret, CV_TOO_MUCH_WORK);
    }

    double nrm = N_VWrmsNorm(cv_mem->cv_zn[0], cv_mem->cv_ewt);
    // tolsf above 1 means the tolerances ask for less than roundoff in zn[0]; it is doubled as a
    // factor by which to loosen them, otherwise reset to 1.
    cv_mem->cv_tolsf = cv_mem->cv_uround * nrm;
    if (cv_mem->cv_tolsf > 1.0) {
      cvProcessError(cv_mem, CV_TOO_MUCH_ACC, "CVODE", "CVode",
                     "At t = %lg, too much accuracy requested.", cv_mem->cv_tn);
      cv_mem->cv_tolsf *= 2.0;
      return cvReturnAtTn(cv_mem, tret, CV_TOO_MUCH_ACC);
    }
    cv_mem->cv_tolsf = 1.0;

    // h is too small to move tn; the warning is given mxhnil times, with a final notice on the
    // last of them.
    if (cv_mem->cv_tn + cv_mem->cv_h == cv_mem->cv_tn) {
      cv_mem->cv_nhnil++;
      if (cv_mem->cv_nhnil <= cv_mem->cv_mxhnil)
        cvProcessError(cv_mem, CV_WARNING, "CVODE", "CVode",
                       "Internal t = %lg and h = %lg are such that t + h = t on the next step. "
                       "The solver will continue anyway.",
                       cv_mem->cv_tn, cv_mem->cv_h);
      if (cv_mem->cv_nhnil == cv_mem->cv_mxhnil)
        cvProcessError(cv_mem, CV_WARNING, "CVODE", "CVode",
                       "The above warning has been issued mxhnil times and will not be issued "
                       "again for this problem.");
    }

    int kflag = cvStep(cv_mem);
    if (kflag != CV_SUCCESS) {
      cvHandleFailure(cv_mem, kflag);
      return cvReturnAtTn(cv_mem, tret, kflag);
    }
    nstloc++;

    // A root in this step comes before a step event.
    if (cv_mem->cv_nrtfn > 0) {
      int retval = cvRcheck3(cv_mem);
      if (retval == RTFOUND) {
        cv_mem->cv_irfnd = 1;
        cv_mem->cv_tretlast = *tret = cv_mem->cv_tlo;
        return CV_ROOT_RETURN;
      }
      if (retval == CV_RTFUNC_FAIL) {
        cvProcessError(cv_mem, CV_RTFUNC_FAIL, "CVODE", "cvRcheck3", MSG_RTFUNC_FAILED,
                       cv_mem->cv_tlo);
        return cvReturnAtTn(cv_mem, tret, CV_RTFUNC_FAIL);
      }
      // nst is 1 only after the run's first step, so this warning appears once.
      if (cv_mem->cv_nst == 1 && cv_mem->cv_mxgnull > 0) {
        bool inactive = false;
        for (int i = 0; i < cv_mem->cv_nrtfn; i++)
          if (!cv_mem->cv_gactive[i]) inactive = true;
        if (inactive)
          cvProcessError(cv_mem, CV_WARNING, "CVODES", "CVode",
                         "At the end of the first step, there are still some root functions "
                         "identically 0. This warning will not be issued again.");
      }
    }

    // The step-event stop: return after this step, at tn or at tout when the
    // step passed it.
    if (cv_mem->cv_stepevent != nullptr && cv_mem->cv_stepevent(cv_mem->cv_user_data) != 0) {
      // The event step passed tout, so the output is interpolated at tout; otherwise it is the
      // solution at tn.
      if (itask == CV_NORMAL && (tout - cv_mem->cv_tn) * cv_mem->cv_h < 0.0) {
        cv_mem->cv_thi = tout;
        CVodeGetDky(cv_mem, tout, 0, cv_mem->cv_y);
      } else {
        cv_mem->cv_thi = cv_mem->cv_tn;
        N_VScale(1.0, cv_mem->cv_zn[0], cv_mem->cv_y);
      }
      // The next call starts like after a root at thi.
      cv_mem->cv_tlo = cv_mem->cv_thi;
      // With irfnd set, the next call's stopping tests treat thi like a root time and continue
      // from it.
      cv_mem->cv_irfnd = 1;
      cv_mem->cv_tretlast = *tret = cv_mem->cv_thi;
      return CV_ROOT_RETURN;
    }

    if (itask == CV_NORMAL && (cv_mem->cv_tn - tout) * cv_mem->cv_h >= 0.0) {
      cv_mem->cv_tretlast = *tret = tout;
      CVodeGetDky(cv_mem, tout, 0, cv_mem->cv_y);
      // The step already chosen for next time is reported instead of the one just taken.
      cv_mem->cv_next_q = cv_mem->cv_qprime;
      cv_mem->cv_next_h = cv_mem->cv_hprime;
      return CV_SUCCESS;
    }

    if (cv_mem->cv_tstopset) {
      double troundoff =
          FUZZ_FACTOR * cv_mem->cv_uround * (sunAbs(cv_mem->cv_tn) + sunAbs(cv_mem->cv_h));
      if (sunAbs(cv_mem->cv_tn - cv_mem->cv_tstop) <= troundoff) {
        CVodeGetDky(cv_mem, cv_mem->cv_tstop, 0, cv_mem->cv_y);
        cv_mem->cv_tretlast = *tret = cv_mem->cv_tstop;
        cv_mem->cv_tstopset = 0;
        return CV_TSTOP_RETURN;
      }
      cvClipToStopTime(cv_mem);
    }

    // One step done: return at tn; in normal mode the loop takes another step.
    if (itask == CV_ONE_STEP) {
      cv_mem->cv_next_q = cv_mem->cv_qprime;
      cv_mem->cv_next_h = cv_mem->cv_hprime;
      return cvReturnAtTn(cv_mem, tret, CV_SUCCESS);
    }
  }
}

// Interpolates the k-th derivative of the solution at t from the Nordsieck history; t must lie
// within the last step, give or take tfuzz.
int CVodeGetDky(void* cvode_mem, double t, int k, N_Vector dky) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVodeGetDky", "cvode_mem = NULL illegal.");
    return CV_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  // The history array exists only after CVodeInit.
  if (!cv_mem->cv_MallocDone) {
    cvProcessError(cv_mem, CV_NO_MALLOC, "CVODE", "CVodeGetDky",
                   "Attempt to call before CVodeInit.");
    return CV_NO_MALLOC;
  }
  if (dky == nullptr || nvLength(dky) != nvLength(cv_mem->cv_zn[0])) {
    cvProcessError(cv_mem, CV_BAD_DKY, "CVODE", "CVodeGetDky", "dky = NULL illegal.");
    return CV_BAD_DKY;
  }
  // The interpolating polynomial has degree q, so derivatives beyond q are refused.
  if (k < 0 || k > cv_mem->cv_q) {
    cvProcessError(cv_mem, CV_BAD_K, "CVODE", "CVodeGetDky", "Illegal value for k.");
    return CV_BAD_K;
  }

  double tn = cv_mem->cv_tn;
  double hu = cv_mem->cv_hu;
  double tfuzz = FUZZ_FACTOR * cv_mem->cv_uround * (sunAbs(tn) + sunAbs(hu));
  // The sign follows hu so that tp and tn1 widen the window outward: tn 1, hu 0.1 gives about [0.9
  // - tfuzz, 1 + tfuzz], and t 0.95 makes the product negative and passes.
  if (hu < 0.0) tfuzz = -tfuzz;
  double tp = tn - hu - tfuzz;
  double tn1 = tn + tfuzz;
  if ((t - tp) * (t - tn1) > 0.0) {
    cvProcessError(cv_mem, CV_BAD_T, "CVODE", "CVodeGetDky",
                   "Illegal value for t.t = %lg is not between tcur - hu = %lg and tcur = %lg.",
                   t, tn - hu, tn);
    return CV_BAD_T;
  }

  // Horner's scheme over the Nordsieck history.
  double s = (t - tn) / cv_mem->cv_h;
  int q = cv_mem->cv_q;
  // Needs direct arrays on dky and the history; other vectors take the general path below.
  if (k == 0 && nvHasArrayOps(dky)) {
    // The solution itself, asked for at every output point: the same sums
    // on the data, without a vector operation per order.
    const long n = nvLength(dky);
    double* d = N_VGetArrayPointer(dky);
    const double* z = N_VGetArrayPointer(cv_mem->cv_zn[q]);
    for (long i = 0; i < n; i++) d[i] = z[i];
    // Horner from the top: d = zn[q], then d = zn[j] + s d for j = q-1 down to 0.
    for (int j = q - 1; j >= 0; j--) {
      z = N_VGetArrayPointer(cv_mem->cv_zn[j]);
      for (long i = 0; i < n; i++) d[i] = z[i] + s * d[i];
    }
    return CV_SUCCESS;
  }
  for (int j = q; j >= k; j--) {
    double c = 1.0;
    // c = j! / (j-k)!: for k 2 and j 3, c = 3 * 2 = 6; for k 0 the loop does not run and c stays
    // 1.
    for (int i = j; i >= j - k + 1; i--) c *= i;
    if (j == q)
      N_VScale(c, cv_mem->cv_zn[q], dky);
    else
      N_VLinearSum(c, cv_mem->cv_zn[j], s, dky, dky);
  }
  if (k == 0) return CV_SUCCESS;
  // Undoes the h^j scaling of the history columns, giving a true k-th derivative; for k 0 the
  // scale would be 1.
  N_VScale(sunPowerI(cv_mem->cv_h, -k), dky, dky);
  return CV_SUCCESS;
}
