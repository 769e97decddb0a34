// Every file gets its true verdict, end to end: a file the system refuses
// is that file's fault in runs with -s or -e, an old date stops nothing
// there, a path cut at 128 characters never names another file, a name
// never breaks a line, and output that cannot be written is never a
// success.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

// The configuration display of a verbose run with the options given.
std::string Config(const std::string& dir, const std::string& in, bool sum, bool sts, bool rec) {
  std::string s = ConfigLines(dir, false, true, false, in);
  if (sum) s += Lines({"  sum 1"});
  if (sts) s += Lines({"  sts 1"});
  if (rec) s += Lines({"  rec 1"});
  return s;
}

void SetTime(const std::string& path, long sec) {
  struct timeval tv[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

// A file the system will not open, among files it will, in a -r walk:
// the file is named, faulty and counted, and the walk goes on.  Without -s
// and -e the run still stops where it always did.
TEST(PerFile, UnreadableFileInTree) {
  if (kWin) GTEST_SKIP() << "Wine runs as the user who owns its prefix: no file is refused it";
  const std::string top = TempDir();
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/data/sub").c_str(), 0755), 0);
  WriteFile(top + "/data/locked.ztm", Hex("03 0100 41"));
  WriteFile(top + "/data/sub/b.ztm", Hex("03 0100 42"));
  ASSERT_EQ(chmod((top + "/data/locked.ztm").c_str(), 0), 0);
  TExec nobody;
  nobody.unprivileged = true;
  TRun r = RunExeWith({"-v", "-r", "-s", "-e", "data/*.ztm"}, top, nobody);
  if (r.code == 201 || r.code == 202) {  // no way into the directory, or to the program
    const std::string why = "user 65534 cannot reach " +
                            std::string(r.code == 201 ? top : "the program") +
                            " (every directory above it needs o+x)";
    if (std::getenv("CI") != nullptr) FAIL() << why;
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(MaskTicks(r.out), Config(top, "data/*.ztm", true, true, true) +
                                  OpenLine(0, "data/locked.ztm", 0) +
                                  FaultLine("Open: cannot open file, error 13", "0", "0") +
                                  Lines({"ZtmScn: bad cnt 0 pos 0 top 0 src \"data/locked.ztm\""}) +
                                  OpenLine(1, "data/sub/b.ztm", 3) + CloseLine(1, 1, "4") +
                                  Lines({"ZtmScn: ok cnt 1 top 4 src \"data/sub/b.ztm\""}) +
                                  TotalLine(2, 1, 1, 1) + DoneLine(1) + kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
  r = RunExeWith({"-r", "data/*.ztm"}, top, nobody);
  EXPECT_EQ(MaskTicks(r.out),
            "FIO2.Fatal: OpenRead: CreateFile failed, error 13\r\n" + std::string(kTicks));
  EXPECT_EQ(r.code, 255);
}

// What a run over a pair of entries yields: either listing order.
void ExpectEither(const TRun& r, const std::string& ab, const std::string& ba,
                  const std::string& what) {
  const std::string out = MaskTicks(r.out);
  EXPECT_TRUE(out == ab || out == ba) << what << "\ngot:\n" << out << "\nwant:\n" << ab;
}

// Runs the program as user 65534 (when the tests run as root), or skips
// (fails in CI) when that user cannot reach the directory or the program.
bool RunAsNobody(const std::vector<std::string>& args, const std::string& top, TRun& r) {
  TExec nobody;
  nobody.unprivileged = true;
  r = RunExeWith(args, top, nobody);
  if (r.code != 201 && r.code != 202) return true;
  const std::string why = "user 65534 cannot reach " +
                          std::string(r.code == 201 ? top : "the program") +
                          " (every directory above it needs o+x)";
  if (std::getenv("CI") != nullptr) ADD_FAILURE() << why;
  return false;
}

// Gives a directory its mode back when the test ends, so that it can be
// removed.
struct TModeBack {
  std::string path;
  ~TModeBack() { chmod(path.c_str(), 0755); }
};

// A fresh directory holding `ro`, with a.ztm in it, which can be read but
// not searched (mode r--) until back gives it its mode again.
std::string ReadableNotSearchable(TModeBack& back) {
  const std::string top = TempDir();
  EXPECT_EQ(chmod(top.c_str(), 0755), 0);
  EXPECT_EQ(mkdir((top + "/ro").c_str(), 0755), 0);
  WriteFile(top + "/ro/a.ztm", Hex("03 0100 41"));
  EXPECT_EQ(chmod((top + "/ro").c_str(), 0444), 0);
  back.path = top + "/ro";
  return top;
}

// A link whose target is there but refused (its directory may not be
// searched) is a file the system refuses: faulty, error 13.  Only a link
// whose target is not there is dangling, and skipped.
TEST(PerFile, LinkToRefusedTarget) {
  if (kWin) GTEST_SKIP() << "Wine runs as the user who owns its prefix: no file is refused it";
  const std::string top = TempDir();
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/private").c_str(), 0755), 0);
  WriteFile(top + "/data/a.ztm", Hex("03 0100 41"));
  WriteFile(top + "/private/t.ztm", Hex("03 0100 41"));
  ASSERT_EQ(symlink("../private/t.ztm", (top + "/data/link.ztm").c_str()), 0);
  ASSERT_EQ(symlink("../nosuch.ztm", (top + "/data/dangling.ztm").c_str()), 0);
  ASSERT_EQ(chmod((top + "/private").c_str(), 0), 0);
  TModeBack back{top + "/private"};
  TRun r;
  if (!RunAsNobody({"-s", "-e", "data/*.ztm"}, top, r)) GTEST_SKIP();
  const std::string a = "ZtmScn: ok cnt 1 top 4 src \"data/a.ztm\"\r\n";
  const std::string link = FaultLine("Open: cannot open file, error 13", "0", "0") +
                           "ZtmScn: bad cnt 0 pos 0 top 0 src \"data/link.ztm\"\r\n";
  const std::string tail = TotalLine(2, 1, 1, 1) + kTicks;
  ExpectEither(r, a + link + tail, link + a + tail, "link to a refused target");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
}

// A root that can be read but not searched (mode r--) cannot be listed:
// its entries cannot be described.  Reported as a directory not entered,
// exit 1; never "nothing matched".
TEST(PerFile, RootReadableNotSearchable) {
  if (kWin) GTEST_SKIP() << "Wine runs as the user who owns its prefix: no file is refused it";
  TModeBack back;
  const std::string top = ReadableNotSearchable(back);
  TRun r;
  if (!RunAsNobody({"-r", "-s", "-e", "ro/*.ztm"}, top, r)) GTEST_SKIP();
  EXPECT_EQ(MaskTicks(r.out), "ZtmScn: dir not entered, cannot list \"ro\"\r\n" +
                                  std::string(kNoInput) + TotalLine(1, 0, 1, 0) + kTicks);
  EXPECT_EQ(r.code, 1);
}

// A name without wildcards is looked up by itself, not by reading its
// directory: in a directory that can be read but not searched it finds
// what the pattern finds there (nothing), in every mode.
TEST(PerFile, NameInDirectoryNotSearchableAsItsPattern) {
  if (kWin) GTEST_SKIP() << "Wine runs as the user who owns its prefix: no file is refused it";
  TModeBack back;
  const std::string top = ReadableNotSearchable(back);
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"-s", "-e"}, {"-v"}}) {
    std::vector<std::string> name = mode, pattern = mode;
    name.push_back("ro/a.ztm");
    pattern.push_back("ro/*.ztm");
    TRun byName, byPattern;
    if (!RunAsNobody(name, top, byName) || !RunAsNobody(pattern, top, byPattern)) GTEST_SKIP();
    const std::string what = ::testing::PrintToString(mode);
    std::string n = MaskTicks(byName.out), p = MaskTicks(byPattern.out);
    // -v: the run's input is named among its settings
    for (std::size_t at; (at = n.find("ro/a.ztm")) != std::string::npos;)
      n.replace(at, 8, "ro/*.ztm");
    EXPECT_EQ(n, p) << what;
    EXPECT_EQ(byName.code, byPattern.code) << what;
    EXPECT_EQ(n.find("ok cnt"), std::string::npos) << what;
  }
}

// Last-write dates a DOS date cannot hold (before 1980, after 2107) play no
// part in a check with -s or -e, in the directory scan as at the open.
TEST(PerFile, DatesOutsideDosRangeStopNothing) {
  const std::string dir = TempDir();
  const long dates[] = {0, 297000000, 4449513600};  // 1970, 1979, 2111
  for (int k = 0; k < 3; ++k) {
    const std::string name = "d" + std::to_string(k) + ".ztm";
    WriteFile(dir + "/" + name, Hex("03 0100 41"));
    SetTime(dir + "/" + name, dates[k]);
    TRun r = RunExe({"-e", "-s", name}, dir);
    EXPECT_EQ(MaskTicks(r.out), Lines({"ZtmScn: ok cnt 1 top 4 src \"" + name + "\"",
                                       "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) +
                                    kTicks)
        << name;
    EXPECT_EQ(r.code, 0) << name;
    r = RunExe({"-e", name}, dir);
    EXPECT_EQ(MaskTicks(r.out), kTicks) << name;
    EXPECT_EQ(r.code, 0) << name;
  }
}

struct TMode {
  const char* name;
  bool v, s, e, r;
  std::vector<std::string> Args(const std::string& pat) const {
    std::vector<std::string> a;
    if (v) a.push_back("-v");
    if (s) a.push_back("-s");
    if (e) a.push_back("-e");
    if (r) a.push_back("-r");
    a.push_back(pat);
    return a;
  }
};

class CutPath : public ::testing::TestWithParam<TMode> {
 protected:
  // `whole`: a name of exactly 127 characters, which reaches the system;
  // `twin`: the same and ".1", which would be cut back to `whole`.
  std::string dir = TempDir();
  std::string whole = std::string(123, 'w') + ".ztm";
  std::string twin = whole + ".1";
};

// An intact file whose name is 127 characters and a faulty twin whose cut
// name is the intact one's: the twin is a file that does not exist, never
// the intact file read twice.
TEST_P(CutPath, FileBesideFile) {
  const TMode& m = GetParam();
  WriteFile(dir + "/" + whole, Hex("03 0100 41"));
  WriteFile(dir + "/" + twin, Hex("03 0000"));
  TRun r = RunExe(m.Args("*"), dir);
  auto wholeLines = [&](int opn) {
    std::string s;
    if (m.v) {
      s += Cut("Rdr.Msg: Open: opn " + std::to_string(opn) + " src \"" + whole + "\" fmt 3") +
           Lines({"Rdr.Msg: Close: opn " + std::to_string(opn) + " cnt 1 top 4"});
    }
    if (m.s) s += Cut("ZtmScn: ok cnt 1 top 4 src \"" + whole + "\"");
    return s;
  };
  auto twinLines = [&](int opn) {
    std::string s;
    if (m.v) s += Cut("Rdr.Msg: Open: opn " + std::to_string(opn) + " src \"" + twin);
    s += FaultLine("Open: files does not exist", "0", "0");
    if (m.s) s += Cut("ZtmScn: bad cnt 0 pos 0 top 0 src \"" + twin);
    return s;
  };
  const std::string head = m.v ? Config(dir, "*", m.s, m.e, m.r) : "";
  std::string tail = m.s ? TotalLine(2, 1, 1, 1) : "";
  if (m.v) tail += DoneLine(1);
  tail += kTicks;
  ExpectEither(r, head + wholeLines(1) + twinLines(1) + tail,
               head + twinLines(0) + wholeLines(1) + tail, m.name);
  EXPECT_EQ(r.code, m.e ? 1 : 0);
}

// The twin's cut name names a directory: still a file that does not exist,
// never a stop.  With -r the directory is not entered (too long a path).
TEST_P(CutPath, FileBesideDirectory) {
  const TMode& m = GetParam();
  ASSERT_EQ(mkdir((dir + "/" + whole).c_str(), 0755), 0);
  WriteFile(dir + "/" + twin, Hex("03 0000"));
  TRun r = RunExe(m.Args("*"), dir);
  std::string want = m.v ? Config(dir, "*", m.s, m.e, m.r) : "";
  if (m.v) want += Cut("Rdr.Msg: Open: opn 0 src \"" + twin);
  want += FaultLine("Open: files does not exist", "0", "0");
  if (m.s) want += Cut("ZtmScn: bad cnt 0 pos 0 top 0 src \"" + twin);
  if (m.r) want += Cut("ZtmScn: dir not entered, path too long \"" + P(whole) + "\"");
  if (m.s)
    want +=
        Lines({std::string("ZtmScn: files ") + (m.r ? "2 ok 0 bad 2" : "1 ok 0 bad 1") + " cnt 0"});
  if (m.v) want += DoneLine(0);
  EXPECT_EQ(MaskTicks(r.out), want + kTicks);
  EXPECT_EQ(r.code, m.e ? 1 : 0);
}

// A pattern of 128 characters was cut: it matches nothing, not the file
// its first 127 characters name.
TEST_P(CutPath, PatternOf128Characters) {
  const TMode& m = GetParam();
  WriteFile(dir + "/" + whole, Hex("03 0100 41"));
  const std::string pat = whole + "*";
  TRun r = RunExe(m.Args(pat), dir);
  std::string want = m.v ? Config(dir, pat, m.s, m.e, m.r) : "";
  want += std::string(kNoInput);
  if (m.s) want += TotalLine(0, 0, 0, 0);
  if (m.v) want += DoneLine(0);
  EXPECT_EQ(MaskTicks(r.out), want + kTicks);
  EXPECT_EQ(r.code, m.e ? 2 : 0);
}

// The 128-character rule is the plain run's (no option of ours).
INSTANTIATE_TEST_SUITE_P(Modes, CutPath,
                         ::testing::Values(TMode{"Plain", false, false, false, false},
                                           TMode{"Verbose", true, false, false, false}),
                         [](const ::testing::TestParamInfo<TMode>& i) {
                           return std::string(i.param.name);
                         });

// With an option of ours the same names are what they are: paths as long
// as the system allows, each line showing its path whole.
class LongPath : public ::testing::TestWithParam<TMode> {
 protected:
  std::string dir = TempDir();
  std::string whole = std::string(123, 'w') + ".ztm";
  std::string twin = whole + ".1";
  std::string Lines(const std::string& name, bool intact, int opn) const {
    const TMode& m = GetParam();
    std::string s;
    if (m.v) s += "Rdr.Msg: Open: opn " + std::to_string(opn) + " src \"" + name + "\" fmt 3\r\n";
    if (!intact) s += FaultLine("Read: tel len is zero", "1", "3");
    if (m.v) {
      s += "Rdr.Msg: Close: opn " + std::to_string(opn) + " cnt " +
           (intact ? "1 top 4" : "0 top 3") + "\r\n";
    }
    if (m.s) {
      s += (intact ? "ZtmScn: ok cnt 1 top 4" : "ZtmScn: bad cnt 0 pos 1 top 3") +
           std::string(" src \"") + name + "\"\r\n";
    }
    return s;
  }
};

// A name of 127 characters and one of 129 beside it: each its own file,
// each line whole; so with a pattern of 128 characters.
TEST_P(LongPath, FilesBesideEachOther) {
  const TMode& m = GetParam();
  WriteFile(dir + "/" + whole, Hex("03 0100 41"));
  WriteFile(dir + "/" + twin, Hex("03 0000"));
  for (const std::string& pat : {std::string("*"), whole + "*"}) {
    TRun r = RunExe(m.Args(pat), dir);
    std::string head = m.v ? Config(dir, pat, m.s, m.e, m.r) : "";
    if (head.size() > 0 && pat.size() > 100) {  // the display shows the pattern whole
      head.replace(head.find(Cut("  in  '" + pat + "'")), 130, "  in  '" + pat + "'\r\n");
    }
    std::string tail = m.s ? TotalLine(2, 1, 1, 1) : "";
    if (m.v) tail += DoneLine(2);
    tail += kTicks;
    ExpectEither(r, head + Lines(whole, true, 1) + Lines(twin, false, 2) + tail,
                 head + Lines(twin, false, 1) + Lines(whole, true, 2) + tail, m.name);
    EXPECT_EQ(r.code, m.e ? 1 : 0);
  }
}

// A directory of 127 characters beside a file of 129: the file is read,
// the directory is no file (and with -r it is entered: nothing in it).
TEST_P(LongPath, FileBesideDirectory) {
  const TMode& m = GetParam();
  ASSERT_EQ(mkdir((dir + "/" + whole).c_str(), 0755), 0);
  WriteFile(dir + "/" + twin, Hex("03 0000"));
  TRun r = RunExe(m.Args("*"), dir);
  std::string want = m.v ? Config(dir, "*", m.s, m.e, m.r) : "";
  want += Lines(twin, false, 1);
  if (m.s) want += TotalLine(1, 0, 1, 0);
  if (m.v) want += DoneLine(1);
  EXPECT_EQ(MaskTicks(r.out), want + kTicks);
  EXPECT_EQ(r.code, m.e ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, LongPath,
                         ::testing::Values(TMode{"Summary", false, true, false, false},
                                           TMode{"Status", false, true, true, false},
                                           TMode{"Recursive", false, false, true, true},
                                           TMode{"RecursiveAll", true, true, true, true}),
                         [](const ::testing::TestParamInfo<TMode>& i) {
                           return std::string(i.param.name);
                         });

#ifndef ZTMSCN_WINE  // Windows names cannot hold control characters

// Control bytes in a name come out as '?' in every line that shows a name:
// a name cannot end a line early or forge one.
struct TNameCase {
  const char* label;
  std::string name;
  std::string shown;
};

class ControlName : public ::testing::TestWithParam<TNameCase> {};

TEST_P(ControlName, EveryLineKind) {
  const TNameCase& c = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/" + c.name, Hex("03 0000"));
  // A second name that matches nothing, for the no-match line.
  TRun r = RunExe({"-v", "-s", "-m", c.name, c.name + "-none"}, dir);
  const std::string src = " src \"" + c.shown + "\"";
  std::string config = Config(dir, "", true, false, false);
  const std::string inLine = "  in  ''\r\n";
  config.replace(config.find(inLine), inLine.size(), Cut("  in  '" + c.shown + "'"));
  EXPECT_EQ(MaskTicks(r.out),
            config +
                Lines({"  mul 1", "Rdr.Msg: Open: opn 1" + src + " fmt 3",
                       "Rdr.Err: Read: tel len is zero, pos 1 top 3",
                       "Rdr.Msg: Close: opn 1 cnt 0 top 3", "ZtmScn: bad cnt 0 pos 1 top 3" + src,
                       "ZtmScn: no match \"" + c.shown + "-none\""}) +
                TotalLine(2, 0, 2, 0) + DoneLine(1) + kTicks)
      << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ControlName,
    ::testing::Values(TNameCase{"Forged", "evil\"\r\nZtmScn: ok cnt 7 top 9 src \"evil.ztm",
                                "evil\"??ZtmScn: ok cnt 7 top 9 src \"evil.ztm"},
                      TNameCase{"LineFeed", "a\nb.ztm", "a?b.ztm"},
                      TNameCase{"Return", "a\rb.ztm", "a?b.ztm"},
                      TNameCase{"Tab", "a\tb.ztm", "a?b.ztm"},
                      TNameCase{"Bell", "\x07.ztm", "?.ztm"},
                      TNameCase{"Escape", "\x1b[31m.ztm", "?[31m.ztm"},
                      TNameCase{"Delete", "a\x7f.ztm", "a?.ztm"},
                      TNameCase{"HighBytesKept", "\xC3\xA9\xFF.ztm", "\xC3\xA9\xFF.ztm"}),
    [](const ::testing::TestParamInfo<TNameCase>& i) { return std::string(i.param.label); });

#endif

// A directory with a file of many debug lines, and the samples' intact one.
std::string OutputDir() {
  static std::string dir;
  if (dir.empty()) {
    dir = SharedTempDir();
    std::string bytes = "\x03";
    for (int k = 0; k < 200000; ++k)
      bytes += Hex("0400 41424344");
    WriteFile(dir + "/big.ztm", bytes);
  }
  return dir;
}

#ifndef ZTMSCN_WINE  // Wine's standard handles are made by its loader

// Standard output that cannot take the report ends the run with 255 and
// says why on standard error, in every mode.
TEST(PerFileOutput, DeviceFullOrClosed) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-d", "big.ztm"}, {"-v", "big.ztm"}, {"-s", "-e", "big.ztm"}, {"big.ztm"}}) {
    TExec full;
    full.out = TExec::kDevFull;
    TRun r = RunExeWith(args, OutputDir(), full);
    EXPECT_EQ(r.err, "ZtmScn: cannot write standard output, error 28\r\n") << args[0];
    EXPECT_EQ(r.code, 255) << args[0];
    TExec closed;
    closed.out = TExec::kClosed;
    r = RunExeWith(args, OutputDir(), closed);
    EXPECT_EQ(r.err, "ZtmScn: cannot write standard output, error 9\r\n") << args[0];
    EXPECT_EQ(r.code, 255) << args[0];
  }
}

// Standard output that another process made non-blocking (a parent that
// shares the pipe, as Node does with its children's): the program waits
// for the slow reader instead of failing, and every line arrives.
TEST(PerFileOutput, NonBlockingPipeTakesEveryLine) {
  const std::vector<std::string> args = {"-d", "-s", "-e", "big.ztm"};
  const TRun plain = RunExe(args, OutputDir());
  TExec slow;
  slow.nonBlockingOut = true;
  slow.readerDelayMs = 200;
  const TRun r = RunExeWith(args, OutputDir(), slow);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(MaskTicks(r.out).size(), MaskTicks(plain.out).size());
  EXPECT_TRUE(MaskTicks(r.out) == MaskTicks(plain.out));
}

// A reader that goes away: with SIGPIPE at its default the signal ends the
// program (141 in a shell); with it ignored the program ends with 255 and
// nothing more.
TEST(PerFileOutput, ReaderGoneEarly) {
  TRun r = RunExeClosingOutput({"-d", "big.ztm"}, OutputDir(), 100, true);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, 20), "ZtmScn: len 4 tel 41");
  r = RunExeClosingOutput({"-d", "big.ztm"}, OutputDir(), 100, false);
  EXPECT_EQ(r.sig, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

#else

// Under Wine a pipe whose reader has gone ends the run with 255, silently.
TEST(PerFileOutput, ReaderGoneEarly) {
  TRun r = RunExeClosingOutput({"-d", "big.ztm"}, OutputDir(), 100, false);
  EXPECT_EQ(r.code, 255) << r.err;
  EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.substr(0, 20), "ZtmScn: len 4 tel 41");
}

#endif

}  // namespace
