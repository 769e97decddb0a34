// --exclude=PATTERN end to end: files whose own name matches are passed by
// wherever names come from (a pattern, a walk, -m, -l), directories never,
// the system's way of comparing names; patterns that can match no name are
// refused.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

std::string Ok(const std::string& path, int cnt, const char* top) {
  return "ZtmScn: ok cnt " + std::to_string(cnt) + " top " + top + " src \"" + P(path) + "\"";
}

// An archive with yesterday's repaired copies beside their inputs, and a
// directory named like one, which is still walked.
class Exclude : public ::testing::Test {
 protected:
  std::string top = TempDir();

  void SetUp() override {
    // Listing order is the system's: each directory holds one file that
    // is checked, and one subdirectory.
    for (const char* d : {"/a", "/a/s.fix.d"})
      ASSERT_EQ(mkdir((top + d).c_str(), 0755), 0);
    WriteFile(top + "/a/day.ztm", Hex("03 0100 41 0000"));
    WriteFile(top + "/a/day.fix.ztm", Hex("03 0100 41"));
    WriteFile(top + "/a/s.fix.d/b.ztm", Hex("03 0200 4142"));
    WriteFile(top + "/a/s.fix.d/b.fix.ztm", Hex("03 0200 4142"));
  }
};

struct TExcludeCase {
  const char* label;
  std::vector<std::string> args;  // run in top
  std::vector<std::string> lines;
  int code;
};

const std::string kDayBad[] = {"Rdr.Err: Read: tel len is zero, pos 4 top 6",
                               "ZtmScn: bad cnt 1 pos 4 top 6 src \"" + P("a/day.ztm") + "\""};

class ExcludeTable : public Exclude, public ::testing::WithParamInterface<TExcludeCase> {};

TEST_P(ExcludeTable, PassedByAndNotCounted) {
  const TExcludeCase& c = GetParam();
  if (c.label == std::string("ListAndNames")) {
    WriteFile(top + "/list", P("a/day.fix.ztm") + "\n" + P("a/s.fix.d/b.ztm") + "\n");
  }
  TRun r = RunExe(c.args, top);
  std::string want;
  for (const std::string& l : c.lines)
    want += l + "\r\n";
  EXPECT_EQ(MaskTicks(r.out), want) << c.label;
  EXPECT_EQ(r.err, "") << c.label;
  EXPECT_EQ(r.code, c.code) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcludeTable,
    ::testing::Values(
        // A walk: the copies' names are passed by, the directory named like
        // one is walked all the same.
        TExcludeCase{"Walk",
                     {"-r", "-s", "-e", "--exclude=*.fix.*", P("a/*.ztm")},
                     {kDayBad[0], kDayBad[1], Ok("a/s.fix.d/b.ztm", 1, "5"),
                      "ZtmScn: files 2 ok 1 bad 1 cnt 2", "Ticks: N"},
                     1},
        // Repeatable, and in any place among the options.
        TExcludeCase{"Repeated",
                     {"-r", "-s", P("a/*.ztm"), "--exclude=*.fix.*", "--exclude=day*"},
                     {Ok("a/s.fix.d/b.ztm", 1, "5"), "ZtmScn: files 1 ok 1 bad 0 cnt 1", "Ticks: N"},
                     0},
        // Names typed or listed are passed by as those a pattern finds.
        TExcludeCase{"ListAndNames",
                     {"-s", "-l", "--exclude=*.fix.ztm", "list"},
                     {Ok("a/s.fix.d/b.ztm", 1, "5"), "ZtmScn: files 1 ok 1 bad 0 cnt 1", "Ticks: N"},
                     0},
        TExcludeCase{"Arguments",
                     {"-s", "-m", "--exclude=*.fix.ztm", P("a/day.fix.ztm"), P("a/s.fix.d/b.ztm"),
                      P("a/s.fix.d/b.fix.ztm")},
                     {Ok("a/s.fix.d/b.ztm", 1, "5"), "ZtmScn: files 1 ok 1 bad 0 cnt 1", "Ticks: N"},
                     0},
        // Everything passed by: nothing matched, said as for a pattern
        // that matches nothing.
        TExcludeCase{"Everything",
                     {"-s", "-e", "--exclude=*", P("a/*.ztm")},
                     {"ZtmScn: infile does not exist", "ZtmScn: files 0 ok 0 bad 0 cnt 0", "Ticks: N"},
                     2},
        // Compared as the system compares names: without case on Windows.
        TExcludeCase{"Case",
                     {"-s", "--exclude=*.FIX.*", P("a/*.fix.ztm")},
                     kWin ? std::vector<std::string>{"ZtmScn: infile does not exist",
                                                     "ZtmScn: files 0 ok 0 bad 0 cnt 0", "Ticks: N"}
                          : std::vector<std::string>{Ok("a/day.fix.ztm", 1, "4"),
                                                     "ZtmScn: files 1 ok 1 bad 0 cnt 1", "Ticks: N"},
                     0}),
    [](const ::testing::TestParamInfo<TExcludeCase>& i) { return std::string(i.param.label); });

// A pattern that can match no file's name is a command-line error, not a
// run that silently checks everything.
TEST_F(Exclude, RefusedPatterns) {
  for (const std::string& x : {std::string("--exclude="), "--exclude=" + P("a/*.fix.*")}) {
    TRun r = RunExe({"-s", x, P("a/*.ztm")}, top);
    EXPECT_EQ(MaskTicks(r.out), kTicks) << x;
    EXPECT_EQ(r.err, "Error: Invalid pattern: '" + x + "'\r\r\nTry 'ZtmScn -h' for help.\r\n") << x;
    EXPECT_EQ(r.code, 255) << x;
  }
}

}  // namespace
