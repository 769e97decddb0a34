// The status line of a long run, end to end: on a terminal (a
// pseudo-terminal here) it appears once the run has lasted a second and is
// gone at the end, so that the screen shows what a run without it shows;
// none on a pipe, none in the plain run, none with --no-progress; a line a
// second with --progress into a log.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

struct TTermRun {
  std::string term;  // what the terminal got
  std::string out;   // standard output, when it is a pipe
  std::string err;   // standard error, when it is a pipe
  int code = -1;
};

// Runs the program with standard input a pipe fed with the pieces, pauseMs
// apart; standard output and error the terminal or pipes as asked.  The
// terminal is read only after readDelayMs (a slow reader holds the
// program up once its buffer is full).  cols: the terminal's width, when
// not 0.
TTermRun RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& pieces, int pauseMs, bool outTerm,
                       bool errTerm, int readDelayMs = 0, unsigned short cols = 0) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
  if (cols != 0) {
    struct winsize w = {};
    w.ws_row = 24;
    w.ws_col = cols;
    if (ioctl(master, TIOCSWINSZ, &w) != 0) std::abort();
  }
  const std::string slave = ptsname(master);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int t = open(slave.c_str(), O_RDWR);
    if (t < 0) _exit(205);
    dup2(in[0], 0);
    dup2(outTerm ? t : out[1], 1);
    dup2(errTerm ? t : err[1], 2);
    for (int fd : {t, in[0], in[1], out[0], out[1], err[0], err[1], master})
      close(fd);
    ExecExe(args, cwd);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  TTermRun r;
  std::thread feed([&] {
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (k > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
      if (write(in[1], pieces[k].data(), pieces[k].size()) < 0) break;
    }
    close(in[1]);
  });
  auto drain = [](int fd, std::string& to) {
    char b[4096];
    for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;)
      to.append(b, static_cast<std::size_t>(n));
  };
  std::thread readOut([&] { drain(out[0], r.out); });
  std::thread readErr([&] { drain(err[0], r.err); });
  std::thread readTerm([&] {
    usleep(static_cast<useconds_t>(readDelayMs) * 1000);
    drain(master, r.term);  // ends with EIO once the program has gone
  });
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  feed.join();
  readOut.join();
  readErr.join();
  readTerm.join();
  close(out[0]);
  close(err[0]);
  close(master);
  return r;
}

// What a terminal shows after the bytes: CR to the line's start, LF to the
// next line, other characters over what stands there; blanks at a line's
// end are nothing.  Elapsed times masked.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  std::size_t col = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      col = 0;
    } else {
      std::string& row = rows.back();
      if (row.size() <= col) row.resize(col + 1, ' ');
      row[col++] = c;
    }
  }
  for (std::string& row : rows) {
    row.erase(row.find_last_not_of(' ') + 1);
    if (row.rfind("Ticks: ", 0) == 0) row = "Ticks: N";
  }
  return rows;
}

// A recording of 4,000 small telegrams, handed over in four pieces a
// second apart: a run of three seconds.
std::vector<std::string> SlowPieces() {
  std::string b = "\x03";
  for (int k = 0; k < 4000; ++k)
    b += std::string("\x04\x00", 2) + std::string(4, static_cast<char>('a' + k % 26));
  const std::size_t q = b.size() / 4;
  return {b.substr(0, q), b.substr(q, q), b.substr(2 * q, q), b.substr(3 * q)};
}

// Drawn during the run, gone at its end: the screen is the one of a run
// without it, every line written meanwhile whole.
TEST(Progress, OnTerminalDrawnThenGone) {
  if (kWin) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
  const std::string dir = TempDir();
  const TTermRun with = RunOnTerminal({"-i", "-s", "-d"}, dir, SlowPieces(), 1000, true, true);
  const TTermRun without =
      RunOnTerminal({"-i", "-s", "-d", "--no-progress"}, dir, SlowPieces(), 0, true, true);
  EXPECT_NE(with.term.find("\rZtmScn: progress files 0 bad 0 read "), std::string::npos)
      << with.term.substr(0, 300);
  EXPECT_EQ(without.term.find("progress"), std::string::npos);
  EXPECT_EQ(Screen(with.term), Screen(without.term));
  EXPECT_EQ(Screen(with.term).size(), 4000u + 4);  // the debug lines, verdict, total, Ticks, end
  EXPECT_EQ(with.code, 0);
}

// Standard error on the terminal, the lines into a pipe: the terminal
// gets the status line and its erasure, nothing else.
TEST(Progress, StatusAloneOnTerminal) {
  if (kWin) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
  const std::string dir = TempDir();
  const TTermRun r = RunOnTerminal({"-i", "-s"}, dir, SlowPieces(), 1000, false, true);
  EXPECT_NE(r.term.find("ZtmScn: progress files 0 bad 0 read "), std::string::npos);
  EXPECT_EQ(Screen(r.term), std::vector<std::string>{""});
  EXPECT_EQ(MaskTicks(r.out), "ZtmScn: ok cnt 4000 top 5DC1 src \"-\"\r\n" +
                                  TotalLine(1, 1, 0, 4000) + kTicks);
}

// A terminal narrower than the line: each drawing stays within the row,
// short of its last column, so that it never wraps, and the erasure
// leaves the screen empty.
TEST(Progress, WithinNarrowTerminal) {
  if (kWin) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
  const std::string dir = TempDir();
  const TTermRun r =
      RunOnTerminal({"-i", "-s"}, dir, SlowPieces(), 1000, false, true, 0, 30);
  EXPECT_NE(r.term.find("\rZtmScn: progress files 0 bad"), std::string::npos) << r.term;
  std::size_t at = 0;
  while (at < r.term.size()) {
    std::size_t end = r.term.find('\r', at + 1);
    if (end == std::string::npos) end = r.term.size();
    const std::string drawn = r.term.substr(at, end - at);
    EXPECT_LE(drawn.size(), 1u + 29u) << drawn;  // the CR, then at most 29 columns
    at = end;
  }
  EXPECT_EQ(Screen(r.term), std::vector<std::string>{""});
  EXPECT_EQ(r.code, 0);
}

// None in the plain run (held up by a slow reader for well over a second)
// and none with --no-progress.
TEST(Progress, NoneInPlainRunOrWhenOff) {
  if (kWin) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
  const std::string dir = TempDir();
  std::string b = "\x03";
  for (int k = 0; k < 20000; ++k)
    b += std::string("\x02\x00", 2) + "ab";
  WriteFile(dir + "/a.ztm", b);
  TTermRun r = RunOnTerminal({"-d", "a.ztm"}, dir, {}, 0, true, true, 1500);
  EXPECT_EQ(r.term.find("progress"), std::string::npos);
  EXPECT_EQ(Screen(r.term).size(), 20000u + 2);
  r = RunOnTerminal({"-i", "-s", "--no-progress"}, dir, SlowPieces(), 1000, false, true);
  EXPECT_EQ(r.term, "");
}

// Redirected: nothing on standard error unless asked for; with
// --progress a whole line a second, and the last one comes before the run's
// end.
TEST(Progress, LogLinesOnlyWhenAsked) {
  const std::string dir = TempDir();
  TStdin in;
  in.pieces = SlowPieces();
  in.pauseMs = 1000;
  TRun r = RunExeInput({"-i", "-s"}, dir, in);
  EXPECT_EQ(r.err, "");
  r = RunExeInput({"-i", "-s", "--progress"}, dir, in);
  ASSERT_FALSE(r.err.empty());
  std::size_t lines = 0;
  for (std::size_t k = 0; k < r.err.size();) {
    const std::size_t e = r.err.find("\r\n", k);
    ASSERT_NE(e, std::string::npos) << r.err;
    EXPECT_EQ(r.err.compare(k, 23, "ZtmScn: progress files "), 0) << r.err.substr(k, e - k);
    ++lines;
    k = e + 2;
  }
  // A line a second, the first after one: no more than the run's seconds.
  const std::size_t t = r.out.rfind("Ticks: ");
  ASSERT_NE(t, std::string::npos) << r.out;
  const unsigned long ms = std::strtoul(r.out.c_str() + t + 7, nullptr, 10);
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, ms / 1000 + 1) << ms;
  EXPECT_EQ(MaskTicks(r.out), "ZtmScn: ok cnt 4000 top 5DC1 src \"-\"\r\n" +
                                  TotalLine(1, 1, 0, 4000) + kTicks);
}

}  // namespace
