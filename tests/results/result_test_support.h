#ifndef TVX_TESTS_RESULTS_RESULT_TEST_SUPPORT_H
#define TVX_TESTS_RESULTS_RESULT_TEST_SUPPORT_H

// Shared by the result-generation tests: the importer's callbacks (a logger
// that records every message, allocations that can be made to fail), a
// temporary working folder (result files are written there), and the result
// file read back with the matrix-file reader.

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fmi/component.h"
#include "fmi/fmi2_types.h"
#include "formats/matfile/amat_read.h"
#include "results/result_generation.h"

namespace restest {

struct Logged {
  fmi2Status status;
  std::string text;
};

struct Log {
  std::vector<Logged> entries;

  int count(const std::string& text) const {
    int n = 0;
    for (const Logged& e : entries) n += e.text == text;
    return n;
  }
  bool has(const std::string& text, fmi2Status status) const {
    for (const Logged& e : entries)
      if (e.text == text && e.status == status) return true;
    return false;
  }
  std::string dump() const {
    std::string out;
    for (const Logged& e : entries) out += "[" + std::to_string(e.status) + "] " + e.text + "\n";
    return out;
  }
};

inline void logger(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String,
                   fmi2String message, ...) {
  char text[8192];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  static_cast<Log*>(env)->entries.push_back({status, text});
}

// allocateMemory of the importer: counts its calls; the call numbered failAt
// fails, and so does every call from failFrom on (0: none).
struct Allocations {
  long calls = 0;
  long failAt = 0;
  long failFrom = 0;
};
inline Allocations allocations;

inline void* countingAllocate(size_t count, size_t size) {
  long call = ++allocations.calls;
  if (call == allocations.failAt || (allocations.failFrom > 0 && call >= allocations.failFrom)) return nullptr;
  return calloc(count, size);
}

inline fmi2CallbackFunctions callbacks(Log* log) {
  allocations = Allocations();
  return {logger, countingAllocate, free, nullptr, log};
}

// The working folder of a test, removed with what the test wrote.
struct InTempDir {
  std::string path;
  std::string previous;
  InTempDir() {
    previous = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "results_test_XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path = buffer.data();
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~InTempDir() {
    EXPECT_EQ(chdir(previous.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    return names;
  }
};

// The file the next setup of an instance with its own data block writes
// ("" when the name does not fit).
inline std::string nextResultFile(const char* instanceName) {
  char name[resultFileNameSize];
  return result_file_name(instanceName, result_setup_count() + 1, true, name, sizeof name) ? name : "";
}

// A result file as the reader sees it.
struct ResultFile {
  int rc = -1;  // of opening it as an "Atrajectory" 1.1 file
  std::vector<std::string> signals;
  std::vector<std::string> descriptions;
  std::vector<int32_t> timeInfo;  // the "dataInfo" row of "Time"
  std::vector<float> data1;       // the first column of "data_1"
  std::vector<float> times;       // the first column of "data_2"
};

inline std::vector<std::string> rows(const AmatMatrix& m) {
  std::vector<std::string> out;
  for (int i = 0; i < m.nrow; ++i) {
    const char* row = static_cast<char**>(m.data)[i];
    out.push_back(row ? row : "");
  }
  return out;
}

inline ResultFile readResult(const std::string& path) {
  ResultFile result;
  AmatGetFile file;
  result.rc = amatGetOpen(path.c_str(), "Atrajectory", "1.1", &file);
  if (result.rc != 0) return result;
  for (int k = 0; k < 5; ++k) {
    AmatMatrix m;
    amatInitMatrix(&m);
    if (k >= 3) m.type = realMatrix;
    if (amatGetMatrix(&file, &m) != 0) {
      ADD_FAILURE() << amatMessage;
      break;
    }
    std::string name = m.name;
    if (name == "name") result.signals = rows(m);
    if (name == "description") result.descriptions = rows(m);
    for (int j = 0; name == "dataInfo" && j < m.ncol; ++j)
      result.timeInfo.push_back(static_cast<int32_t*>(m.data)[j * m.nrow]);
    std::vector<float>* column = name == "data_1" ? &result.data1 : name == "data_2" ? &result.times : nullptr;
    for (int i = 0; column && i < m.nrow; ++i) column->push_back(static_cast<float*>(m.data)[i]);
    amatFreeMatrix(&m);
  }
  amatGetClose(&file);
  return result;
}

}  // namespace restest

#endif
