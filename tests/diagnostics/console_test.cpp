// The interrupt console, signal termination and status files of a standalone
// run, through a driver program run as a child process: signals sent to it,
// commands on its standard input, status files in a temporary folder, and
// its exit status.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "report_fixture.h"

namespace {

// Runs CONSOLE_DRIVER in a fresh temporary folder, feeding its standard input and reading its
// standard output through two pipes. Status files therefore land in the folder that file() reads.
class ConsoleChild {
 public:
  explicit ConsoleChild(const char* argument = nullptr) {
    // Writing to a child that has already exited then fails with an error instead of killing the
    // test process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/tvx_console_XXXXXX";
    // mkdtemp rewrites pattern in place. An empty folder_ means no child was started: pid_ stays
    // -1 and the destructor skips kill and waitpid.
    folder_ = mkdtemp(pattern) ? pattern : "";
    int in[2], out[2];
    if (folder_.empty() || pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    // In the child, all four original descriptors are closed once the pipe ends sit on 0 and 1.
    // Otherwise the parent would never see end of file on out[0].
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      // A null argument ends execl's list early, so the driver runs without arguments. _exit
      // leaves the child without running the parent's exit handlers.
      if (chdir(folder_.c_str()) == 0) execl(CONSOLE_DRIVER, CONSOLE_DRIVER, argument, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    // The parent must drop its copy of the write end, or read() would never return 0 after the
    // child exits.
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    // The driver prints "ready" only after installing its handlers, so no signal sent later can
    // arrive too early.
    EXPECT_EQ("ready", expect("ready"));
  }
  ~ConsoleChild() {
    if (pid_ > 0 && !finished_) {
      // A child that finish() did not reap is killed and waited for, so no process outlives the
      // test.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  ConsoleChild(const ConsoleChild&) = delete;
  ConsoleChild& operator=(const ConsoleChild&) = delete;

  void send(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(toChild_, text.data(), text.size()));
  }

  // The next line that starts with prefix ("<eof>" when the child ended).
  std::string expect(const std::string& prefix) {
    for (;;) {
      const size_t end = unread_.find('\n');
      if (end != std::string::npos) {
        const std::string line = unread_.substr(0, end);
        unread_.erase(0, end + 1);
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
        continue;
      }
      if (!readMore()) return "<eof>";
    }
  }

  // Sets the clock, sends SIGINT and waits until the driver has seen it as
  // press number pending.
  void press(long long ms, int pending) {
    send("clock " + std::to_string(ms));
    EXPECT_EQ("ok", expect("ok"));
    kill(pid_, SIGINT);
    send("presses " + std::to_string(pending));
    EXPECT_EQ("presses " + std::to_string(pending), expect("presses"));
  }

  // Sends any signal, not only SIGINT, and does not wait for its effect.
  void raise(int signal) { kill(pid_, signal); }

  // Closes the child's input, reads the rest and returns its exit status.
  int finish() {
    close(toChild_);
    toChild_ = -1;
    while (readMore()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  std::string file(const std::string& name) const { return fileText(folder_ + "/" + name); }

  // Everything the child wrote so far.
  std::string transcript;

 private:
  bool readMore() {
    pollfd p = {fromChild_, POLLIN, 0};
    // Waits at most 10 seconds for output, so a hung driver cannot block the test forever.
    if (poll(&p, 1, 10000) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(fromChild_, buffer, sizeof buffer);
    if (n <= 0) return false;
    transcript.append(buffer, static_cast<size_t>(n));
    unread_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  std::string folder_;
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  bool finished_ = false;
  std::string unread_;
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The next search starts one character after the last match, so overlapping matches are counted
  // too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const char hint[] = "Press CTRL-C twice to interrupt tarvex.exe\n\n";
const char prompt[] = "Enter command: continue(c), quit(q),\n";
const char interrupted[] = "\ndriver terminated since signal 2 raised (= SIGINT; <CTRL> C).\n";

// The test expects file() to read "<missing>" when a status file is absent.
void expectFailedRun(const ConsoleChild& run) {
  EXPECT_EQ("Failed\n", run.file("failure."));
  EXPECT_EQ("Failed\n", run.file("status."));
  EXPECT_EQ("<missing>", run.file("success."));
}

// One press gives a report; a second within two seconds of processor time
// opens the console; after "c" SIGINT stays ignored.
TEST(InterruptConsole, DoublePressWithinTwoSeconds) {
  ConsoleChild run;
  // A single press stays a report only: the following check returns 0.
  run.press(1000, 1);
  run.send("check");
  EXPECT_EQ("check 0", run.expect("check"));
  // The pending count starts again at 1 because the previous check consumed the first press.
  run.press(4000, 1);  // three seconds later: another single press
  run.send("check");
  EXPECT_EQ("check 0", run.expect("check"));
  run.send("sigint");
  EXPECT_EQ("sigint caught", run.expect("sigint"));
  run.press(5500, 1);  // 1.5 seconds later: the console
  // "c" is sent ahead of time. The console opened by this check reads it from the same input.
  run.send("check");
  run.send("c");
  EXPECT_EQ("check 0", run.expect("check"));

  run.send("sigint");
  EXPECT_EQ("sigint ignored", run.expect("sigint"));
  run.raise(SIGINT);  // discarded: no press, and the run goes on
  run.send("presses 0");
  EXPECT_EQ("presses 0", run.expect("presses"));
  run.send("check");
  EXPECT_EQ("check 0", run.expect("check"));
  run.send("end");
  EXPECT_EQ("ended", run.expect("ended"));
  EXPECT_EQ(0, run.finish());
  // Each of the two checks after a lone press prints the hint, and the third check opens the
  // console instead. All three checks print a probe report.
  EXPECT_EQ(2u, occurrences(run.transcript, hint));
  EXPECT_EQ(1u, occurrences(run.transcript, prompt));
  EXPECT_EQ(3u, occurrences(run.transcript, "Integration status probed at T = 0\n"));
  EXPECT_EQ("Finished\n", run.file("status."));
}

// A quit command ends the run.
TEST(InterruptConsole, QuitEndsTheRun) {
  ConsoleChild run;
  // Two presses 100 ms apart open the console at the check, and "q" ends the run with exit status
  // 2.
  run.press(9000, 1);
  run.press(9100, 2);
  run.send("check");
  run.send("q");
  EXPECT_EQ(2, run.finish());
  EXPECT_EQ(1u, occurrences(run.transcript, prompt));
  EXPECT_NE(std::string::npos, run.transcript.find(interrupted)) << run.transcript;
  expectFailedRun(run);
}

TEST(InterruptConsole, CommandsAndLogSwitches) {
  ConsoleChild run;
  run.press(1000, 1);
  run.press(1100, 2);
  run.send("solver");
  // Twelve commands are queued before the console opens, each read in turn. The closing "s" makes
  // the solver check return 1.
  for (const char* command : {"log event true", "li 1", "ld t", "lr 1", "ls 1", "ln 1", "le 0", "ln reset", "lx",
                              "", "zzz", "s"})
    run.send(command);
  EXPECT_EQ("solver 1", run.expect("solver"));
  // Stopping the solver, like continuing, leaves SIGINT ignored.
  run.send("sigint");
  EXPECT_EQ("sigint ignored", run.expect("sigint"));
  run.send("flags");
  // These values are what the logging switches above leave in the message flags and the
  // singular-systems word.
  EXPECT_EQ("flags 0x81c0 0x1", run.expect("flags"));
  run.send("end");
  EXPECT_EQ("ended", run.expect("ended"));
  EXPECT_EQ(0, run.finish());

  const std::string& t = run.transcript;
  for (const char* part : {
           "\n\nIn non-linear solver after 7 function evaluations:\na = 1.5\nb = -2\n",
           "Enter command: continue(c), quit(q), stop non-linear with diagnostics(s),\n"
           " log event(le), log norm(ln), log singular(ls)=log & allow singular systems\n"
           " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n"
           "Logging command syntax: log event true, log norm false, and log norm reset\n",
           "Write event status =  true\n",
           "Write non linear iterations =  true\n",
           "Write debug information for nonlinear =  true\n",
           "Write results of solving nonlinear systems =  true\n",
           "Allow inconsistent singular systems =  true\n",
           "Write dominating component in norm =  true\n",
           "Write event status = false\n",
           "Write dominating component in norm was reset\n",
           "Logging command: log event(le), log norm(ln), log singular(ls)=log and continue for singular systems\n"
           " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n"
           "How to use: log event true, log norm false, and log norm reset\n",
       })
    EXPECT_NE(std::string::npos, t.find(part)) << part;
  // One prompt per command read.
  EXPECT_EQ(12u, occurrences(t, "Logging command syntax"));
  EXPECT_EQ("Finished\n", run.file("success."));
  EXPECT_EQ("Finished\n", run.file("status."));
  EXPECT_EQ("<missing>", run.file("failure."));
}

TEST(InterruptConsole, StopOutsideTheSolverEndsTheRun) {
  ConsoleChild run;
  run.press(1000, 1);
  // Both presses read the same clock, so they are 0 ms apart. "s" at a check outside the solver
  // ends the run like "q".
  run.press(1000, 2);
  run.send("check");
  run.send("s");
  EXPECT_EQ(2, run.finish());
  EXPECT_NE(std::string::npos, run.transcript.find(interrupted));
  expectFailedRun(run);
}

// Five presses before any safe point end the run at the next one.
TEST(InterruptConsole, FifthPressEndsTheRun) {
  ConsoleChild run;
  // Press k is expected to be pending press number k, so no check intervenes and the count reaches
  // 5.
  for (int k = 1; k <= 5; ++k) run.press(1000 * k, k);
  run.send("check");
  EXPECT_EQ(2, run.finish());
  EXPECT_EQ(0u, occurrences(run.transcript, prompt));
  EXPECT_NE(std::string::npos, run.transcript.find(interrupted));
  expectFailedRun(run);
}

TEST(InterruptConsole, FailedReadsEndTheRun) {
  ConsoleChild run;
  run.press(1000, 1);
  run.press(1000, 2);
  run.send("check");
  // The console prints its prompt five times, and every read that follows fails on the closed
  // input.
  EXPECT_EQ(2, run.finish());  // its input closed: every read fails
  EXPECT_EQ(5u, occurrences(run.transcript, prompt));
  expectFailedRun(run);
}

TEST(InterruptConsole, TerminationSignal) {
  ConsoleChild run;
  // The signal is only recorded as a request; the run ends at the next check, with status 2.
  run.raise(SIGTERM);
  run.send("requested");
  EXPECT_EQ("requested 15", run.expect("requested"));
  run.send("check");
  EXPECT_EQ(2, run.finish());
  EXPECT_NE(std::string::npos,
            run.transcript.find("\ndriver terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n"));
  expectFailedRun(run);
}

TEST(InterruptConsole, SuppressedRunWritesNoStatusFiles) {
  ConsoleChild run("suppressed");
  // Output is suppressed, so even a failed run writes neither status file.
  run.raise(SIGTERM);
  run.send("requested");
  EXPECT_EQ("requested 15", run.expect("requested"));
  run.send("check");
  EXPECT_EQ(2, run.finish());
  EXPECT_EQ("<missing>", run.file("failure."));
  EXPECT_EQ("<missing>", run.file("status."));
}

}  // namespace
