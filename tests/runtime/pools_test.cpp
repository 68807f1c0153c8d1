// Temporary pools, marks, string marks and the permanent pools.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "runtime/messages.h"
#include "runtime/permanent_pools.h"
#include "runtime/temporary_pools.h"

namespace {

using Take = bool (*)(int n);  // takes n elements (bytes for text) from a pool

struct PoolCase {
  const char* name;
  int capacity;
  Take take;
  const char* condition;
  const char* firstLine;
};

// One row per thread pool. For the text pool, take(n) asks AllocateSimpleString for n - 1
// characters because a string of len characters uses len + 1 bytes (the condition
// stringmark+len+1<Endsimplestring), so take(n) consumes n bytes in every row.
const PoolCase temporaryPools[] = {
    {"reals", realPoolSize, [](int n) { return AllocateRealbuffer(n) != nullptr; },
     "currentMark.place.Realbuffer<EndRealbuffer", "Out of memory for reals"},
    {"integers", integerPoolSize, [](int n) { return AllocateIntegerbuffer(n) != nullptr; },
     "currentMark.place.Integerbuffer<EndIntegerbuffer", "Out of memory for integers"},
    {"dimensions", sizePoolSize, [](int n) { return AllocateSizebuffer(n) != nullptr; },
     "currentMark.place.Sizebuffer<EndSizebuffer", "Out of memory for array dimensions"},
    {"strings", stringPoolSize, [](int n) { return AllocateStringbuffer(n) != nullptr; },
     "currentMark.place.Stringbuffer<EndStringbuffer", "Out of memory for strings"},
    {"text", simpleStringPoolSize, [](int n) { return AllocateSimpleString(n - 1) != nullptr; },
     "stringmark+len+1<Endsimplestring", "Room to allocate string"},
};

// The armed body is a plain function with only a void pointer, so takeOne reads the pool to drain
// from this global; set it before each runArmed.
const PoolCase* currentPool;
void takeOne(void*) { currentPool->take(1); }

// The runtime error text of an exhausted pool: message and condition.
std::string exhaustionText(const std::string& message, const std::string& condition) {
  // Example: exhaustionText("Room to allocate string", "c") gives "  Room to allocate string\n
  // Failed condition: c\n", with two leading spaces on each line and a trailing newline.
  return "  " + message + "\n  Failed condition: " + condition + "\n";
}

// Builds the full runtime message from its first line. The reals message ends with the
// Advanced.RealBufferSize advice and the text-pool message is the first line alone. The other
// three name their buffer; for example, "Out of memory for array dimensions" picks "too many" and
// 'Sizebuffer'.
std::string fullMessage(const char* firstLine) {
  std::string m = firstLine;
  if (m == "Out of memory for reals")
    return m +
           "\nIt could due to too large matrices, infinite recursion, or uninitialized "
           "variables.\nYou can change the memory size by setting the variable "
           "Advanced.RealBufferSize.";
  if (m == "Room to allocate string") return m;
  const char* pool = m == "Out of memory for integers"           ? "Integerbuffer"
                     : m == "Out of memory for array dimensions" ? "Sizebuffer"
                                                                 : "Stringbuffer";
  const char* kind = m == "Out of memory for array dimensions" ? "too many" : "too large";
  return m + "\nIt could due to " + kind +
         " matrices, infinite recursion, or uninitialized variables.\nYou can increase the size "
         "of '" + pool + "' in korvan/source/matrixop.";
}

TEST(TemporaryPools, APoolHandsOutOneElementLessThanItsCapacity) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  for (const PoolCase& pc : temporaryPools) {
    SCOPED_TRACE(pc.name);
    PopAllMarks();
    inst.log.clear();
    // Taking capacity - 2 and then 1 leaves the place one element below the end. A further request
    // of 1 would reach the end itself, which the strict < in the condition refuses. With capacity
    // 10: 8, then 1, then the next 1 fails.
    EXPECT_TRUE(pc.take(pc.capacity - 2));
    EXPECT_TRUE(pc.take(1));
    currentPool = &pc;
    // The exhaustion error lands back in runArmed, which then returns true. The error text is the
    // second log entry.
    EXPECT_TRUE(runArmed(inst.did, takeOne));
    ASSERT_EQ(inst.log.size(), 2u);
    EXPECT_EQ(inst.log[1].text, exhaustionText(fullMessage(pc.firstLine), pc.condition));
    EXPECT_EQ(inst.log[1].status, fmi2Error);
    // After popping, one request for capacity - 1 elements succeeds, so the refused request left
    // the pool reusable.
    PopAllMarks();
    EXPECT_TRUE(pc.take(pc.capacity - 1));
  }
  PopAllMarks();
  ZULPropagateDidToThread(nullptr);
}

TEST(TemporaryPools, ExhaustedPoolStaysExhaustedUntilAMarkIsRestored) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  PopAllMarks();
  Mark start = PushMark();
  // Nothing is armed, so the failure is only reported and null comes back. After it, even requests
  // for zero or a negative count get null until the mark is restored.
  EXPECT_EQ(AllocateRealbuffer(realPoolSize), nullptr);  // nothing armed: reported, null
  EXPECT_EQ(AllocateRealbuffer(0), nullptr);
  EXPECT_EQ(AllocateRealbuffer(-1), nullptr);  // never moves a place backwards
  RestoreMark(start);
  EXPECT_NE(AllocateRealbuffer(1), nullptr);
  // The second logged text is the report of the first refused request.
  EXPECT_EQ(inst.texts()[1],
            exhaustionText(fullMessage("Out of memory for reals"),
                           "currentMark.place.Realbuffer<EndRealbuffer"));
  PopAllMarks();
}

TEST(TemporaryPools, MarksPushPopAndRestore) {
  PopAllMarks();
  ThreadData* td = ZUL_GetThreadData();
  double* base = td->currentMark.place.Realbuffer;
  int* intBase = td->currentMark.place.Integerbuffer;

  // Trace: outer is at base and 10 reals go to base. Inner is pushed at base + 10, and 5 reals go
  // to base + 10. Integers start at intBase because nothing took any before.
  Mark outer = PushMark();
  EXPECT_EQ(outer.place.Realbuffer, base);
  EXPECT_EQ(AllocateRealbuffer(10), base);
  Mark inner = PushMark();
  EXPECT_EQ(AllocateRealbuffer(5), base + 10);
  EXPECT_EQ(AllocateIntegerbuffer(3), intBase);
  // Popping inner returns every pool to where inner was pushed: reals to base + 10 and integers to
  // intBase.
  PopMark();
  EXPECT_EQ(td->currentMark.place.Realbuffer, base + 10);
  EXPECT_EQ(td->currentMark.place.Integerbuffer, intBase);

  AllocateRealbuffer(7);
  // The 7 reals taken at base + 10 are given back, and savedPlace again holds outer's place, base.
  RestoreMark(inner);  // also brings back the outer saved place
  EXPECT_EQ(td->currentMark.place.Realbuffer, base + 10);
  EXPECT_EQ(td->currentMark.savedPlace.Realbuffer, base);
  PopMark();
  EXPECT_EQ(td->currentMark.place.Realbuffer, base);
  EXPECT_EQ(PushMarkPlaces().Realbuffer, base);

  // PopAllMarks must also clear the function stack, stackAux and the string mark, so they are set
  // to non-default values here first.
  FunctionStackNode node = {"f", nullptr};
  td->functionStack = &node;
  td->stackAux = 3;
  AllocateSimpleString(10);
  PopAllMarks();
  EXPECT_EQ(td->currentMark.place.Realbuffer, td->startMark.place.Realbuffer);
  EXPECT_EQ(td->currentMark.savedPlace.Realbuffer, td->startMark.place.Realbuffer);
  EXPECT_EQ(td->stringmark, td->Startsimplestring);
  EXPECT_EQ(td->functionStack, nullptr);
  EXPECT_EQ(td->stackAux, 0);
}

TEST(TemporaryPools, StringMarks) {
  PopAllMarks();
  char* saved = GetStringMark();
  // "junk" fills all 5 bytes of a 4-character string, so s starts 5 bytes above saved.
  strcpy(AllocateSimpleString(4), "junk");
  char* s = AllocateSimpleString(3);
  strcpy(s, "abc");
  // Above the saved place: moved down to it.
  EXPECT_EQ(PopStringMarkKeep(s, saved), saved);
  EXPECT_STREQ(saved, "abc");
  EXPECT_EQ(GetStringMark(), saved + 4);

  // Below the saved place: kept where it is, the mark goes back to saved.
  char* low = GetStringMark() - 4;
  char* saved2 = GetStringMark();
  AllocateSimpleString(5);
  EXPECT_EQ(PopStringMarkKeep(low, saved2), low);
  EXPECT_EQ(GetStringMark(), saved2);
  // A pointer outside the pool is returned unchanged, and the mark still goes back to saved.
  EXPECT_STREQ(PopStringMarkKeep(const_cast<char*>("literal"), saved), "literal");
  EXPECT_EQ(GetStringMark(), saved);

  // A null mark is ignored and leaves the current mark where it was.
  SetStringMark(nullptr);
  EXPECT_EQ(GetStringMark(), saved);
  PopAllMarks();
}

TEST(PermanentPools, AreNeverReleased) {
  // Permanent allocations survive PopAllMarks and EnsureMarkFree3 and follow one another. Trace: 3
  // reals at p, 1 at p + 3, the 2 x 3 array's 6 reals at p + 4, so the place ends at p + 10.
  double* p = AllocateRealbufferNon(3);
  ASSERT_NE(p, nullptr);
  p[0] = 1.0;
  p[2] = 3.0;
  PopAllMarks();
  EnsureMarkFree3();
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[2], 3.0);
  EXPECT_EQ(AllocateRealbufferNon(1), p + 3);

  RealArray a = RealPermanentArray(2, 2, 3);
  EXPECT_EQ(a.ndims, 2);
  EXPECT_EQ(a.dims[0], 2);
  EXPECT_EQ(a.dims[1], 3);
  EXPECT_EQ(a.data, p + 4);
  EXPECT_EQ(currentMarkNon.place.Realbuffer, p + 10);
}

TEST(PermanentPools, CopyStringNonCopiesOnlyThreadPoolStrings) {
  const char* literal = "medium";
  // Only strings inside the thread's text pool are copied. A literal, or a string already copied
  // to the permanent pool, comes back as the same pointer.
  EXPECT_EQ(CopyStringNon(literal), literal);
  PopAllMarks();
  char* temporary = AllocateSimpleString(5);
  strcpy(temporary, "water");
  const char* copy = CopyStringNon(temporary);
  EXPECT_NE(copy, temporary);
  EXPECT_STREQ(copy, "water");
  EXPECT_EQ(CopyStringNon(copy), copy);

  const char* slots[2] = {temporary, literal};
  int dims[1] = {2};
  StringArray array = {1, dims, slots};
  // StringCopyNon rewrites each slot in place: the temporary string gets a permanent copy and the
  // literal stays as it is.
  StringCopyNon(array);
  EXPECT_NE(slots[0], temporary);
  EXPECT_STREQ(slots[0], "water");
  EXPECT_EQ(slots[1], literal);
  PopAllMarks();
}

// Exhausting a permanent pool is for good, so each case runs in a child process.
struct PermanentCase {
  const char* name;
  // Returns the elements left, the end pointer minus the current permanent place.
  int (*room)();
  Take take;
  const char* condition;
  const char* firstLine;
};

const PermanentCase permanentPools[] = {
    {"reals", [] { return static_cast<int>(EndRealbufferNon - currentMarkNon.place.Realbuffer); },
     [](int n) { return AllocateRealbufferNon(n) != nullptr; },
     "currentMarkNon.place.Realbuffer<EndRealbufferNon", "Out of memory for reals"},
    {"integers",
     [] { return static_cast<int>(EndIntegerbufferNon - currentMarkNon.place.Integerbuffer); },
     [](int n) { return AllocateIntegerbufferNon(n) != nullptr; },
     "currentMarkNon.place.Integerbuffer<EndIntegerbufferNon", "Out of memory for integers"},
    {"dimensions", [] { return static_cast<int>(EndSizebufferNon - currentMarkNon.place.Sizebuffer); },
     [](int n) { return AllocateSizebufferNon(n) != nullptr; },
     "currentMarkNon.place.Sizebuffer<EndSizebufferNon", "Out of memory for array dimensions"},
    {"strings",
     [] { return static_cast<int>(EndStringbufferNon - currentMarkNon.place.Stringbuffer); },
     [](int n) { return AllocateStringbufferNon(n) != nullptr; },
     "currentMarkNon.place.Stringbuffer<EndStringbufferNon", "Out of memory for strings"},
};

TEST(PermanentPools, ARefusedRequestLeavesThePoolAsItWas) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  for (const PermanentCase& pc : permanentPools) {
    SCOPED_TRACE(pc.name);
    inst.log.clear();
    // These requests consume one permanent element per pool for the rest of the process.
    int room = pc.room();
    // Asking for all the remaining room fails, as does a negative count. Neither moves the place,
    // so room is unchanged afterwards.
    EXPECT_FALSE(pc.take(room));  // the last element is never handed out
    EXPECT_FALSE(pc.take(-1));
    EXPECT_EQ(pc.room(), room);
    // Each of the two refusals adds two log entries, and the second entry holds the error text.
    ASSERT_EQ(inst.log.size(), 4u);  // nothing armed: each refusal is reported
    EXPECT_EQ(inst.log[1].text, exhaustionText(fullMessage(pc.firstLine), pc.condition));
    EXPECT_TRUE(pc.take(1));
    EXPECT_EQ(pc.room(), room - 1);
  }
}

const PermanentCase* currentPermanent;
// Trace with room 5: taking 4 leaves 1, and taking that last element is refused. The error is
// raised inside the armed evaluation.
void exhaustPermanent(void*) {
  currentPermanent->take(currentPermanent->room() - 1);
  currentPermanent->take(1);
}

// Copies text of 9998 characters from the thread's pool until the permanent
// text pool is full.
void exhaustPermanentText(void*) {
  // Each pass pops marks so the thread text pool is empty again. It then takes the largest string
  // that pool allows (capacity - 1 bytes with its terminator) and copies it to the permanent pool.
  // The loop ends only through the error that lands in runArmed.
  for (;;) {
    PopAllMarks();
    char* s = AllocateSimpleString(simpleStringPoolSize - 2);
    memset(s, 't', simpleStringPoolSize - 2);
    s[simpleStringPoolSize - 2] = '\0';
    CopyStringNon(s);
  }
}

// Returns 0 only when the body's error landed, the log holds exactly two entries and the second
// equals expected. The result becomes the child's exit code.
int childCheck(EvaluationBody body, const std::string& expected) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  bool ok = runArmed(inst.did, body) && inst.log.size() == 2 && inst.log[1].text == expected;
  return ok ? 0 : 1;
}

TEST(PermanentPoolsDeathTest, ExhaustionNamesThePool) {
  for (const PermanentCase& pc : permanentPools) {
    SCOPED_TRACE(pc.name);
    currentPermanent = &pc;
    // EXPECT_EXIT runs the body in a child process, so the parent's permanent pools stay usable.
    // _exit skips destructors and exit handlers, and the empty pattern matches any output.
    EXPECT_EXIT(_exit(childCheck(exhaustPermanent,
                                 exhaustionText(fullMessage(pc.firstLine), pc.condition))),
                ::testing::ExitedWithCode(0), "");
  }
  // The permanent text pool fails on its own condition, written in terms of startstringmarkNon.
  EXPECT_EXIT(_exit(childCheck(exhaustPermanentText,
                               exhaustionText("Room to allocate string",
                                              "startstringmarkNon+len+1<EndsimplestringNon"))),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
