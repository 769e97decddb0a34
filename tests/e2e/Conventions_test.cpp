// What users of other checkers expect, end to end: several names (-m), a
// quiet run (-q), a directory as the name, --help, --version and "--".
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

const std::string kIntact = Hex("03 0100 41");
const std::string kFaulty = Hex("03 0000");

std::string Ok(const std::string& path) {
  return "ZtmScn: ok cnt 1 top 4 src \"" + path + "\"\r\n";
}
std::string Bad(const std::string& path) {
  return FaultLine("Read: tel len is zero", "1", "3") + "ZtmScn: bad cnt 0 pos 1 top 3 src \"" +
         path + "\"\r\n";
}

// a.ztm intact, b.ztm faulty, d/c.ztm intact and d/e/f.ztm faulty.
class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/d/e").c_str(), 0755), 0);
    WriteFile(dir + "/a.ztm", kIntact);
    WriteFile(dir + "/b.ztm", kFaulty);
    WriteFile(dir + "/d/c.ztm", kIntact);
    WriteFile(dir + "/d/e/f.ztm", kFaulty);
  }
  std::string dir = TempDir();
};

// Every name is an input, in argument order, each as infile would be (an
// unquoted glob's matches, a pattern, a walk); one that matches nothing
// says so and counts.  No outfile.
TEST_F(Conventions, ManyNames) {
  TRun r = RunExe({"-m", "-s", "-e", "b.ztm", "a.ztm", P("d/c.ztm")}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Bad("b.ztm") + Ok("a.ztm") + Ok(P("d/c.ztm")) + TotalLine(3, 2, 1, 2) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-s", "-e", "a.ztm", "nosuch.ztm", P("d/*.ztm"), "-m"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Ok("a.ztm") + "ZtmScn: no match \"nosuch.ztm\"\r\n" +
                                  Ok(P("d/c.ztm")) + TotalLine(3, 2, 1, 2) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-m", "-r", "-s", "-e", "a.ztm", P("d/*.ztm")}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Ok("a.ztm") + Ok(P("d/c.ztm")) + Bad(P("d/e/f.ztm")) + TotalLine(3, 2, 1, 2) + kTicks);
  EXPECT_EQ(r.code, 1);
  for (const char* other : {"-i", "-l"}) {
    r = RunExe({"-m", other, "a.ztm"}, dir);
    EXPECT_EQ(r.err, std::string("Error: Conflicting options: '") + (other + 1) +
                         "'\r\r\nTry 'ZtmScn -h' for help.\r\n");
    EXPECT_EQ(r.code, 255);
  }
}

// Quiet: intact files write nothing, faulty ones their fault and verdict,
// the total stays; with -j the same in records.  Without -s, -e and -j it
// changes nothing.
TEST_F(Conventions, Quiet) {
  TRun r = RunExe({"-q", "-s", "-e", "*.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Bad("b.ztm") + TotalLine(2, 1, 1, 1) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-q", "-e", "a.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), kTicks);
  EXPECT_EQ(r.code, 0);
  r = RunExe({"-q", "-j", "*.ztm"}, dir);
  const std::string end = kWin ? "\r\n" : "\n";
  std::string out = r.out.substr(0, r.out.rfind("{\"ms\""));
  EXPECT_EQ(out,
            "{\"path\":\"b.ztm\",\"status\":\"bad\",\"fmt\":3,\"cnt\":0,\"top\":3,\"fault\":{"
            "\"text\":\"Read: tel len is zero\",\"pos\":1,\"top\":3}}" +
                end + "{\"files\":2,\"ok\":1,\"bad\":1,\"cnt\":1}" + end);
  const TRun plain = RunExe({"-v", "*.ztm"}, dir);
  r = RunExe({"-v", "*.ztm", "-q"}, dir);
  std::string quiet = MaskTicks(r.out);
  quiet.erase(quiet.find("  qui 1\r\n"), 9);
  EXPECT_EQ(quiet, MaskTicks(plain.out));
}

// A directory as the name: every plain file in it, with -r the tree below
// it; a trailing separator means the same.  The plain run keeps the name.
TEST_F(Conventions, DirectoryAsName) {
  TRun r = RunExe({"-s", "d"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Ok(P("d/c.ztm")) + TotalLine(1, 1, 0, 1) + kTicks);
  const std::string tree = Ok(P("d/c.ztm")) + Bad(P("d/e/f.ztm")) + TotalLine(2, 1, 1, 1) + kTicks;
  r = RunExe({"-r", "-s", "-e", "d"}, dir);
  EXPECT_EQ(MaskTicks(r.out), tree);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-r", "-s", "-e", P("d/")}, dir);
  EXPECT_EQ(MaskTicks(r.out), tree);
  r = RunExe({"d"}, dir);
  EXPECT_EQ(MaskTicks(r.out), std::string(kNoInput) + kTicks);
}

// --help is -h; --version is exactly one line whatever else is given (no
// Ticks line, no record, no configuration); "--" makes every later
// argument a name, one that begins with "-" too.  Letters still do not
// combine.
TEST_F(Conventions, LongOptionsAndEndOfOptions) {
  TRun r = RunExe({"--help"}, dir);
  EXPECT_EQ(MaskTicks(r.out), HelpText() + kTicks);
  EXPECT_EQ(r.code, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--version", "-z"}, {"-z", "--version"},
        {"-j", "--version"}, {"-v", "-s", "--version", "a.ztm"}, {"--version", "-h"}}) {
    r = RunExe(args, dir);
    EXPECT_EQ(r.out, "ZtmScn 6 (2026-10-06)\r\n") << args[0] << " " << args.size();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
  }
  r = RunExe({"-s", "--", "--version"}, dir);  // a name after "--"
  EXPECT_EQ(MaskTicks(r.out),
            "ZtmScn: infile does not exist\r\n" + TotalLine(0, 0, 0, 0) + kTicks);
  WriteFile(dir + "/-x.ztm", kFaulty);
  r = RunExe({"-s", "-e", "--", "-x.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Bad("-x.ztm") + TotalLine(1, 0, 1, 0) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-m", "-s", "--", "-x.ztm", "-j"}, dir);  // "-j" is a name here
  EXPECT_EQ(MaskTicks(r.out),
            Bad("-x.ztm") + "ZtmScn: no match \"-j\"\r\n" + TotalLine(2, 0, 2, 0) + kTicks);
  r = RunExe({"-sv"}, dir);
  EXPECT_EQ(r.err, "Error: Invalid option: 'sv'\r\r\nTry 'ZtmScn -h' for help.\r\n");
  EXPECT_EQ(r.code, 255);
}

// An unquoted glob that hands over a name beginning with '-': with an
// option of ours the error gets a hint that names "--"; an option that
// names no file, or a run without an option of ours, gets the error alone.
TEST_F(Conventions, HintForNameThatLooksLikeAnOption) {
  WriteFile(dir + "/--help.ztm", kIntact);
  const std::string hint =
      "Error: Invalid option: '-help.ztm'\r\r\n"
      "Hint: a name that begins with '-' goes after '--': ZtmScn -m -s -- *.ztm\r\r\n"
      "Try 'ZtmScn -h' for help.\r\n";
  const std::string plain = "Error: Invalid option: '-help.ztm'\r\r\nTry 'ZtmScn -h' for help.\r\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"-m", "-s", "-e", "--help.ztm", "a.ztm"}, hint},
      {{"--help.ztm", "-s"}, hint},
      {{"-j", "--help.ztm"}, hint},
      {{"--help.ztm"}, plain},                  // the plain run: as it always was
      {{"-m", "-s", "--nosuch.ztm"}, "Error: Invalid option: '-nosuch.ztm'\r\r\nTry 'ZtmScn -h' for help.\r\n"},
  };
  for (const auto& c : kCases) {
    const TRun r = RunExe(c.args, dir);
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.code, 255);
  }
  const TRun r = RunExe({"-m", "-s", "--", "--help.ztm", "a.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Ok("--help.ztm") + Ok("a.ztm") + TotalLine(2, 2, 0, 2) + kTicks);
}

// -0: the names of a list end with a NUL byte (find -print0), so that a
// name may hold a line feed or end with a CR; without -l it is an error.
TEST_F(Conventions, ListEndedByNul) {
  const std::string odd = kWin ? "odd name.ztm" : "odd\nname.ztm";
  WriteFile(dir + "/" + odd, kIntact);
  WriteFile(dir + "/list", "a.ztm" + std::string(1, '\0') + odd + std::string(1, '\0') +
                               std::string(1, '\0') + P("d/*.ztm") + std::string(1, '\0'));
  TRun r = RunExe({"-0", "-l", "list", "-s", "-e"}, dir);
  const std::string shown = kWin ? odd : "odd?name.ztm";
  EXPECT_EQ(MaskTicks(r.out),
            Ok("a.ztm") + Ok(shown) + Ok(P("d/c.ztm")) + TotalLine(3, 3, 0, 3) + kTicks);
  EXPECT_EQ(r.code, 0);
  // Without -0 the same list is lines: its NUL bytes make one name that
  // names nothing.
  r = RunExe({"-l", "list", "-s", "-e"}, dir);
  EXPECT_NE(r.out.find("ZtmScn: no match \"a.ztm?odd"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-0", "-s", "a.ztm"}, dir);
  EXPECT_EQ(r.err, "Error: Option needs -l: '0'\r\r\nTry 'ZtmScn -h' for help.\r\n");
  EXPECT_EQ(r.code, 255);
}

}  // namespace
