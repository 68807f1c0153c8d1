// Numbered block errors reach the importer with what they were given, at the
// severity of their message type.

#include <gtest/gtest.h>

#include "diagnostics/block_errors.h"
#include "fmi/component_fixture.h"

namespace {

TEST(BlockErrors, CarryNumberTextAndSeverity) {
  const struct {
    int type;
    int number;
    const char* text;
    int textLength;
    fmi2Status status;
    const char* logged;
  } cases[] = {
      {2, 1011, "ab  ", 4, fmi2Error, "DSblock error 1011: ab"},       // fixed-length, blanks trimmed
      {1, 77, "block name", 0, fmi2Warning, "DSblock error 77: block name"},  // NUL-terminated
      {0, 5, "abcdef", 3, fmi2OK, "DSblock error 5: abc"},
      {3, 101, nullptr, 0, fmi2OK, "DSblock error 101"},
      {2, 9, "", 0, fmi2Error, "DSblock error 9"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.logged);
    TestInstance inst;
    MessageTargetScope target(inst.c);
    int type = cs.type, number = cs.number;
    dserru_(&type, &number, nullptr, nullptr, cs.text, cs.textLength);
    ASSERT_EQ(1u, inst.log.size());
    EXPECT_EQ(cs.status, inst.log[0].status);
    EXPECT_EQ(cs.logged, inst.log[0].text);
  }
}

}  // namespace
