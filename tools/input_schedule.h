#ifndef TVX_TOOLS_INPUT_SCHEDULE_H
#define TVX_TOOLS_INPUT_SCHEDULE_H

// An input schedule: a CSV file of times and input values that fmu_sim plays
// into a model, piecewise constant or piecewise linear.
//
//   # comment lines and blank lines are ignored
//   time,u_pump,U[3]
//   0,0,1
//   600,1,1
//   600,1,0      <- a second row at the same time: a jump (linear schedules)
//
// The header names the inputs (model-description names or value references);
// every row has a time and one value per input, times never decrease and at
// most two rows share a time. Before the first row the first row's values
// hold, after the last row the last row's. The file is outside input: every
// fault is refused with its line.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fmi/fmi2_types.h"

struct InputSchedule {
  std::string source;                          // the file, for messages
  bool linear = false;                         // else piecewise constant
  std::vector<std::string> names;              // the header's input columns
  std::vector<fmi2ValueReference> references;  // one per name, resolved by the caller
  std::vector<double> times;
  std::vector<std::vector<double>> rows;  // one value per name, per time
};

namespace input_schedule_detail {

inline std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = line.find(',', start);
    out.push_back(trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

inline bool finiteNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = strtod(text.c_str(), &end);
  return *end == '\0' && errno != ERANGE && std::isfinite(*value);
}

// Two times closer than this count as one (output grids are computed as
// start + k * interval).
inline bool sameTime(double a, double b) {
  return std::fabs(a - b) <= 1e-10 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

}  // namespace input_schedule_detail

// Parses the schedule text; source names it in messages ("FILE:LINE: why").
inline bool scheduleParse(const std::string& text, const std::string& source, bool linear, InputSchedule* s,
                          std::string* error) {
  using namespace input_schedule_detail;
  *s = InputSchedule();
  s->source = source;
  s->linear = linear;
  size_t lineNumber = 0, start = 0;
  bool header = false;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    ++lineNumber;
    const std::string where = source + ":" + std::to_string(lineNumber) + ": ";
    std::string content = trim(line);
    if (content.empty() || content[0] == '#') continue;
    if (content.find('\0') != std::string::npos) {
      *error = where + "the line holds a NUL character";
      return false;
    }
    std::vector<std::string> f = fields(content);
    if (!header) {
      if (f[0] != "time") {
        *error = where + "the header's first column must be \"time\", not \"" + f[0] + "\"";
        return false;
      }
      if (f.size() < 2) {
        *error = where + "the header names no input";
        return false;
      }
      for (size_t i = 1; i < f.size(); ++i) {
        if (f[i].empty()) {
          *error = where + "column " + std::to_string(i + 1) + " of the header has no name";
          return false;
        }
        for (size_t j = 1; j < i; ++j)
          if (f[j] == f[i]) {
            *error = where + "input \"" + f[i] + "\" has two columns";
            return false;
          }
        s->names.push_back(f[i]);
      }
      header = true;
      continue;
    }
    if (f.size() != s->names.size() + 1) {
      *error = where + std::to_string(s->names.size() + 1) + " fields expected, " + std::to_string(f.size()) +
               " found";
      return false;
    }
    double t = 0.0;
    if (!finiteNumber(f[0], &t)) {
      *error = where + "time \"" + f[0] + "\" is not a finite number";
      return false;
    }
    if (!s->times.empty() && t < s->times.back()) {
      *error = where + "time " + f[0] + " is before the time of the row above";
      return false;
    }
    if (s->times.size() >= 2 && t == s->times.back() && t == s->times[s->times.size() - 2]) {
      *error = where + "a third row at time " + f[0] + " (a jump takes two)";
      return false;
    }
    std::vector<double> values(s->names.size());
    for (size_t i = 0; i < values.size(); ++i)
      if (!finiteNumber(f[i + 1], &values[i])) {
        *error = where + "value \"" + f[i + 1] + "\" of \"" + s->names[i] + "\" is not a finite number";
        return false;
      }
    s->times.push_back(t);
    s->rows.push_back(values);
  }
  if (!header) {
    *error = source + ": no header line (time and the input names)";
    return false;
  }
  if (s->times.empty()) {
    *error = source + ": no rows after the header";
    return false;
  }
  s->references.assign(s->names.size(), 0);
  return true;
}

// Reads and parses the schedule file at path.
inline bool scheduleRead(const std::string& path, bool linear, InputSchedule* s, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot read: " + strerror(errno);
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    *error = path + ": reading failed";
    return false;
  }
  return scheduleParse(text, path, linear, s, error);
}

namespace input_schedule_detail {

// The last row at or before t (0 when t is before the first row); at a jump
// the later of the two rows.
inline size_t rowAt(const InputSchedule& s, double t) {
  size_t k = 0;
  while (k + 1 < s.times.size() && (s.times[k + 1] <= t || sameTime(s.times[k + 1], t))) ++k;
  return k;
}

}  // namespace input_schedule_detail

// The values at t on the piece between two row times that holds `from`: an
// integrator that restarts at every row time evaluates its steps with the
// piece it started on, so that a step ending on a jump sees the value before
// the jump.
inline void scheduleValuesFrom(const InputSchedule& s, double from, double t, std::vector<double>* values) {
  const size_t k = input_schedule_detail::rowAt(s, from);
  *values = s.rows[k];
  if (!s.linear || k + 1 >= s.times.size() || s.times[k] > from) return;
  const double t0 = s.times[k], t1 = s.times[k + 1];
  if (t1 == t0) return;
  const double w = (t - t0) / (t1 - t0);
  for (size_t i = 0; i < values->size(); ++i)
    (*values)[i] = s.rows[k][i] + w * (s.rows[k + 1][i] - s.rows[k][i]);
}

// The values in effect at t: right-continuous, so at a jump the later row's
// values apply from its time on.
inline void scheduleValues(const InputSchedule& s, double t, std::vector<double>* values) {
  scheduleValuesFrom(s, t, t, values);
}

// The slopes of a linear schedule on the piece that begins at t (0 for a
// constant schedule and outside the rows).
inline void scheduleSlopes(const InputSchedule& s, double t, std::vector<double>* slopes) {
  slopes->assign(s.names.size(), 0.0);
  if (!s.linear) return;
  const size_t k = input_schedule_detail::rowAt(s, t);
  if (k + 1 >= s.times.size() || s.times[k] > t || s.times[k + 1] == s.times[k]) return;
  for (size_t i = 0; i < slopes->size(); ++i)
    (*slopes)[i] = (s.rows[k + 1][i] - s.rows[k][i]) / (s.times[k + 1] - s.times[k]);
}

// The first row time after t (a jump, or a kink of a linear schedule);
// infinity when none follows.
inline double scheduleNextBreak(const InputSchedule& s, double t) {
  using input_schedule_detail::sameTime;
  for (double b : s.times)
    if (b > t && !sameTime(b, t)) return b;
  return std::numeric_limits<double>::infinity();
}

// Whether a row time falls on t.
inline bool scheduleBreakAt(const InputSchedule& s, double t) {
  for (double b : s.times)
    if (input_schedule_detail::sameTime(b, t)) return true;
  return false;
}

#endif
