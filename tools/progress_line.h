#ifndef TVX_TOOLS_PROGRESS_LINE_H
#define TVX_TOOLS_PROGRESS_LINE_H

// One line on standard error that shows the simulated time while a run
// goes on, rewritten in place at most a few times a second.

#include <chrono>
#include <cstdio>

struct ProgressLine {
  bool enabled = false;
  double startTime = 0.0;
  double stopTime = 0.0;
  bool shown = false;
  std::chrono::steady_clock::time_point last;
};

inline void progressShow(ProgressLine* p, double t) {
  if (!p || !p->enabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (p->shown && now - p->last < std::chrono::milliseconds(200) && t < p->stopTime) return;
  p->last = now;
  p->shown = true;
  const double span = p->stopTime - p->startTime;
  const double percent = span > 0.0 ? 100.0 * (t - p->startTime) / span : 100.0;
  fprintf(stderr, "\rsimulated time %.6g s of %.6g s (%3.0f %%)  ", t, p->stopTime, percent);
  fflush(stderr);
}

// Ends the line, so that later messages start on their own.
inline void progressEnd(ProgressLine* p) {
  if (!p || !p->enabled || !p->shown) return;
  fputc('\n', stderr);
  p->shown = false;
}

#endif
