// Releasing an instance gives back everything it took from the importer's
// allocateMemory for itself; the FMU states it made are the importer's and
// outlive it.

#include <vector>

#include "e2e_harness.h"

namespace e2e {
namespace {

// Counts blocks handed out and not yet returned, under the same lock the callbacks take.
long liveBlocks() {
  std::lock_guard<std::mutex> g(allocations().lock);
  return static_cast<long>(allocations().live.size());
}

TEST(E2eInstanceRelease, FmuStatesStillHeldOutliveTheirInstance) {
  const Fmi2Api& api = library();
  for (fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
    SCOPED_TRACE(type == fmi2ModelExchange ? "Model Exchange" : "Co-Simulation");
    resetAllocations();
    Recorder rec;
    fmi2CallbackFunctions cb = callbacks(&rec);
    fmi2Component c = api.fmi2Instantiate("held", type, kGuid, nullptr, &cb, fmi2False, fmi2False);
    ASSERT_TRUE(c);
    ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
    ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
    ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
    // Blocks held by the initialised instance alone; anything above this count later belongs to
    // FMU states.
    const long ofInstance = liveBlocks();

    // Two captured states, one de-serialised, one captured and released.
    fmi2FMUstate first = nullptr, second = nullptr, copy = nullptr, released = nullptr;
    ASSERT_EQ(fmi2OK, api.fmi2GetFMUstate(c, &first));
    ASSERT_EQ(fmi2OK, api.fmi2GetFMUstate(c, &second));
    size_t size = 0;
    ASSERT_EQ(fmi2OK, api.fmi2SerializedFMUstateSize(c, first, &size));
    std::vector<fmi2Byte> image(size);
    ASSERT_EQ(fmi2OK, api.fmi2SerializeFMUstate(c, first, image.data(), size));
    // copy starts null, so de-serialisation has to create a new state rather than fill an existing
    // one.
    ASSERT_EQ(fmi2OK, api.fmi2DeSerializeFMUstate(c, image.data(), size, &copy)) << rec.dump();
    ASSERT_EQ(fmi2OK, api.fmi2GetFMUstate(c, &released));
    ASSERT_EQ(fmi2OK, api.fmi2FreeFMUstate(c, &released));
    // The captured-and-freed state must add nothing here, so this counts only first, second and
    // copy.
    const long ofStates = liveBlocks() - ofInstance;
    EXPECT_GT(ofStates, 0);

    api.fmi2FreeInstance(c);
    // Freeing the instance must return exactly its own blocks and leave the three states' blocks
    // live.
    EXPECT_EQ(ofStates, liveBlocks());

    // Still usable, and released through another instance.
    Recorder otherRec;
    fmi2CallbackFunctions otherCb = callbacks(&otherRec);
    fmi2Component other = api.fmi2Instantiate("other", type, kGuid, nullptr, &otherCb, fmi2False, fmi2False);
    ASSERT_TRUE(other);
    // Each state is restored into and freed by an instance that never made it, and the free must
    // null the caller's handle.
    for (fmi2FMUstate* s : {&first, &second, &copy}) {
      EXPECT_EQ(fmi2OK, api.fmi2SetFMUstate(other, *s)) << otherRec.dump();
      EXPECT_EQ(fmi2OK, api.fmi2FreeFMUstate(other, s));
      EXPECT_EQ(nullptr, *s);
    }
    api.fmi2FreeInstance(other);
    Allocations& a = allocations();
    EXPECT_GT(a.allocated, 0);
    // Every block from both instances and all states is back, and no freed pointer was unknown to
    // the counters.
    EXPECT_EQ(a.allocated, a.freed);
    EXPECT_TRUE(a.live.empty()) << a.live.size() << " blocks left";
    EXPECT_EQ(0, a.badFrees);
  }
}

}  // namespace
}  // namespace e2e
