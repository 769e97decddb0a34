// Whole telegrams (-p), end to end: the lines and records of built files
// held against a walk written here from the rules of the format, the
// selections (--tel, --pos) at their edges, and the order of lines written
// in blocks against a signal and a failed write.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

constexpr std::uint64_t kAll = UINT64_MAX;

std::string Hx(std::uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "%llX", static_cast<unsigned long long>(v));
  return s;
}

std::string HexOf(const std::string& b, std::size_t from, std::size_t n) {
  std::string s;
  for (std::size_t k = from; k < from + n && k < b.size(); ++k) {
    char d[4];
    std::snprintf(d, sizeof d, "%02X", static_cast<unsigned char>(b[k]));
    s += d;
  }
  return s;
}

// Which telegrams are shown: numbers lo..hi, length fields in [from, to).
struct TSel {
  std::uint64_t lo = 1, hi = kAll, from = 0, to = kAll;
};

// What -p writes for the file b (text, or JSON records up to the
// verdict's), walked here byte by byte: each telegram of the selection,
// then at the first fault its line and the bytes from its position.
std::string Dump(const std::string& b, const TSel& s = {}, bool json = false, bool debug = false) {
  const std::string end = kWin ? "\r\n" : "\n";
  std::string out;
  bool first = true;  // the bytes go with the first fault only
  auto fault = [&](const std::string& what, std::size_t pos, std::size_t top) {
    if (!first) {
      if (!json) out += "Rdr.Err: " + what + ", pos " + Hx(pos) + " top " + Hx(top) + "\r\n";
      return;
    }
    first = false;
    if (json) {
      out += "{\"raw\":{\"pos\":" + std::to_string(pos) + ",\"data\":\"" + HexOf(b, pos, 64) +
             "\"}}" + end;
    } else {
      out += "Rdr.Err: " + what + ", pos " + Hx(pos) + " top " + Hx(top) + "\r\n";
      // Debug mode tells the fault without the bytes.
      if (!debug) out += "ZtmScn: raw pos " + Hx(pos) + " data " + HexOf(b, pos, 64) + "\r\n";
    }
  };
  if (b.empty()) {
    fault("Open: cannot read format", 0, 0);
    return out;
  }
  // A code the reader does not know is a fault, and the file is walked
  // on as one of format 3.
  const int fmt = static_cast<unsigned char>(b[0]);
  if (fmt != 3 && fmt != 7 && fmt != 8) fault("Open: unsupported file format", 0, 1);
  std::uint64_t n = 0;
  for (std::size_t at = 1; at < b.size();) {
    const std::size_t pos = at;
    if (b.size() - at == 1) return fault("Read: cannot read tel len", pos, pos), out;
    std::uint32_t len = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
    std::size_t top = at + 2;
    std::uint32_t ref = 0;
    if (fmt == 7) {
      if (len < 4) return fault("Read: tel len too small", pos, top), out;
      if (b.size() - top < 4) return fault("Read: cannot read ref", pos, top), out;
      for (int k = 3; k >= 0; --k)
        ref = ref << 8 | static_cast<unsigned char>(b[top + static_cast<std::size_t>(k)]);
      len -= 4;
      top += 4;
    }
    if (len == 0) return fault("Read: tel len is zero", pos, top), out;
    if (len > 2048) return fault("Read: tel len too large", pos, top), out;
    if (b.size() - top < len) return fault("Read: cannot read tel", pos, top), out;
    ++n;
    if (n >= s.lo && n <= s.hi && pos >= s.from && pos < s.to) {
      if (debug) {
        std::string h = HexOf(b, top, len < 16 ? len : 16);
        std::string spaced;
        for (std::size_t k = 0; k < h.size(); k += 2)
          spaced += (k == 0 ? "" : " ") + h.substr(k, 2);
        out += "ZtmScn: len " + std::to_string(len) + " tel " + spaced + "\r\n";
      } else if (json) {
        out += "{\"tel\":" + std::to_string(n) + ",\"pos\":" + std::to_string(pos) +
               ",\"len\":" + std::to_string(len) +
               (fmt == 7 ? ",\"ref\":" + std::to_string(ref) : std::string()) + ",\"data\":\"" +
               HexOf(b, top, len) + "\"}" + end;
      } else {
        out += "ZtmScn: tel " + std::to_string(n) + " pos " + Hx(pos) + " len " +
               std::to_string(len) + (fmt == 7 ? " ref " + std::to_string(ref) : std::string()) +
               " data " + HexOf(b, top, len) + "\r\n";
      }
    }
    at = top + len;
  }
  return out;
}

// A telegram of format fmt: its field, its reference (format 7), payload
// bytes that differ from telegram to telegram.
std::string Tel(int fmt, std::uint32_t len, std::uint32_t ref = 0, unsigned seed = 0) {
  const std::uint32_t field = fmt == 7 ? len + 4 : len;
  std::string t = {static_cast<char>(field & 0xFF), static_cast<char>(field >> 8)};
  if (fmt == 7) {
    for (int k = 0; k < 4; ++k)
      t += static_cast<char>(ref >> (8 * k));
  }
  for (std::uint32_t k = 0; k < len; ++k)
    t += static_cast<char>((seed * 31 + k * 7) & 0xFF);
  return t;
}

// The file: its code and telegrams of the lengths given, then tail.
std::string File(int fmt, const std::vector<std::uint32_t>& lens, const std::string& tail = "") {
  std::string b(1, static_cast<char>(fmt));
  unsigned k = 0;
  for (std::uint32_t len : lens) {
    b += Tel(fmt, len, 1000 + 3 * k, k);
    ++k;
  }
  return b + tail;
}

std::string Many(int fmt, int n, const std::string& tail = "") {
  std::vector<std::uint32_t> lens;
  for (int k = 0; k < n; ++k)
    lens.push_back(static_cast<std::uint32_t>(1 + (k * 37) % 300));
  return File(fmt, lens, tail);
}

struct TDumpCase {
  const char* name;
  std::string bytes;
};

const std::vector<TDumpCase>& Cases() {
  static const std::vector<TDumpCase> c = {
      {"Empty", ""},
      {"CodeOnly", std::string(1, '\x03')},
      {"Format3", File(3, {1, 2048, 5, 16})},
      {"Format7", File(7, {3, 1, 2048})},
      {"Format8", File(8, {200})},
      {"CutLenField", File(3, {4, 4}, std::string(1, '\x09'))},
      {"FieldTooSmall", File(7, {2}, std::string("\x03\x00\x01\x02\x03", 5))},
      {"CutRef", File(7, {2}, std::string("\x09\x00\x01\x02", 4))},
      {"ZeroLength", File(8, {7}, std::string("\x00\x00\x41\x42", 4))},
      // More than 64 bytes behind the fault: 64 are shown.
      {"TooLargeWithMoreBehind", File(3, {10}, std::string("\x01\x08", 2) + std::string(100, 'Z'))},
      // Near the end of the file: the bytes that are there.
      {"CutTelegramAtEnd", File(7, {5, 6}, Tel(7, 40, 9).substr(0, 20))},
      {"UnsupportedCode", std::string(1, '\x05') + std::string(100, 'u')},
      {"UnsupportedCodeWalkedOn", File(9, {3, 70}, std::string("\x00\x00", 2))},
      // Telegrams across the reader's blocks, then a cut one.
      {"AcrossBlocks", Many(3, 3000, Tel(3, 900).substr(0, 300))},
  };
  return c;
}

class DumpFile : public ::testing::TestWithParam<TDumpCase> {};

// The lines of -p, the records of -j -p, and -p with -s (the verdict after
// the lines) for one file.
TEST_P(DumpFile, LinesAndRecords) {
  const TDumpCase& c = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/f.ztm", c.bytes);
  TRun r = RunExe({"-p", "f.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Dump(c.bytes) + kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  r = RunExe({"-j", "-p", "f.ztm"}, dir);
  const std::size_t verdict = r.out.find("{\"path\":");
  ASSERT_NE(verdict, std::string::npos) << r.out.substr(0, 400);
  EXPECT_EQ(r.out.substr(0, verdict), Dump(c.bytes, {}, true));
  r = RunExe({"-p", "-s", "f.ztm"}, dir);
  const std::size_t line = r.out.find("ZtmScn: ok cnt ") != std::string::npos
                               ? r.out.find("ZtmScn: ok cnt ")
                               : r.out.find("ZtmScn: bad cnt ");
  ASSERT_NE(line, std::string::npos) << r.out.substr(0, 400);
  EXPECT_EQ(r.out.substr(0, line), Dump(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DumpFile, ::testing::ValuesIn(Cases()),
    [](const ::testing::TestParamInfo<TDumpCase>& i) { return std::string(i.param.name); });

// 40 telegrams of format 7, lengths 1..40, then a telegram cut short: the
// selections are held against the walk over the same file.
std::string Forty() {
  std::vector<std::uint32_t> lens;
  for (std::uint32_t k = 1; k <= 40; ++k)
    lens.push_back(k);
  return File(7, lens, Tel(7, 50, 1).substr(0, 30));
}

// Where telegram n (from 1) of Forty begins.
std::uint64_t StartOf(int n) {
  std::uint64_t at = 1;
  for (int k = 1; k < n; ++k)
    at += 6 + static_cast<std::uint64_t>(k);
  return at;
}

struct TSelCase {
  const char* name;
  std::vector<std::string> args;
  TSel sel;
  bool debug;
};

const std::vector<TSelCase>& SelCases() {
  static const std::vector<TSelCase> c = {
      {"First", {"--tel=1"}, {1, 1, 0, kAll}, false},
      {"Last", {"--tel=40"}, {40, 40, 0, kAll}, false},
      {"Range", {"--tel=3-5"}, {3, 5, 0, kAll}, false},
      {"OpenEndWithFault", {"--tel=38-"}, {38, kAll, 0, kAll}, false},
      {"PastTheEnd", {"--tel=41-"}, {41, kAll, 0, kAll}, false},
      {"FarPastTheEnd", {"--tel=18446744073709551615"}, {kAll, kAll, 0, kAll}, false},
      {"EmptyPositions", {"--pos=" + Hx(StartOf(5)) + "-" + Hx(StartOf(5))},
       {1, kAll, StartOf(5), StartOf(5)}, false},
      // A position inside telegram 3 leaves it out; one inside 6 takes it in.
      {"PositionsInsideTelegrams", {"--pos=" + Hx(StartOf(3) + 1) + "-" + Hx(StartOf(6) + 1)},
       {1, kAll, StartOf(3) + 1, StartOf(6) + 1}, false},
      {"PositionsLowerCase", {"--pos=" + Hx(StartOf(10)) + "-"}, {1, kAll, StartOf(10), kAll},
       false},
      {"BothNarrow", {"--tel=2-10", "--pos=" + Hx(StartOf(5)) + "-"}, {2, 10, StartOf(5), kAll},
       false},
      {"LastOneGiven", {"--tel=1", "--tel=7-8"}, {7, 8, 0, kAll}, false},
      // One position alone: the telegram whose length field begins there.
      {"OnePosition", {"--pos=" + Hx(StartOf(5))}, {1, kAll, StartOf(5), StartOf(5) + 1}, false},
      {"OnePositionInside", {"--pos=" + Hx(StartOf(5) + 1)}, {1, kAll, StartOf(5) + 1, StartOf(5) + 2},
       false},
      {"HexPrefix", {"--pos=0x" + Hx(StartOf(3)) + "-0X" + Hx(StartOf(6))}, {1, kAll, StartOf(3), StartOf(6)},
       false},
      {"DebugLines", {"-d", "--tel=2-3"}, {2, 3, 0, kAll}, true},
  };
  return c;
}

class DumpSelection : public ::testing::TestWithParam<TSelCase> {};

TEST_P(DumpSelection, OnlyTheTelegramsChosen) {
  const TSelCase& c = GetParam();
  const std::string dir = TempDir();
  const std::string bytes = Forty();
  WriteFile(dir + "/f.ztm", bytes);
  std::vector<std::string> args = c.args;
  if (!c.debug) args.insert(args.begin(), "-p");
  for (std::string& a : args) {
    // Hex positions in either case.
    if (std::string(c.name) == "PositionsLowerCase" && a.rfind("--pos=", 0) == 0) {
      for (char& ch : a)
        ch = static_cast<char>(ch >= 'A' && ch <= 'F' ? ch - 'A' + 'a' : ch);
    }
  }
  args.push_back("f.ztm");
  const TRun r = RunExe(args, dir);
  // The fault at the end of the file is told whatever was selected.
  EXPECT_EQ(MaskTicks(r.out), Dump(bytes, c.sel, false, c.debug) + kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, DumpSelection, ::testing::ValuesIn(SelCases()),
    [](const ::testing::TestParamInfo<TSelCase>& i) { return std::string(i.param.name); });

// A file of several MiB, walked through views and blocks up to the
// selection: the telegrams chosen deep inside it, and the count after it.
TEST(DumpSelectionDeep, ThroughViewsAndBlocks) {
  const std::string dir = SharedTempDir();
  std::string bytes = Many(3, 60000);
  bytes += Many(3, 2).substr(1) + std::string(1, '\x07');  // ends cut in a field
  WriteFile(dir + "/deep.ztm", bytes);
  for (const TSel& s : {TSel{59000, 59003, 0, kAll}, TSel{1, kAll, 6000000, 6000400},
                        TSel{60001, kAll, 0, kAll}}) {
    std::vector<std::string> args = {"-p", "-s"};
    args.push_back(s.hi == kAll ? "--tel=" + std::to_string(s.lo) + "-"
                                : "--tel=" + std::to_string(s.lo) + "-" + std::to_string(s.hi));
    args.push_back("--pos=" + Hx(s.from) + (s.to == kAll ? "-" : "-" + Hx(s.to)));
    args.push_back("deep.ztm");
    const TRun r = RunExe(args, dir);
    const std::string want = Dump(bytes, s);
    const std::size_t verdict = r.out.find("ZtmScn: bad cnt 60002 ");
    ASSERT_NE(verdict, std::string::npos) << r.out.substr(0, 400);
    EXPECT_EQ(r.out.substr(0, verdict), want) << s.lo << " " << s.from;
  }
}

// Selections that are no selection, and one without -p or -d: errors of
// the command line.
TEST(DumpSelectionErrors, Refused) {
  const std::string dir = TempDir();
  for (const char* a : {"--tel=0", "--tel=", "--tel=x", "--tel=5-3", "--tel=1-2-3", "--tel=-4",
                        "--tel=18446744073709551616", "--pos=", "--pos=0x", "--pos=G-", "--pos=9-8",
                        "--pos=10000000000000000-", "--pos=0x0x5"}) {
    const TRun r = RunExe({"-p", a, "f.ztm"}, dir);
    EXPECT_EQ(r.err, std::string("Error: Invalid selection: '") + a +
                         "'\r\r\nTry 'ZtmScn -h' for help.\r\n");
    EXPECT_EQ(r.code, 255) << a;
  }
  TRun r = RunExe({"-s", "--tel=3", "f.ztm"}, dir);
  EXPECT_EQ(r.err, "Error: Option needs -p or -d: '--tel=3'\r\r\nTry 'ZtmScn -h' for help.\r\n");
  EXPECT_EQ(r.code, 255);
  // An option longer than the program holds is refused, never cut to
  // another number (here telegram 1).
  for (const std::string& a : {"--tel=" + std::string(4089, '0') + "123", "--pos=" + std::string(5000, '0')}) {
    r = RunExe({"-p", a, "f.ztm"}, dir);
    if (kWin) {  // a command line of Windows never holds more than the program takes whole
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.code, 0);
      continue;
    }
    EXPECT_EQ(r.err, "Error: Argument too long: '" + a.substr(0, 64) + "'\r\r\nTry 'ZtmScn -h' for help.\r\n")
        << a.size();
    EXPECT_EQ(r.code, 255);
  }
}

// A directory with big.ztm: 300,000 telegrams of 16 bytes, -p lines enough
// to fill many blocks.
std::string BigDir() {
  static std::string dir;
  if (dir.empty()) {
    std::string bytes = "\x03";
    for (int k = 0; k < 300000; ++k)
      bytes += std::string("\x10\x00", 2) + std::string(16, 'A');
    dir = SharedTempDir();
    WriteFile(dir + "/big.ztm", bytes);
  }
  return dir;
}

// Blocked lines and a signal: everything written before the signal's line
// is there, whole and in order, and the signal's line ends the run.
TEST(DumpBlocked, SignalAfterWholeLines) {
  bool sent = false;
  TRun r = RunExeWatched({"-p", "-s", "big.ztm"}, BigDir(), [&](int pid, const std::string& out) {
    if (!sent && out.find("ZtmScn: tel") != std::string::npos) {
      kill(pid, SIGINT);
      sent = true;
    }
  });
  ASSERT_TRUE(sent);
  const std::string out = MaskTicks(r.out);
  // Taken, the signal's line ends the run; a run whose end was already
  // decided ends as it would have.
  const std::string tail = r.code == 0 ? "ZtmScn: ok cnt 300000 top 5265C1 src \"big.ztm\"\r\n" +
                                             TotalLine(1, 1, 0, 300000) + kTicks
                                       : "ConSigs: Signal received, terminating.\r\nTicks: N\r\n";
  if (r.code != 0) {
    EXPECT_EQ(r.code, 255);
  }
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(r.err, "");
  std::istringstream in(out);
  std::string line;
  std::uint64_t n = 0;
  std::string data = " len 16 data ";
  for (int k = 0; k < 16; ++k)
    data += "41";
  data += "\r";
  while (std::getline(in, line) && line.rfind("ZtmScn: tel ", 0) == 0) {
    ++n;
    ASSERT_EQ(line, "ZtmScn: tel " + std::to_string(n) + " pos " + Hx(1 + 18 * (n - 1)) + data);
  }
  EXPECT_GT(n, 0u);
  if (r.code == 0) {
    EXPECT_EQ(n, 300000u);
  }
}

// A write that fails: the run ends with 255 and the reason on standard
// error, nothing after it.
TEST(DumpBlocked, WriteFailure) {
  for (const TExec::TOut how : {TExec::kDevFull, TExec::kClosed}) {
    TExec e;
    e.out = how;
    const TRun r = RunExeWith({"-p", "-s", "big.ztm"}, BigDir(), e);
    // The system's numbers: a full device, a closed stream.
    const char* num = how == TExec::kDevFull ? (kWin ? "112" : "28") : (kWin ? "6" : "9");
    EXPECT_EQ(r.err, std::string("ZtmScn: cannot write standard output, error ") + num + "\r\n");
    EXPECT_EQ(r.code, 255);
  }
}

}  // namespace
