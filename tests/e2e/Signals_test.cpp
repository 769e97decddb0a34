// Console signals end a long run in order: the signal line, the reader's
// closing line (verbose), the elapsed-time line last, exit code 255.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

// The signals that stand for console events: under Wine SIGINT alone
// becomes one (CTRL_C_EVENT).
const std::vector<int>& Sigs() {
  static const std::vector<int> s =
      kWin ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGQUIT, SIGHUP, SIGTERM};
  return s;
}

// A directory with big.ztm, a format-3 file of many small telegrams: debug
// output keeps the run busy.
std::string BigFileDir() {
  static std::string dir;
  if (dir.empty()) {
    std::string bytes = "\x03";
    const std::string tel = std::string("\x10\x00", 2) + std::string(16, 'A');
    bytes.reserve(1 + tel.size() * 1000000);
    for (int k = 0; k < 1000000; ++k)
      bytes += tel;
    dir = SharedTempDir();
    WriteFile(dir + "/big.ztm", bytes);
  }
  return dir;
}

class SignalRun : public ::testing::TestWithParam<int> {};

TEST_P(SignalRun, EndsInOrder) {
  const int sig = GetParam();
  bool sent = false;
  TRun r =
      RunExeWatched({"-v", "-d", "big.ztm"}, BigFileDir(), [&](int pid, const std::string& out) {
        if (!sent && out.find("ZtmScn: len") != std::string::npos) {
          kill(pid, sig);
          sent = true;
        }
      });
  ASSERT_TRUE(sent);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "");
  const std::string tail =
      "ConSigs: Signal received, terminating.\r\n"
      "Rdr.Msg: DoneModule: opn 1\r\nTicks: N\r\n";
  const std::string out = MaskTicks(r.out);
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // Every line before the tail is whole: a debug line or a known verbose one.
  std::istringstream in(out.substr(0, out.size() - tail.size()));
  std::string line;
  const std::string dbg = "ZtmScn: len 16 tel 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41\r";
  while (std::getline(in, line)) {
    if (line.rfind("ZtmScn: len", 0) == 0) {
      ASSERT_EQ(line, dbg);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalRun, ::testing::ValuesIn(Sigs()),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == SIGINT    ? "SIGINT"
                                              : i.param == SIGQUIT ? "SIGQUIT"
                                              : i.param == SIGHUP  ? "SIGHUP"
                                                                   : "SIGTERM");
                         });

const char kSigLine[] = "ConSigs: Signal received, terminating.";

// How a run that received console signals ended, for the counts.
enum TOutcome { kInterrupted, kNormal, kLateZero, kLateNine, kSecondNine, kStalledNine, kOutcomes };
const char* const kOutcomeNames[kOutcomes] = {"interrupted (255)",
                                              "ended normally first (0)",
                                              "signal after the return code (0)",
                                              "signal during the normal end (9)",
                                              "second signal during the stop (9)",
                                              "late signal without its line, output stalled (9)"};

// Judges a verbose run over one file that received `sent` console signals
// (the first after the program's first line).  Returns "" when the output
// and exit code are one of the outcomes the program allows, else what is
// wrong; `outcome` tells which.
//   - The lines of the run proper come in their order (configuration,
//     Open, debug lines, Close, DoneModule, Ticks), each whole, up to where
//     it was cut short.
//   - 255: exactly one signal line, and after it only the chain: DoneModule
//     (opn 1 when the Open line came before, else 0 or 1; none when the
//     reader had not started yet) and Ticks, last.
//   - 0: no signal line and the whole run; or one signal line right after
//     the Close line (the return code was set before it), then the chain.
//   - 9: the last line is a signal line; before it the run proper, up to
//     the chain's lines, or (a second signal) an interrupted run as for 255.
//   - Never more signal lines than signals, never a line after Ticks unless
//     it is a signal line and the code is 9.
//   - Only when standard output was stalled (`stalled`): 9 without a late
//     signal's line, which could not have the console in time.
struct TRunLines {
  std::vector<std::string> config;  // the configuration display
  std::string open, dbg, close;     // the file's lines (every debug line alike)
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> v;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t e = text.find("\r\n", at);
    if (e == std::string::npos) {
      v.push_back(text.substr(at));
      break;
    }
    v.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return v;
}

std::string Judge(const TRun& r, int sent, const TRunLines& want, TOutcome& outcome,
                  bool stalled = false) {
  if (r.sig != 0) return "ended by signal " + std::to_string(r.sig);
  std::string err = r.err;
  if (kWin) {
    // Wine's own loader, interrupted while the program's process is already
    // gone, says so on its standard error; the program itself wrote nothing.
    const std::string tag = "wine client error:";
    for (std::size_t k = err.find(tag); k != std::string::npos; k = err.find(tag)) {
      const std::size_t e = err.find('\n', k);
      err.erase(k, e == std::string::npos ? std::string::npos : e + 1 - k);
    }
  }
  if (!err.empty()) return "standard error: " + err;
  if (!r.out.empty() && r.out.compare(r.out.size() - 2, 2, "\r\n") != 0) {
    return "torn last line: " + r.out.substr(r.out.rfind('\n') + 1);
  }
  const std::vector<std::string> lines = Split(r.out);
  const std::vector<std::string>& config = want.config;
  auto isTicks = [](const std::string& l) {
    return l.size() > 7 && l.compare(0, 7, "Ticks: ") == 0 &&
           l.find_first_not_of("0123456789", 7) == std::string::npos;
  };
  // Stages of the run proper: 0 configuration, 1 Open, 2 debug, 3 Close,
  // 4 DoneModule, 5 Ticks; a signal line is -1.
  std::vector<int> stage;
  std::size_t cfg = 0;
  for (const std::string& l : lines) {
    int st;
    if (l == kSigLine) {
      st = -1;
    } else if (cfg < config.size() && l == config[cfg] && (stage.empty() || stage.back() == 0)) {
      st = 0;
      ++cfg;
    } else if (l == want.open) {
      st = 1;
    } else if (l == want.dbg) {
      st = 2;
    } else if (l == want.close) {
      st = 3;
    } else if (l == "Rdr.Msg: DoneModule: opn 0" || l == "Rdr.Msg: DoneModule: opn 1") {
      st = 4;
    } else if (isTicks(l)) {
      st = 5;
    } else {
      return "unknown or torn line: " + l;
    }
    stage.push_back(st);
  }
  int sigs = 0;
  for (int st : stage)
    sigs += st < 0 ? 1 : 0;
  if (sigs > sent) return "more signal lines than signals";
  // The run proper: lines before the first signal line, in order.
  std::size_t k = 0;
  int last = -1;
  bool seen[6] = {};
  for (; k < stage.size() && stage[k] >= 0; ++k) {
    const int st = stage[k];
    if (st < last || (st != 0 && st != 2 && seen[st])) return "out of order: " + lines[k];
    if (st == 4 && lines[k] != "Rdr.Msg: DoneModule: opn 1") return "wrong count: " + lines[k];
    seen[st] = true;
    last = st;
  }
  if (k == stage.size()) {         // no signal line: the whole run, exit 0
    if (stalled && r.code == 9) {  // or as far as the stalled stream took it
      outcome = kStalledNine;
      return "";
    }
    if (r.code != 0) return "exit " + std::to_string(r.code) + " without a signal line";
    if (!seen[1] || !seen[3] || !seen[4] || last != 5) return "normal run incomplete";
    outcome = kNormal;
    return "";
  }
  // The chain after a signal line that owns the stop: DoneModule, Ticks.
  auto chainAfter = [&](std::size_t from, std::size_t to, bool wantTicks) -> std::string {
    std::size_t j = from;
    if (j < to && stage[j] == 4) {
      if (seen[1] && lines[j] != "Rdr.Msg: DoneModule: opn 1") return "wrong count: " + lines[j];
      ++j;
    } else if (seen[1] || seen[2]) {
      if (j < to || wantTicks) return "no DoneModule line after the signal line";
    }
    if (j < to && stage[j] == 5) ++j;
    if (j != to) return "a line after the signal line that is not the chain's: " + lines[j];
    if (wantTicks && (to == from || stage[to - 1] != 5)) return "no Ticks line at the end";
    return "";
  };
  const std::size_t n = stage.size();
  if (r.code == 255) {
    if (sigs != 1) return "exit 255 with " + std::to_string(sigs) + " signal lines";
    if (seen[4] || seen[5]) return "exit 255 after the normal end's chain had begun";
    outcome = kInterrupted;
    return chainAfter(k + 1, n, true);
  }
  if (r.code == 0) {
    if (sigs != 1 || !seen[3] || last != 3) return "exit 0 with a signal line not after Close";
    outcome = kLateZero;
    return chainAfter(k + 1, n, true);
  }
  if (r.code != 9) return "exit code " + std::to_string(r.code);
  if (stalled && stage[n - 1] != -1) {
    // The late signal's line is missing; before it the run proper, or the
    // first signal's line and part of its chain.
    outcome = kStalledNine;
    if (sigs == 0) return "";
    if (seen[4] || seen[5]) return "a signal line after the normal end had begun";
    return chainAfter(k + 1, n, false);
  }
  if (stage[n - 1] != -1) return "exit 9 without a signal line last";
  if (k == n - 1) {  // the only signal line, during the normal end
    if (!seen[3]) return "exit 9 before the normal end";
    outcome = kLateNine;
    return "";
  }
  // A first signal line that owned the stop, its chain, then the second.
  if (seen[4] || seen[5]) return "two signal lines after the normal end had begun";
  outcome = kSecondNine;
  return chainAfter(k + 1, n - 1, false);
}

// The records of a -j -d -v run over big.ztm as the lines of a text run
// would stand, for the judge: the configuration, every debug record of
// big.ztm's telegrams, the file's record in the Close line's place (with the
// Open line before the first of these, which a record run has not), the
// opn and ms records as the chain's lines, the signal record as the signal
// line.  The total, which the text run has not, must follow the file's
// record at once and is left out; anything else goes through as it is, and
// the judge rejects it.
TRun AsLines(const TRun& r, const std::string& dir) {
  const std::string end = kWin ? "\r\n" : "\n";
  std::string json;
  for (char c : Shown(dir)) {
    if (c == '\\') json += '\\';
    json += c;
  }
  const std::string config =
      "{\"config\":{\"prg\":\"ZtmScn\",\"ver\":6,\"ext\":\"2026-10-06\",\"dbg\":true,"
      "\"vrb\":true,\"bin\":false,\"dir\":\"" +
      json +
      "\",\"in\":\"big.ztm\",\"out\":\"\","
      "\"sum\":false,\"sts\":false,\"rec\":false,\"sin\":false,\"jsn\":true,\"lst\":false,"
      "\"mul\":false,\"qui\":false}}";
  std::string hex;
  for (int k = 0; k < 16; ++k)
    hex += "41";
  const std::string data = ",\"len\":16,\"data\":\"" + hex + "\"}";
  TRun t = r;
  t.out.clear();
  bool opened = false;
  std::string last;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t e = r.out.find(end, at);
    std::string rec = r.out.substr(at, e == std::string::npos ? std::string::npos : e - at);
    at = e == std::string::npos ? r.out.size() : e + end.size();
    std::string line = rec;
    const bool tel = rec.compare(0, 7, "{\"pos\":") == 0 && rec.size() > data.size() &&
                     rec.compare(rec.size() - data.size(), data.size(), data) == 0;
    const bool file =
        rec ==
        "{\"path\":\"big.ztm\",\"status\":\"ok\",\"fmt\":3,\"cnt\":1000000,\"top\":18000001}";
    if (rec == config) {
      line = "CONFIG";
    } else if (tel || file) {
      if (!opened) t.out += "OPEN\r\n";
      opened = true;
      line = tel ? "DBG" : "CLOSE";
    } else if (rec == "{\"files\":1,\"ok\":1,\"bad\":0,\"cnt\":1000000}" && last == "CLOSE") {
      last = "TOTAL";
      continue;
    } else if (rec == "{\"opn\":0}" || rec == "{\"opn\":1}") {
      line = "Rdr.Msg: DoneModule: opn " + rec.substr(7, 1);
    } else if (rec.compare(0, 6, "{\"ms\":") == 0 && rec.back() == '}') {
      line = "Ticks: " + rec.substr(6, rec.size() - 7);
    } else if (rec == "{\"signal\":\"Signal received, terminating.\"}") {
      line = kSigLine;
    }
    last = line;
    t.out += line + (e == std::string::npos ? "" : "\r\n");
  }
  return t;
}

// A verbose (sometimes debug, sometimes JSON) run over big.ztm.
struct TBigRun {
  bool debug;
  bool json = false;
  std::vector<std::string> Args() const {
    if (json) return {"-j", "-d", "-v", "big.ztm"};
    return debug ? std::vector<std::string>{"-d", "-v", "big.ztm"}
                 : std::vector<std::string>{"-v", "big.ztm"};
  }
  std::string Judge(const TRun& r, int sent, TOutcome& outcome) const {
    if (json) {
      const TRunLines want = {{"CONFIG"}, "OPEN", "DBG", "CLOSE"};
      return ::Judge(AsLines(r, BigFileDir()), sent, want, outcome);
    }
    const TRunLines want = {Split(ConfigLines(BigFileDir(), debug, true, false, "big.ztm")),
                            "Rdr.Msg: Open: opn 1 src \"big.ztm\" fmt 3",
                            "ZtmScn: len 16 tel 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41",
                            "Rdr.Msg: Close: opn 1 cnt 1000000 top 112A881"};
    return ::Judge(r, sent, want, outcome);
  }
};

std::uint64_t seed = 88172645463325252ull;
std::uint64_t Next() {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

std::string Counts(const int (&n)[kOutcomes]) {
  std::string s;
  for (int k = 0; k < kOutcomes; ++k)
    s += std::string(k == 0 ? "" : ", ") + kOutcomeNames[k] + " " + std::to_string(n[k]);
  return s;
}

// Signals (one, or two back to back) at random moments of verbose runs:
// every run ends in one of the allowed ways, with whole lines.
//
// Natively the signals are sent while the program is stopped at its random
// moment, after everything it has written so far was read: when that
// output has no Ticks line (text) or "ms" record (JSON) yet, the program
// has not reached its final exit, so the signal must be handled -- a normal
// end would be a lost signal.  Only a signal sent after that line may go
// unanswered.  Under Wine (which cannot be stopped so) the signals are sent
// at the moment, and a normal end is accepted for any of them.
void RandomMoments(int runs, int perRun, int (&n)[kOutcomes], bool json = false) {
  int early = 0;
  for (int k = 0; k < runs; ++k) {
    const int sig = Sigs()[k % Sigs().size()];
    const int sig2 = Sigs()[(k + 1) % Sigs().size()];
    const TBigRun big{json || k % 2 == 0, json};
    // A random moment after the first output (the handler is in place by
    // then): within the run, or now and then just after its end.
    const auto delay = std::chrono::microseconds(Next() % (big.debug ? 300000 : 30000));
    bool beforeExit = false;  // signalled before the final exit was decided
    TRun r;
    if (kWin) {
      std::atomic<bool> finished{false};
      std::thread timer;
      r = RunExeWatched(big.Args(), BigFileDir(), [&](int pid, const std::string&) {
        if (!timer.joinable()) {
          timer = std::thread([&finished, pid, sig, sig2, delay, perRun] {
            std::this_thread::sleep_for(delay);
            if (!finished) kill(pid, sig);
            if (perRun == 2 && !finished) kill(pid, sig2);
          });
        }
      });
      finished = true;
      if (timer.joinable()) timer.join();
    } else {
      // A run that ended first was not signalled: a normal end.
      r = RunExePaused(big.Args(), BigFileDir(), delay, [&](int pid, const std::string& out) {
        beforeExit =
            out.find("Ticks: ") == std::string::npos && out.find("{\"ms\":") == std::string::npos;
        kill(pid, sig);
        if (perRun == 2) kill(pid, sig2);
      });
    }
    TOutcome o = kOutcomes;
    std::string verdict = big.Judge(r, perRun, o);
    if (verdict.empty() && beforeExit && o == kNormal) {
      verdict = "a signal sent before the final exit was lost";
    }
    early += beforeExit ? 1 : 0;
    ASSERT_EQ(verdict, "") << "run " << k << " signal " << sig << " debug " << big.debug << " exit "
                           << r.code << "\n"
                           << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0)
                           << "\nstandard error:\n"
                           << r.err.substr(0, 400);
    ++n[o];
  }
  std::printf("runs signalled before their final exit: %d of %d\n", early, runs);
}

TEST(SignalLoad, RandomMomentsManyRuns) {
  int n[kOutcomes] = {};
  RandomMoments(kWin ? 24 : 120, 1, n);
  std::printf("one signal at a random moment: %s\n", Counts(n).c_str());
}

// The same for JSON records (-j -d): records come whole, in the order of
// the lines they stand for, and a signal's record ends the run as its line.
TEST(SignalLoad, JsonRecordsAtRandomMoments) {
  const TBigRun big{true, true};
  TOutcome o = kOutcomes;
  EXPECT_EQ(big.Judge(RunExe(big.Args(), BigFileDir()), 0, o), "");  // the whole run, read back
  EXPECT_EQ(o, kNormal);
  int n[kOutcomes] = {};
  RandomMoments(kWin ? 8 : 40, 1, n, true);
  std::printf("JSON records, one signal at a random moment: %s\n", Counts(n).c_str());
}

// Two signals back to back: the second is never lost while the first one's
// stop runs (its line follows and the code is 9), unless the process was
// already leaving; it never shows up after the Ticks line of a 255 run.
TEST(SignalLoad, BackToBackPairs) {
  if (kWin) GTEST_SKIP() << "under Wine only SIGINT becomes a console event";
  int n[kOutcomes] = {};
  RandomMoments(50, 2, n);
  std::printf("two signals back to back: %s\n", Counts(n).c_str());
}

// The main thread blocked writing a line on a full pipe when the signal
// comes; the pipe is drained afterwards.  Before the normal end (Open and
// Close lines) the signal interrupts the run; at the Ticks line the stop
// is under way, so its line follows with 9.
struct TBlockCase {
  const char* name;
  const char* line;  // the start of the line the write blocks on
};

class BlockedWrite : public ::testing::TestWithParam<TBlockCase> {};

TEST_P(BlockedWrite, SignalNotLost) {
  if (kWin) GTEST_SKIP() << "Wine's pipes are another matter";
  const TBlockCase& c = GetParam();
  static std::string dir;
  if (dir.empty()) {
    dir = SharedTempDir();
    WriteFile(dir + "/one.ztm", Hex("07 06 00 01 00 00 00 41 42 05 00 02 00 00 00 43"));
  }
  const std::vector<std::string> args = {"-v", "one.ztm"};
  // Where the line stands in a plain run of the same command.
  const TRun plain = RunExe(args, dir);
  const std::size_t at = plain.out.find(std::string("\r\n") + c.line);
  ASSERT_NE(at, std::string::npos) << plain.out;
  const std::size_t before = at + 2;
  // One byte of room stays: the line's write blocks, every earlier one fits.
  const std::size_t prefill = 4096 - before - 1;
  int n[kOutcomes] = {};
  for (int k = 0; k < 10; ++k) {
    const int sig = Sigs()[k % Sigs().size()];
    bool blocked = false;
    TRun r = RunExeIntoFullPipe(args, dir, prefill, prefill + before, [&](int pid) {
      // Still running with the pipe full: blocked on the line, or about to.
      siginfo_t info = {};
      blocked = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill(pid, sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    });
    ASSERT_TRUE(blocked) << r.out;
    const TRunLines want = {Split(ConfigLines(dir, false, true, false, "one.ztm")),
                            "Rdr.Msg: Open: opn 1 src \"one.ztm\" fmt 7", "",
                            "Rdr.Msg: Close: opn 1 cnt 2 top 10"};
    TOutcome o = kOutcomes;
    const std::string verdict = Judge(r, 1, want, o, true);
    ASSERT_EQ(verdict, "") << "run " << k << " signal " << sig << " exit " << r.code << "\n"
                           << r.out;
    ASSERT_NE(o, kNormal) << "signal lost: " << r.out;
    ++n[o];
  }
  std::printf("blocked at the %s line: %s\n", c.name, Counts(n).c_str());
  // At the Ticks line the stop is under way and the signal already raised:
  // whoever takes it, the final exit hands it over first.  Its line waits
  // for the drain at most about a second, so under a heavy load it may end
  // without it.
  if (c.line[0] == 'T') {
    EXPECT_EQ(n[kLateNine] + n[kStalledNine], 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, BlockedWrite,
                         ::testing::Values(TBlockCase{"Open", "Rdr.Msg: Open:"},
                                           TBlockCase{"Close", "Rdr.Msg: Close:"},
                                           TBlockCase{"Ticks", "Ticks:"}),
                         [](const ::testing::TestParamInfo<TBlockCase>& i) {
                           return std::string(i.param.name);
                         });

// Standard output stalled (a pipe nobody reads): the first signal's line
// waits for it, and so does the process; a second signal ends the process
// with 9 without draining anything.
TEST(StalledOutput, SecondSignalEndsRun) {
  if (kWin) GTEST_SKIP() << "Wine's pipes are another matter";
  const std::string dir = TempDir();
  WriteFile(dir + "/one.ztm", Hex("07 06 00 01 00 00 00 41 42 05 00 02 00 00 00 43"));
  const std::vector<std::string> args = {"-v", "one.ztm"};
  const TRun plain = RunExe(args, dir);
  const std::size_t before = plain.out.find("Rdr.Msg: Open:");
  ASSERT_NE(before, std::string::npos) << plain.out;
  const std::size_t prefill = 4096 - before - 1;
  for (int k = 0; k < 4; ++k) {
    const int first = Sigs()[k % Sigs().size()];
    const int second = Sigs()[(k + 1) % Sigs().size()];
    bool waited = false, ended = false;
    TRun r = RunExeIntoFullPipe(args, dir, prefill, prefill + before, [&](int pid) {
      auto running = [pid] {
        siginfo_t info = {};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
      };
      kill(pid, first);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      waited = running();  // nothing can end it while its write blocks
      kill(pid, second);
      for (int t = 0; t < 1000 && !ended; ++t) {  // 10 s at most, nothing drained
        ended = !running();
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    EXPECT_TRUE(waited) << "ended after one signal, with its output stalled";
    EXPECT_TRUE(ended) << "still running 10 s after the second signal";
    EXPECT_EQ(r.code, 9);
    const TRunLines want = {Split(ConfigLines(dir, false, true, false, "one.ztm")),
                            "Rdr.Msg: Open: opn 1 src \"one.ztm\" fmt 7", "",
                            "Rdr.Msg: Close: opn 1 cnt 2 top 10"};
    TOutcome o = kOutcomes;
    EXPECT_EQ(Judge(r, 2, want, o, true), "") << r.out;
    EXPECT_EQ(o, kStalledNine) << r.out;
  }
}

// A reader of the output that goes away early: the program ends promptly.
TEST(SignalLoad, ClosedOutputEndsRun) {
  if (kWin) GTEST_SKIP() << "Wine's pipes are another matter";
  const std::string dir = BigFileDir();  // made here, so that it is removed here
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (chdir(dir.c_str()) != 0) _exit(201);
    execl(ZTMSCN_EXE, ZTMSCN_EXE, "-d", "big.ztm", static_cast<char*>(nullptr));
    _exit(202);
  }
  close(fds[1]);
  char buf[64];
  ASSERT_GT(read(fds[0], buf, sizeof buf), 0);  // like head -1
  close(fds[0]);
  int status = 0;
  for (int k = 0; k < 500 && waitpid(pid, &status, WNOHANG) == 0; ++k)
    usleep(10000);
  const bool ended =
      waitpid(pid, &status, WNOHANG) != 0 || WIFSIGNALED(status) || WIFEXITED(status);
  if (!ended) kill(pid, SIGKILL);
  EXPECT_TRUE(ended) << "still running 5 s after its reader went away";
}

}  // namespace

namespace {

// A directory of 600 small files, every seventh cut short: a run over it
// takes files two at a time on two processors.
std::string ManyFilesDir() {
  static std::string dir;
  if (dir.empty()) {
    dir = SharedTempDir();
    for (int k = 0; k < 600; ++k) {
      std::string b = "\x07";
      for (int t = 0; t < 40 + k % 50; ++t) {
        const std::string pay(1 + (k * 7 + t) % 60, static_cast<char>('a' + t % 26));
        const std::uint32_t field = static_cast<std::uint32_t>(pay.size()) + 4;
        b += static_cast<char>(field & 0xFF);
        b += static_cast<char>(field >> 8);
        b += std::string("\x01\x00\x00", 3) + static_cast<char>(t);
        b += pay;
      }
      if (k % 7 == 3) b.resize(b.size() - 2);
      WriteFile(dir + "/m" + std::to_string(k) + ".ztm", b);
    }
  }
  return dir;
}

// The lines of s, each with its line end, the elapsed time's masked.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  std::size_t k = 0;
  while (k < s.size()) {
    const std::size_t e = s.find('\n', k);
    if (e == std::string::npos) {
      v.push_back(s.substr(k));
      break;
    }
    v.push_back(s.substr(k, e + 1 - k));
    k = e + 1;
  }
  for (std::string& l : v) {
    if (l.rfind("Ticks: ", 0) == 0) l = "Ticks: N\r\n";
  }
  return v;
}

}  // namespace

// A signal after the k-th file's verdict, over many files: every line
// before the signal line is the uninterrupted run's, in its order and
// whole, and after it come only the chain's lines (255, or 0 when the run
// had set its code); or the run was over first and is whole (0), or the
// run proper was out and the signal line follows it, last (9).
TEST(Signals, ManyFilesInOrder) {
  const std::string dir = ManyFilesDir();
  const std::vector<std::string> args = {"-v", "-s", "*.ztm"};
  const TRun whole = RunExe(args, dir);
  ASSERT_EQ(whole.code, 0);
  const std::vector<std::string> full = Lines(whole.out);
  const std::string sigLine = "ConSigs: Signal received, terminating.\r\n";
  for (int k = 1; k <= 600; k += 47) {
    bool sent = false;
    TRun r = RunExeWatched(args, dir, [&](int pid, const std::string& out) {
      std::size_t n = 0;
      for (std::size_t at = out.find("\nZtmScn: "); at != std::string::npos;
           at = out.find("\nZtmScn: ", at + 1))
        ++n;
      if (!sent && static_cast<int>(n) >= k) {
        kill(pid, SIGINT);
        sent = true;
      }
    });
    EXPECT_EQ(r.err, "") << "after " << k;
    const std::vector<std::string> got = Lines(r.out);
    std::size_t s = 0;
    while (s < got.size() && got[s] != sigLine)
      ++s;
    if (s == got.size()) {  // the run ended before the signal
      EXPECT_EQ(r.code, 0) << "after " << k;
      EXPECT_EQ(got, full) << "after " << k;
      continue;
    }
    ASSERT_LE(s, full.size()) << "after " << k;
    for (std::size_t j = 0; j < s; ++j)
      ASSERT_EQ(got[j], full[j]) << "after " << k << ", line " << j;
    if (s + 1 == got.size() && s + 2 >= full.size()) {
      // Once the run proper was out: the chain's lines, as far as they got.
      EXPECT_EQ(r.code, 9) << "after " << k;
      continue;
    }
    EXPECT_TRUE(r.code == 255 || r.code == 0) << "after " << k << ": " << r.code;
    ASSERT_EQ(got.size(), s + 3) << "after " << k << ": " << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    EXPECT_EQ(got[s + 1].rfind("Rdr.Msg: DoneModule: opn ", 0), 0u) << got[s + 1];
    EXPECT_EQ(got[s + 2], "Ticks: N\r\n");
  }
}
