#ifndef TVX_TESTS_RUNTIME_ARRAY_FIXTURE_H
#define TVX_TESTS_RUNTIME_ARRAY_FIXTURE_H

// A test instance that receives the runtime's messages, and a way to run array
// code inside an armed evaluation and read the error it raised.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi/component_fixture.h"
#include "fmi/logging.h"
#include "runtime/armed_evaluation.h"
#include "runtime/array_values.h"
#include "runtime/temporary_pools.h"

class ArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = util_set_message_target(instance.c);
    ZULPropagateDidToThread(instance.did);
    PopAllMarks();
  }
  void TearDown() override {
    PopAllMarks();
    ZULPropagateDidToThread(nullptr);
    util_set_message_target(previous_);
  }

  // Runs f inside an armed evaluation. f must not create objects with
  // destructors or use test assertions: an error jumps out of it.
  template <class F>
  bool runs(F f) {
    instance.log.clear();
    return !runArmed(
        instance.did, [](void* p) { (*static_cast<F*>(p))(); }, &f);
  }

  // The text of the error that f raised, "" when it raised none.
  template <class F>
  std::string errorOf(F f) {
    if (runs(f)) return "";
    const std::vector<std::string> texts = instance.texts();
    for (size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i].rfind("Error: The following error was detected at time:", 0) == 0)
        return texts[i + 1];
    return "<error without report>";
  }

  static std::string failure(const std::string& message, const std::string& condition) {
    return "  " + message + "\n  Failed condition: " + condition + "\n";
  }

  TestInstance instance;

 private:
  Component* previous_ = nullptr;
};

inline std::vector<int> dimsOf(int ndims, const int* dims) {
  return std::vector<int>(dims, dims + ndims);
}

template <class A>
std::vector<int> dimsOf(A a) {
  return dimsOf(a.ndims, a.dims);
}

template <class A>
auto elementsOf(A a) -> std::vector<typename std::remove_pointer<decltype(a.data)>::type> {
  const long long n = SizeProduct(a.ndims, a.dims);
  return {a.data, a.data + (n > 0 ? n : 0)};
}

#endif
