// Stream functions of the Modelica utility library and the cache of open files.

#include "runtime/modelica_streams.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "modelica_utility_fixture.h"
#include "runtime/messages.h"
#include "runtime/modelica_bridges.h"
#include "runtime/modelica_file_cache.h"

namespace {

// The text and end-of-file flag of one readLine call.
struct Line {
  std::string text;
  int endOfFile;
};

Line readLine(const std::string& file, int n) {
  // Starts at -1, so a call that never sets the flag is noticed.
  int endOfFile = -1;
  // The returned text is copied into a std::string before the next call.
  const char* text = ModelicaInternal_readLine(file.c_str(), n, &endOfFile);
  return {text, endOfFile};
}

TEST(ModelicaStreams, ReadsLinesSequentiallyFromOneCachedStream) {
  UtilityCapture capture;
  TempFolder folder;
  // Lines end in LF, CRLF and nothing, to check each kind of line end.
  const std::string file = folder.write("lines.txt", "first\nsecond\r\nthird");
  // Baselines, so the checks hold whatever else is cached or open.
  const int entries = cachedFileCount();
  const int descriptors = openDescriptors();

  EXPECT_EQ(readLine(file, 1).text, "first");
  int line = 0;
  // peekCachedFile returns the cached stream and the last line read, without reading anything.
  FILE* stream = peekCachedFile(file.c_str(), &line);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(line, 1);
  // The first read adds exactly one cache entry for this file.
  EXPECT_EQ(cachedFileCount(), entries + 1);

  const Line second = readLine(file, 2);
  EXPECT_EQ(second.text, "second");  // the "\r" of CRLF dropped
  EXPECT_EQ(second.endOfFile, 0);
  EXPECT_EQ(readLine(file, 3).text, "third");  // no line end at the end of the file
  EXPECT_EQ(peekCachedFile(file.c_str(), &line), stream);
  EXPECT_EQ(line, 3);
  // One extra descriptor after three reads, so the file was opened only once.
  EXPECT_EQ(openDescriptors(), descriptors + 1);  // opened once

  // Backwards: the same stream, rewound.
  EXPECT_EQ(readLine(file, 2).text, "second");
  EXPECT_EQ(peekCachedFile(file.c_str(), &line), stream);
  EXPECT_EQ(line, 2);
  // Forwards past a line: skipped on the same stream.
  EXPECT_EQ(readLine(file, 1).text, "first");
  EXPECT_EQ(readLine(file, 3).text, "third");
  EXPECT_EQ(peekCachedFile(file.c_str(), &line), stream);

  // Past the end: "" with endOfFile, and the file is forgotten and closed.
  const Line past = readLine(file, 4);
  // Past the last line the text is "" with endOfFile 1, and the entry and its descriptor are gone.
  EXPECT_EQ(past.text, "");
  EXPECT_EQ(past.endOfFile, 1);
  EXPECT_EQ(peekCachedFile(file.c_str(), &line), nullptr);
  EXPECT_EQ(cachedFileCount(), entries);
  EXPECT_EQ(openDescriptors(), descriptors);

  // Reading again opens the file again; closing it releases it.
  EXPECT_EQ(readLine(file, 2).text, "second");
  // Closing removes the entry the reopening read added.
  ModelicaStreams_closeFile(file.c_str());
  EXPECT_EQ(cachedFileCount(), entries);
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(capture.inst.log.empty());
  // The cache lock must be free again after every path.
  EXPECT_TRUE(lockIsFree());
}

TEST(ModelicaStreams, LongLinesAndEmptyLines) {
  UtilityCapture capture;
  TempFolder folder;
  // The file holds long lines, an empty line, a CRLF after a long line and a final line without
  // any line end.
  const std::string longLine(450, 'x');
  const std::string longCr = std::string(201, 'y');
  const std::string file =
      folder.write("long.txt", longLine + "\n\n" + longCr + "\r\nshort\n" + std::string(200, 'z'));
  EXPECT_EQ(readLine(file, 1).text, longLine);
  EXPECT_EQ(readLine(file, 2).text, "");
  // An empty line is not the end of the file: its text is "" but endOfFile stays 0.
  EXPECT_EQ(readLine(file, 2).endOfFile, 0);
  EXPECT_EQ(readLine(file, 3).text, longCr);
  EXPECT_EQ(readLine(file, 4).text, "short");
  EXPECT_EQ(readLine(file, 5).text, std::string(200, 'z'));
  EXPECT_EQ(readLine(file, 6).endOfFile, 1);

  // The last line counts even though no line end follows it, giving 5.
  EXPECT_EQ(ModelicaInternal_countLines(file.c_str()), 5);
  const StringArray lines = bridgeReadFile(file.c_str());
  ASSERT_EQ(lines.ndims, 1);
  ASSERT_EQ(lines.dims[0], 5);
  const std::vector<std::string> expected = {longLine, "", longCr, "short", std::string(200, 'z')};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(lines.data[k], expected[k]) << k;
  EXPECT_TRUE(capture.inst.log.empty());
}

TEST(ModelicaStreams, CountLines) {
  TempFolder folder;
  // A trailing line end adds no line, "\n\n" is two empty lines, and CRLF counts as one line end.
  const struct {
    const char* content;
    int lines;
  } cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n\n", 2}, {"a\r\nb\r\n", 2}};
  for (const auto& c : cases)
    EXPECT_EQ(ModelicaInternal_countLines(folder.write("c.txt", c.content).c_str()), c.lines)
        << "'" << c.content << "'";
  // An empty file gives a one-dimensional array with 0 entries.
  const StringArray none = bridgeReadFile(folder.write("empty.txt", "").c_str());
  ASSERT_EQ(none.ndims, 1);
  EXPECT_EQ(none.dims[0], 0);
  // Frees the pool strings left by bridgeReadFile.
  PopAllMarks();
}

TEST(ModelicaStreams, ReadFileLeavesNothingOpen) {
  UtilityCapture capture;
  TempFolder folder;
  const std::string file = folder.write("f.txt", "one\ntwo\nthree\n");
  const int descriptors = openDescriptors();
  EXPECT_EQ(readLine(file, 2).text, "two");  // cached ...
  const char* lines[3] = {nullptr, nullptr, nullptr};
  ModelicaInternal_readFile(file.c_str(), lines, 3);  // ... taken, rewound and closed
  EXPECT_STREQ(lines[0], "one");
  EXPECT_STREQ(lines[1], "two");
  EXPECT_STREQ(lines[2], "three");
  int line = 0;
  EXPECT_EQ(peekCachedFile(file.c_str(), &line), nullptr);
  EXPECT_EQ(openDescriptors(), descriptors);
  ModelicaStreams_closeFile(file.c_str());
}

TEST(ModelicaStreams, PrintAppendsToAFileOrTheLog) {
  UtilityCapture capture;
  TempFolder folder;
  const std::string file = folder.file("out.txt");
  // Each print appends its text and a line end, creating the file on the first call.
  ModelicaInternal_print("alpha", file.c_str());
  ModelicaInternal_print("beta", file.c_str());
  EXPECT_EQ(contentOf(file), "alpha\nbeta\n");

  // Writing forgets a cached read stream of the same file.
  EXPECT_EQ(readLine(file, 1).text, "alpha");
  ModelicaInternal_print("gamma", file.c_str());
  int line = 0;
  EXPECT_EQ(peekCachedFile(file.c_str(), &line), nullptr);
  EXPECT_EQ(readLine(file, 3).text, "gamma");
  ModelicaStreams_closeFile(file.c_str());

  // An empty file name: a buffered message, placed before the next one.
  ModelicaInternal_print("to the log", "");
  // An empty file name buffers the text instead of logging it; it appears before the next message
  // with a line end between.
  EXPECT_TRUE(capture.inst.log.empty());
  TarvexMessage("next");
  ASSERT_EQ(capture.inst.log.size(), 1u);
  EXPECT_EQ(capture.inst.log[0].text, "to the log\nnext");
}

TEST(ModelicaStreams, FailuresAreReportedWithEverythingClosed) {
  UtilityCapture capture;
  TempFolder folder;
  const std::string missing = folder.file("missing.txt");
  const std::string file = folder.write("present.txt", "x\n");
  const std::string inner = missing + "/inner";
  // Baselines for descriptors and cache entries that every failing case below must restore.
  const int descriptors = openDescriptors();
  const int entries = cachedFileCount();
  // Each case must raise exactly its error and leave no descriptor, no cache entry and no held
  // lock.
  const struct {
    const char* what;
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {"read a missing file", [&] { readLine(missing, 1); },
       "Not possible to open file \"" + missing + "\" for reading:\nNo such file or directory\n"},
      {"count a missing file", [&] { ModelicaInternal_countLines(missing.c_str()); },
       "Not possible to open file \"" + missing + "\" for reading:\nNo such file or directory\n"},
      {"line 0", [&] { readLine(file, 0); },
       "Error when reading line 0 from file\n\"" + file + "\":\nInvalid argument"},
      {"write without a name", [&] { ModelicaStreams_openFileForWriting(""); },
       "fileName is an empty string.\nOpening of file is aborted\n"},
      {"write into a missing folder", [&] { ModelicaInternal_print("x", inner.c_str()); },
       "Not possible to open file \"" + missing +
           "/inner\" for writing:\nNo such file or directory\n"},
      // The text is buffered; the full device refuses it when the file is closed.
      {"write to a full device", [&] { ModelicaInternal_print("x", "/dev/full"); },
       "Error when writing string to file \"/dev/full\":\nNo space left on device\n"},
  };
  // Checked after every case, so a leak is pinned to the case that caused it.
  for (const auto& c : cases) {
    EXPECT_EQ(capture.error(c.call), c.error) << c.what;
    EXPECT_EQ(openDescriptors(), descriptors) << c.what;
    EXPECT_EQ(cachedFileCount(), entries) << c.what;
    EXPECT_TRUE(lockIsFree()) << c.what;
  }
}

TEST(ModelicaStreams, ALineThatDoesNotFitThePoolIsReportedAndForgotten) {
  UtilityCapture capture;
  TempFolder folder;
  // The 20000-character second line does not fit the thread's string pool.
  const std::string file = folder.write("huge.txt", "a\n" + std::string(20000, 'h') + "\n");
  const int descriptors = openDescriptors();
  EXPECT_EQ(readLine(file, 1).text, "a");
  // The failed read also drops the cached stream and closes it.
  EXPECT_EQ(capture.error([&] { readLine(file, 2); }),
            "Not enough memory to allocate string for reading line.");
  int line = 0;
  EXPECT_EQ(peekCachedFile(file.c_str(), &line), nullptr);
  EXPECT_EQ(openDescriptors(), descriptors);

  const char* lines[2] = {nullptr, nullptr};
  EXPECT_EQ(capture.error([&] { ModelicaInternal_readFile(file.c_str(), lines, 2); }),
            "Not enough memory to allocate string for reading line 2 from file\n\"" + file +
                "\".\n(this file contains 2 lines)\n");
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(lockIsFree());
}

// A stream that comes back while its entry already holds another one replaces
// it; the other is closed, not lost.
TEST(ModelicaFileCache, ReplacedAndUncachableStreamsAreClosed) {
  // Three lines, so reads on the replacing stream can be checked after the swap.
  TempFolder folder;
  const std::string file = folder.write("shared.txt", "1\n2\n3\n");
  const int descriptors = openDescriptors();
  // A stream opened outside the cache.
  FILE* mine = ModelicaStreams_openFileForReading(file.c_str(), 0);
  ASSERT_NE(mine, nullptr);
  // readLine opens and caches its own stream, so two descriptors are now open.
  EXPECT_EQ(readLine(file, 1).text, "1");  // a second stream, now cached
  EXPECT_EQ(openDescriptors(), descriptors + 2);
  cacheFileForReading(mine, file.c_str(), 0);
  EXPECT_EQ(openDescriptors(), descriptors + 1);
  int line = -1;
  // The entry now holds mine with the line number given to cacheFileForReading.
  EXPECT_EQ(peekCachedFile(file.c_str(), &line), mine);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(readLine(file, 2).text, "2");
  // Forgetting the entry closes mine, back to the baseline.
  forgetCachedFile(file.c_str());
  EXPECT_EQ(openDescriptors(), descriptors);

  // No name: the stream is only closed.
  cacheFileForReading(fopen(file.c_str(), "r"), nullptr, 0);
  // Without a name the stream is closed rather than cached.
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(lockIsFree());
}

TEST(ModelicaFileCache, ThreadsReadingTheSameAndTheirOwnFiles) {
  TempFolder folder;
  const int nLines = 40;
  std::string content;
  for (int k = 1; k <= nLines; ++k) content += "line " + std::to_string(k) + "\n";
  const std::string shared = folder.write("shared.txt", content);
  const int descriptors = openDescriptors();
  const int entries = cachedFileCount();

  const int nThreads = 6;
  // Each thread counts only in its own slot, so the counters are never written by two threads.
  std::vector<int> failures(nThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < nThreads; ++t) {
    threads.emplace_back([&, t] {
      // Every thread reads the shared file and a file of its own with the same content.
      const std::string own = folder.write("own" + std::to_string(t) + ".txt", content);
      for (int round = 0; round < 20; ++round) {
        for (int k = 1; k <= nLines; ++k) {
          // n stays in 1..40. For t = 0 and round 0, k = 13 gives 39 % 40 + 1 = 40 and k = 14
          // gives 42 % 40 + 1 = 3, a jump back.
          const int n = (k * (t + 3) + round) % nLines + 1;  // jumps both ways
          for (const std::string* f : {&shared, &own}) {
            int endOfFile = 0;
            const char* text = ModelicaInternal_readLine(f->c_str(), n, &endOfFile);
            // A read fails when it reports end of file or a text other than "line n".
            if (endOfFile || std::string(text) != "line " + std::to_string(n)) ++failures[t];
          }
          // Freeing pool strings after each k keeps 20 rounds of 80 reads from filling the
          // thread's pool.
          PopAllMarks();
        }
      }
      ModelicaStreams_closeFile(own.c_str());
      // Releases the thread's data before the thread ends.
      ZULReleaseThreadData();
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < nThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // The shared file is closed once, after every thread has joined.
  ModelicaStreams_closeFile(shared.c_str());
  EXPECT_EQ(cachedFileCount(), entries);
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(lockIsFree());
}

}  // namespace
