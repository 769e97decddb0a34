// The verdict line per file, the total (-s) and the exit status from the
// data (-e), end to end over files made from bytes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

struct TVerdictCase {
  const char* name;
  std::string bytes;   // of x.ztm
  std::string faults;  // the fault lines of a plain run
  std::string verdict;
  int code;  // with -e
};

class VerdictTable : public ::testing::TestWithParam<TVerdictCase> {};

// One file, plain mode with -s -e: its fault lines, its verdict, the total.
TEST_P(VerdictTable, LineTotalAndExitCode) {
  const TVerdictCase& c = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/x.ztm", c.bytes);
  TRun r = RunExe({"-s", "-e", "x.ztm"}, dir);
  const bool bad = c.verdict.compare(0, 11, "ZtmScn: bad") == 0;
  const std::string cnt = c.verdict.substr(c.verdict.find(" cnt ") + 5);
  const std::string total = std::string("ZtmScn: files 1 ok ") + (bad ? "0 bad 1" : "1 bad 0") +
                            " cnt " + cnt.substr(0, cnt.find(' '));
  EXPECT_EQ(MaskTicks(r.out), c.faults + Lines({c.verdict + " src \"x.ztm\"", total}) + kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VerdictTable,
    ::testing::Values(
        TVerdictCase{"Format3", Hex("03 0100 41 0200 4243"), "", "ZtmScn: ok cnt 2 top 8", 0},
        TVerdictCase{"Format7", Hex("07 0600 2A000000 4142 0500 01000000 43"), "",
                     "ZtmScn: ok cnt 2 top 10", 0},
        TVerdictCase{"Format8", Hex("08 0300 414243"), "", "ZtmScn: ok cnt 1 top 6", 0},
        TVerdictCase{"FormatByteOnly", Hex("08"), "", "ZtmScn: ok cnt 0 top 1", 0},
        TVerdictCase{"Empty", "", FaultLine("Open: cannot read format", "0", "0"),
                     "ZtmScn: bad cnt 0 pos 0 top 0", 1},
        TVerdictCase{"CutInLength", Hex("03 0100 41 02"),
                     FaultLine("Read: cannot read tel len", "4", "4"),
                     "ZtmScn: bad cnt 1 pos 4 top 4", 1},
        TVerdictCase{"CutInReference", Hex("07 0500 01000000 41 0600 2A00"),
                     FaultLine("Read: cannot read ref", "8", "A"), "ZtmScn: bad cnt 1 pos 8 top A",
                     1},
        TVerdictCase{"CutInPayload", Hex("03 0100 41 0300 4243"),
                     FaultLine("Read: cannot read tel", "4", "6"), "ZtmScn: bad cnt 1 pos 4 top 6",
                     1},
        TVerdictCase{"ZeroLength", Hex("03 0000"), FaultLine("Read: tel len is zero", "1", "3"),
                     "ZtmScn: bad cnt 0 pos 1 top 3", 1},
        TVerdictCase{"TooLarge", Hex("07 0508 01000000"),
                     FaultLine("Read: tel len too large", "1", "7"),
                     "ZtmScn: bad cnt 0 pos 1 top 7", 1},
        // The walk goes on after the Open fault and meets a second fault:
        // the verdict points at the first, the count is the Close line's.
        TVerdictCase{"UnsupportedThenFault", Hex("05 0100 41 0000"),
                     FaultLine("Open: unsupported file format", "0", "1") +
                         FaultLine("Read: tel len is zero", "4", "6"),
                     "ZtmScn: bad cnt 1 pos 0 top 1", 1}),
    [](const ::testing::TestParamInfo<TVerdictCase>& i) { return std::string(i.param.name); });

// With -s a path is as long as the system allows: a file whose path has
// over 128 characters is read, and its verdict names it whole.  (The plain
// run's cut path: CutPath in PerFile_test.cpp.)
TEST(Verdict, LongPathIsWhole) {
  const std::string dir = TempDir();
  const std::string sub = std::string(60, 'd');
  mkdir((dir + "/" + sub).c_str(), 0755);
  WriteFile(dir + "/" + sub + "/" + std::string(80, 'f') + ".ztm", Hex("03"));
  TRun r = RunExe({"-s", "-e", P(sub + "/*.ztm")}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({"ZtmScn: ok cnt 0 top 1 src \"" + P(sub + "/" + std::string(80, 'f')) + ".ztm\"",
                   "ZtmScn: files 1 ok 1 bad 0 cnt 0"}) +
                kTicks);
  EXPECT_EQ(r.code, 0);
}

TEST(Verdict, NothingMatched) {
  const std::string dir = TempDir();
  TRun r = RunExe({"-e", "-s", "*.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), kNoInput + TotalLine(0, 0, 0, 0) + kTicks);
  EXPECT_EQ(r.code, 2);
  // Without -e the run ends as it always did.
  r = RunExe({"-s", "*.ztm"}, dir);
  EXPECT_EQ(r.code, 0);
}

// Several files, verbose: each verdict right after its Close line, in scan
// order, then the total before the closing lines.
TEST(Verdict, SeveralFilesVerbose) {
  const std::string dir = TempDir();
  WriteFile(dir + "/a.ztm", Hex("07 0600 2A000000 4142 0500 01000000 43"));
  WriteFile(dir + "/b.ztm", "");
  WriteFile(dir + "/c.ztm", Hex("03 0100 41 0100 42 0100 43"));
  TRun r = RunExe({"-v", "-s", "-e", "*.ztm"}, dir);
  const std::vector<std::string> order = ScanOrder(r.out, 5);
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted, (std::vector<std::string>{"a.ztm", "b.ztm", "c.ztm"})) << r.out;
  std::string want = ConfigLines(dir, false, true, false, "*.ztm") + Lines({"  sum 1", "  sts 1"});
  int opn = 0;
  for (const std::string& n : order) {
    const std::string src = " src \"" + n + "\"";
    if (n == "a.ztm") {
      ++opn;
      want +=
          OpenLine(opn, n, 7) + CloseLine(opn, 2, "10") + Lines({"ZtmScn: ok cnt 2 top 10" + src});
    } else if (n == "b.ztm") {
      want += OpenLine(opn, n, 0) + FaultLine("Open: cannot read format", "0", "0") +
              CloseLine(opn, 0, "0") + Lines({"ZtmScn: bad cnt 0 pos 0 top 0" + src});
    } else {
      ++opn;
      want +=
          OpenLine(opn, n, 3) + CloseLine(opn, 3, "A") + Lines({"ZtmScn: ok cnt 3 top A" + src});
    }
  }
  want += TotalLine(3, 2, 1, 5) + DoneLine(2) + kTicks;
  EXPECT_EQ(MaskTicks(r.out), want);
  EXPECT_EQ(r.code, 1);
}

// Each option alone: -e changes only the exit code, -s only adds lines.
TEST(Verdict, OptionsAlone) {
  const std::string dir = TempDir();
  WriteFile(dir + "/x.ztm", Hex("03 0000"));
  const std::string fault = FaultLine("Read: tel len is zero", "1", "3");
  TRun r = RunExe({"-e", "x.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), fault + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"x.ztm", "-s"}, dir);
  EXPECT_EQ(MaskTicks(r.out), fault +
                                  Lines({"ZtmScn: bad cnt 0 pos 1 top 3 src \"x.ztm\"",
                                         "ZtmScn: files 1 ok 0 bad 1 cnt 0"}) +
                                  kTicks);
  EXPECT_EQ(r.code, 0);
  if (kWin) {  // and the Windows spelling
    r = RunExe({"/e", "/s", "x.ztm"}, dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("ZtmScn: files 1 ok 0 bad 1 cnt 0\r\n"), std::string::npos);
  }
}

}  // namespace
