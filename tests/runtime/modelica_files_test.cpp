// File, directory and system functions of the Modelica utility library.

#include "runtime/modelica_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modelica_utility_fixture.h"
#include "runtime/modelica_bridges.h"
#include "runtime/modelica_system.h"

namespace {

// Runs the body with the working directory switched to dir.
struct WorkingDirectory {
  // The directory before the switch, restored in the destructor.
  std::string saved;
  explicit WorkingDirectory(const std::string& dir) {
    // getcwd fills this buffer; the result is copied into saved.
    char buffer[4096];
    saved = getcwd(buffer, sizeof buffer);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // Changing back in the destructor also happens when a failed ASSERT ends the test early.
  ~WorkingDirectory() { EXPECT_EQ(chdir(saved.c_str()), 0); }
};

TEST(ModelicaFiles, FileTypes) {
  TempFolder folder;
  const std::string file = folder.write("f.txt", "x");
  ModelicaInternal_mkdir(folder.file("d").c_str());
  // Each case maps a path to the expected stat result. The trailing-separator forms check that a
  // directory keeps its type and that a regular file is found once the separator is dropped.
  const struct {
    std::string name;
    int type;
  } cases[] = {
      {folder.file("none"), fileTypeNoFile}, {file, fileTypeRegular},
      {folder.file("d"), fileTypeDirectory}, {folder.file("d") + "/", fileTypeDirectory},
      {file + "/", fileTypeRegular},  // tried again without the separator
      {"/dev/null", fileTypeSpecial},        {"", fileTypeNoFile},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelicaInternal_stat(c.name.c_str()), c.type) << c.name;

  // A bare drive "C:" is tried as "C:" with a backslash: here a file of that name.
  WorkingDirectory here(folder.path);
  // With the working directory inside the temporary folder, "C:" is looked up there. Before any
  // file is written it matches nothing.
  EXPECT_EQ(ModelicaInternal_stat("C:"), fileTypeNoFile);
  // Writes a file whose name is literally C: followed by a backslash. stat("C:") then finds it,
  // which shows a bare drive name is tried with a backslash appended.
  folder.write("C:\\", "");
  EXPECT_EQ(ModelicaInternal_stat("C:"), fileTypeRegular);
}

TEST(ModelicaFiles, DirectoriesRenameAndRemove) {
  // capture.error runs a call and returns the error text it raised, or "" when it raised none.
  UtilityCapture capture;
  TempFolder folder;
  const std::string dir = folder.file("sub");
  const std::string a = folder.write("a.txt", "A");
  const std::string b = folder.file("b.txt");
  // The steps must run in this order. Each "again" step fails only because the step before it
  // created, moved or removed the object.
  const struct {
    const char* what;
    std::function<void()> call;
    std::string error;
  } steps[] = {
      {"mkdir", [&] { ModelicaInternal_mkdir(dir.c_str()); }, ""},
      {"mkdir again", [&] { ModelicaInternal_mkdir(dir.c_str()); },
       "Not possible to create new directory\n\"" + dir + "\":\nFile exists"},
      {"rename", [&] { ModelicaInternal_rename(a.c_str(), b.c_str()); }, ""},
      {"rename again", [&] { ModelicaInternal_rename(a.c_str(), b.c_str()); },
       "renaming \"" + a + "\" to \"" + b + "\" failed:\nNo such file or directory"},
      {"remove", [&] { ModelicaInternal_removeFile(b.c_str()); }, ""},
      {"remove again", [&] { ModelicaInternal_removeFile(b.c_str()); },
       "Not possible to remove file \"" + b + "\":\nNo such file or directory"},
      {"rmdir", [&] { ModelicaInternal_rmdir(dir.c_str()); }, ""},
      {"rmdir again", [&] { ModelicaInternal_rmdir(dir.c_str()); },
       "Not possible to remove directory\n\"" + dir + "\":\nNo such file or directory"},
  };
  for (const auto& s : steps) EXPECT_EQ(capture.error(s.call), s.error) << s.what;
}

TEST(ModelicaFiles, CopyFile) {
  UtilityCapture capture;
  TempFolder folder;
  // k*7 wraps modulo 256, so the content holds zero bytes and every other byte value, and only a
  // byte-exact copy matches.
  std::string content(10000, '\0');
  for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>(k * 7);
  const std::string source = folder.write("source.bin", content);
  const std::string target = folder.file("target.bin");
  const std::string missing = folder.file("missing");
  const std::string dir = folder.path;
  // Descriptor count before any copy. Each refusal must leave it unchanged, so no stream is left
  // open on an error path.
  const int descriptors = openDescriptors();

  EXPECT_EQ(capture.error([&] { ModelicaInternal_copyFile(source.c_str(), target.c_str()); }), "");
  EXPECT_EQ(contentOf(target), content);

  // The refusals cover a missing source, a directory, a special file, an existing target and a
  // target in a missing folder. The existing-target case relies on the copy above having made
  // target.
  const struct {
    std::string from, to, error;
  } refusals[] = {
      {missing, target, "\"" + missing + "\" cannot be copied\nbecause it does not exist"},
      {dir, missing, "\"" + dir + "\" cannot be copied\nbecause it is a directory"},
      {"/dev/null", missing, "\"/dev/null\" cannot be copied\nbecause it is not a regular file"},
      {source, target,
       "\"" + source + "\" cannot be copied\nbecause the target \"" + target + "\" exists"},
      {source, missing + "/inner",
       "\"" + source + "\" cannot be copied to \"" + missing +
           "/inner\":\nNo such file or directory"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(capture.error([&] { ModelicaInternal_copyFile(r.from.c_str(), r.to.c_str()); }),
              r.error);
    EXPECT_EQ(openDescriptors(), descriptors) << r.error;
  }
  // The target still holds the first copy, so the refused copy onto an existing target did not
  // touch it.
  EXPECT_EQ(contentOf(target), content);
}

// A copy whose writing fails is an error, and its partial target is removed.
// Run in a child process, whose file-size limit makes the write fail.
TEST(ModelicaFiles, CopyThatFailsToWriteIsReported) {
  // The 100000-byte source is far above the 5000-byte file-size limit set in the child, so writing
  // must fail part way.
  TempFolder folder;
  const std::string source = folder.write("big.bin", std::string(100000, 'b'));
  const std::string target = folder.file("copy.bin");
  // The limit and the ignored signal are set only in the forked child, so the test process keeps
  // its normal limits.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
    // ending the child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {5000, 5000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Bit 1 marks a wrong or missing error, and bit 2 marks a partial target left on disk. The
    // parent receives the bits as the exit code.
    int code = 0;
    {
      UtilityCapture capture;
      const std::string error =
          capture.error([&] { ModelicaInternal_copyFile(source.c_str(), target.c_str()); });
      if (error != "\"" + source + "\" cannot be copied to \"" + target + "\":\nFile too large")
        code |= 1;
      if (ModelicaInternal_stat(target.c_str()) != fileTypeNoFile) code |= 2;
    }
    // _exit leaves the child without running exit handlers or test teardown copied from the
    // parent.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // If WIFEXITED is false, the child was ended by a signal rather than by _exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong or no error, 2: partial target left";
}

TEST(ModelicaFiles, DirectoryListing) {
  UtilityCapture capture;
  TempFolder folder;
  for (const char* name : {"one", "two", "three"}) folder.write(name, name);
  ModelicaInternal_mkdir(folder.file("sub").c_str());
  const std::string dir = folder.path;
  const std::string missing = folder.file("missing");
  const int descriptors = openDescriptors();

  // Four entries, the three files and sub; "." and ".." are not counted.
  EXPECT_EQ(ModelicaInternal_getNumberOfFiles(dir.c_str()), 4);
  // The listing order is not fixed, so the names are sorted before they are compared.
  StringArray names = bridgeReadDirectory(dir.c_str(), 4);
  ASSERT_EQ(names.dims[0], 4);
  std::vector<std::string> listed(names.data, names.data + 4);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"one", "sub", "three", "two"}));

  // Five slots, enough for the largest nNames used below.
  const char* room[5] = {};
  // The directory has 4 entries. Asking for 3 reports more files and asking for 5 reports fewer.
  // The missing-directory message keeps its "1: " prefix as the code emits it.
  const struct {
    const char* what;
    std::function<void()> call;
    std::string error;
  } failures[] = {
      {"more files", [&] { ModelicaInternal_readDirectory(dir.c_str(), 3, room); },
       "Not possible to get file names of \"" + dir +
           "\":\nMore files in this directory as reported by nFiles (= 3)"},
      {"less files", [&] { ModelicaInternal_readDirectory(dir.c_str(), 5, room); },
       "Not possible to get file names of \"" + dir +
           "\":\nLess files (= 4) found as defined by argument nNames (= 5)"},
      {"no directory", [&] { ModelicaInternal_readDirectory(missing.c_str(), 1, room); },
       "1: Not possible to get file names of \"" + missing + "\":\nNo such file or directory"},
      {"count without directory", [&] { ModelicaInternal_getNumberOfFiles(missing.c_str()); },
       "Not possible to get number of files in \"" + missing + "\":\nNo such file or directory"},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(capture.error(f.call), f.error) << f.what;
    EXPECT_EQ(openDescriptors(), descriptors) << f.what;
  }
}

TEST(ModelicaFiles, PathsAndWorkingDirectory) {
  UtilityCapture capture;
  TempFolder folder;
  folder.write("here.txt", "");
  char buffer[4096];
  // realpath gives the resolved folder path, which is the form fullPathName and getcwd are
  // expected to return.
  const std::string real = realpath(folder.path.c_str(), buffer);
  {
    WorkingDirectory inside(folder.path);
    // Names that do not exist still get full paths, backslashes become slashes, "" and "." give
    // the working directory, and an absolute path comes back as it is.
    const struct {
      const char* name;
      std::string path;
    } cases[] = {
        {"here.txt", real + "/here.txt"},  {"./here.txt", real + "/here.txt"},
        {"new.txt", real + "/new.txt"},    {"newdir/", real + "/newdir/"},
        {"sub\\file", real + "/sub/file"}, {".", real},
        {"/abs/none", "/abs/none"},        {"", real},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelicaInternal_fullPathName(c.name), c.path) << c.name;
    EXPECT_EQ(ModelicaInternal_getcwd(), real);
  }
  // chdir is checked by going into the folder and coming back to the saved directory.
  const std::string before = ModelicaInternal_getcwd();
  ModelicaInternal_chdir(folder.path.c_str());
  EXPECT_EQ(ModelicaInternal_getcwd(), real);
  ModelicaInternal_chdir(before.c_str());
  EXPECT_EQ(ModelicaInternal_getcwd(), before);
  const std::string none = folder.file("none");
  EXPECT_EQ(capture.error([&] { ModelicaInternal_chdir(none.c_str()); }),
            "Not possible to change current working directory to\n\"" + none +
                "\":\nNo such file or directory");
  // Only the first 44 characters, the fixed prefix "Not possible to construct full path name of ",
  // are compared.
  const std::string tooLong(2000, 'n');
  EXPECT_EQ(capture.error([&] { ModelicaInternal_fullPathName(tooLong.c_str()); }).substr(0, 44),
            "Not possible to construct full path name of ");

  // Two calls must give different names, both under P_tmpdir, and no file is created for them.
  const std::string t1 = ModelicaInternal_temporaryFileName();
  const std::string t2 = ModelicaInternal_temporaryFileName();
  EXPECT_NE(t1, t2);
  // rfind with position 0 can only match at the start, so it checks that t1 begins with P_tmpdir.
  EXPECT_EQ(t1.rfind(P_tmpdir, 0), 0u) << t1;
  EXPECT_EQ(ModelicaInternal_stat(t1.c_str()), fileTypeNoFile);
}

TEST(ModelicaSystem, EnvironmentVariables) {
  UtilityCapture capture;
  const char* name = "TVX_MODELICA_UTILITY_TEST";
  // Starts from the variable being unset, so the first lookup must report it missing.
  unsetenv(name);
  // The second argument of bridgeGetenv selects conversion: 0 returns the stored value and 1 turns
  // backslashes into slashes.
  const GetenvResult none = bridgeGetenv(name, 0);
  EXPECT_STREQ(none.value, "");
  EXPECT_EQ(none.exist, 0);

  // With a third argument of 1, setenv stores slashes as backslashes; with 0, "a/b" below is
  // stored unchanged.
  ModelicaInternal_setenv(name, "C:/data/in", 1);
  EXPECT_STREQ(getenv(name), "C:\\data\\in");
  const GetenvResult raw = bridgeGetenv(name, 0);
  EXPECT_STREQ(raw.value, "C:\\data\\in");
  EXPECT_EQ(raw.exist, 1);
  const GetenvResult slashed = bridgeGetenv(name, 1);
  EXPECT_STREQ(slashed.value, "C:/data/in");

  ModelicaInternal_setenv(name, "a/b", 0);
  EXPECT_STREQ(getenv(name), "a/b");
  // An empty name is refused with EINVAL's text.
  EXPECT_EQ(capture.error([&] { ModelicaInternal_setenv("", "x", 0); }),
            "Not possible to set environment variable:\nInvalid argument");

  // A value that does not fit the thread's string pool.
  setenv(name, std::string(20000, 'v').c_str(), 1);
  // A 20000-character value cannot be copied into the thread's string pool, so the copy fails with
  // an error.
  EXPECT_EQ(capture.error([&] { bridgeGetenv(name, 0); }),
            std::string("Not enough memory to allocate string for copying environment variable "
                        "\"") +
                name + "\".\n");
  // The fourth log entry of that failure names the function that was running,
  // ModelicaInternal_getenv.
  ASSERT_GE(capture.inst.log.size(), 4u);
  EXPECT_EQ(capture.inst.log[3].text, "ModelicaInternal_getenv");
  unsetenv(name);
  // An empty call raising no error, together with an empty function stack, shows the failed getenv
  // left nothing pending.
  EXPECT_TRUE(capture.error([&] {}).empty());
  EXPECT_EQ(ZUL_GetThreadData()->functionStack, nullptr);
}

TEST(ModelicaSystem, TimeAndProcess) {
  int ms, sec, min, hour, mday, mon, year;
  // The call falls between before and after, so its time must equal the local time of one of the
  // two; both are accepted in case a second ends in between.
  const time_t before = time(nullptr);
  ModelicaInternal_getTime(&ms, &sec, &min, &hour, &mday, &mon, &year);
  const time_t after = time(nullptr);
  struct tm expected[2];
  localtime_r(&before, &expected[0]);
  localtime_r(&after, &expected[1]);
  bool matches = false;
  for (const struct tm& e : expected) {
    // struct tm counts years from 1900 and months from 0, while getTime gives the full year and
    // months from 1.
    matches |= year == e.tm_year + 1900 && mon == e.tm_mon + 1 && mday == e.tm_mday &&
               hour == e.tm_hour && min == e.tm_min && sec == e.tm_sec;
  }
  EXPECT_TRUE(matches) << year << "-" << mon << "-" << mday << " " << hour << ":" << min << ":"
                       << sec;
  // The milliseconds must lie in 0..999.
  EXPECT_GE(ms, 0);
  EXPECT_LE(ms, 999);
  EXPECT_EQ(ModelicaInternal_getpid(), static_cast<int>(getpid()));
}

}  // namespace
