// The profiling table of the model's block timers, written to the log when
// an instance terminates.

#include "runtime/did.h"
#include "fmi/logging.h"
#include "fmi/model_exchange.h"

namespace {

// These bound the name column. It is at least one wider than the 13-character header "Name of
// block", and names are cut at 100 characters both when measured and when printed.
const int nameWidthMin = 14;
const int nameWidthMax = 100;

}  // namespace

void util_print_korvan_timers(Component* c) {
  int count = 0;
  BlockTimer* timers = GetKorvanTimers(c->did, &count);
  if (!timers || count <= 0) return;
  double overhead = 0.0;
  bool anyCalled = false;
  long long totalCalls = 0;
  int width = nameWidthMin;
  for (int i = 0; i < count; ++i) {
    const BlockTimer& t = timers[i];
    if (t.calls <= 0) continue;
    // The estimated overhead per call is the smallest minTime among blocks that were called. For
    // example, minTimes of 3e-6 s and 5e-6 s give 3e-6 s, printed as 3.00 us.
    if (!anyCalled || t.minTime < overhead) overhead = t.minTime;
    anyCalled = true;
    totalCalls += t.calls;
    int length = 0;
    while (t.name && t.name[length] && length < nameWidthMax) ++length;
    if (length > width) width = length;
  }
  if (totalCalls == 0) return;
  util_logger(c, c->instanceName, fmi2OK, "",
              "\nProfiling information for the blocks.\nEstimated overhead per call %11.2f[us] total %12.3f[s]\n"
              "the estimated overhead has been subtracted below.\nName of block%*s, Block, Total CPU[s], Mean[us]"
              "    ( Min[us]    to Max[us]    ),   Called\n",
              overhead * 1e6, static_cast<double>(totalCalls) * overhead, width - 13, "");
  for (int i = 0; i < count; ++i) {
    const BlockTimer& t = timers[i];
    if (t.calls <= 0) continue;
    // The overhead is subtracted once per call. For example, 10 calls with 0.001 s in total and
    // 3e-6 s of overhead give 0.00097 s, and a mean of 97 us.
    const double net = t.totalTime - t.calls * overhead;
    util_logger(c, "", fmi2OK, "", "%-*.*s: %5d, %12.3f, %11.2f (%11.2f to %11.2f), %8d\n", width, width,
                t.name ? t.name : "", i, net, net / t.calls * 1e6, (t.minTime - overhead) * 1e6,
                (t.maxTime - overhead) * 1e6, t.calls);
  }
}
