// A generated block's numbered error is reported one up in number and in
// message type, through the runtime's message sink.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/dsblock_error.h"
#include "runtime/message_sink.h"

namespace {

struct SinkMessage {
  std::string text;
  int severity;
};
std::vector<SinkMessage> received;

void record(const char* text, int, int severity) { received.push_back({text, severity}); }

TEST(DsblockError, ReportAddsOneToNumberAndSeverity) {
  received.clear();
  setMessageSink(record);
  int number = 1010, severity = 1;
  reportDsblockError(&number, "unused", &severity, nullptr, nullptr, "xy", 2);
  setMessageSink(nullptr);
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(2, received[0].severity);
  EXPECT_EQ("DSblock xy is not defined.\n", received[0].text);
}

}  // namespace
