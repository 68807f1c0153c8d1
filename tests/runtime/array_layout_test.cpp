// Row-major offsets and row-wise matrix filling.

#include <gtest/gtest.h>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "runtime/array_layout.h"
#include "runtime/messages.h"

namespace {

// With these sizes the row-major strides are 12, 4 and 1, so 1-based (i, j, k) maps to
// 12(i-1)+4(j-1)+(k-1); (2, 3, 4) gives 12+8+3 = 23.
const int dims[3] = {2, 3, 4};

struct IndexCase {
  int indices[3];
  int offset;  // -1: out of bounds
};

// Each out-of-bounds case pushes one index below 1 or past its size, and every dimension gets such
// a case.
const IndexCase indexCases[] = {
    {{1, 1, 1}, 0}, {{1, 1, 2}, 1},  {{1, 2, 1}, 4},  {{2, 1, 1}, 12}, {{2, 3, 4}, 23},
    {{0, 1, 1}, -1}, {{3, 1, 1}, -1}, {{1, 4, 1}, -1}, {{1, 1, 5}, -1}, {{1, 1, -2}, -1},
};

const IndexCase* currentIndex;
// runArmed passes no case to its body, so the current one travels in currentIndex.
void lookUp(void*) { RowMajorIndex(3, dims, currentIndex->indices); }

TEST(ArrayLayout, RowMajorIndex) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  for (const IndexCase& ic : indexCases) {
    SCOPED_TRACE(ic.offset);
    inst.log.clear();
    currentIndex = &ic;
    if (ic.offset >= 0) {
      EXPECT_EQ(RowMajorIndex(3, dims, ic.indices), ic.offset);
      continue;
    }
    EXPECT_TRUE(runArmed(inst.did, lookUp));
    ASSERT_EQ(inst.log.size(), 2u);
    EXPECT_EQ(inst.log[1].text, "  Index out of bounds\n  Failed condition: (j>=1)&&(j<=dim)\n");
  }
  // runArmed leaves the block attached to the thread; detach it before the instance goes away.
  ZULPropagateDidToThread(nullptr);
}

TEST(ArrayLayout, AppendMatrixRowFillsMissingColumnsWithZero) {
  double m[3 * 3] = {};
  for (double& v : m) v = -1.0;
  int rows = 0;
  const double first[] = {1.0, 2.0, 3.0};
  const double second[] = {4.0};
  appendMatrixRow(m, 3, 3, &rows, first, 3);
  appendMatrixRow(m, 3, 3, &rows, second, 1);
  EXPECT_EQ(rows, 2);
  // Row 1 lands at offsets 0, 3 and 6; the short row 2 puts 4 at 1 and zeros at 4 and 7, while row
  // 3 keeps -1.
  const double expected[9] = {1, 4, -1, 2, 0, -1, 3, 0, -1};  // column-major
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

}  // namespace
