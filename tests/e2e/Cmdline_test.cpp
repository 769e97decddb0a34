// The command line end to end: help, errors, the configuration display and
// their exit codes, in a directory with no data file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

// The help text that every help case expects, built once and shared by all of them.
const std::string kHelp = HelpText();

// The message, then "\r\r\n" and the hint line; for example ErrLine("Error: Invalid option: 'z'")
// ends in "Try 'ZtmScn -h' for help.\r\n". MessageCutAt128 does not use it, because its cut
// message carries no hint.
std::string ErrLine(const std::string& msg) {
  return msg + "\r\r\nTry 'ZtmScn -h' for help.\r\n";
}

// One row of the table, run as its own test under the name in `name`, so names must be unique
// within an instantiation.
struct TCmdCase {
  const char* name;
  std::vector<std::string> args;
  // Given the working directory: expected standard output (Ticks masked).
  std::string (*out)(const std::string& dir);
  // Standard error exactly as written, with no masking.
  std::string err;
  // The exit code the run must end with.
  int code;
};

// Both instantiations below, Cases and Platform, feed this one fixture.
class CmdTable : public ::testing::TestWithParam<TCmdCase> {};

// Each case runs the real executable in its own directory, which holds no data file, and checks
// all three outputs together.
TEST_P(CmdTable, ExactOutput) {
  const TCmdCase& c = GetParam();
  // The expected output is built from this directory, because the verbose display shows the
  // working directory.
  const std::string dir = TempDir();
  TRun r = RunExe(c.args, dir);
  EXPECT_EQ(MaskTicks(r.out), c.out(dir));
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.code, c.code);
}

// Help goes to standard output and is followed by the ticks line.
std::string HelpOut(const std::string&) {
  return kHelp + kTicks;
}
// For error cases standard output holds only the ticks line, since the message goes to standard
// error.
std::string TicksOnly(const std::string&) {
  return kTicks;
}
// With no name given and nothing found, the run prints the no-input message and still exits 0.
std::string NoFile(const std::string&) {
  return std::string(kNoInput) + kTicks;
}

// A 300-character name for LongNameCut; whatever cut the display makes is left to ConfigLines to
// match.
const std::string k300(300, 'n');
// As "-" + kLong this gives a message longer than 128 characters; the expected text is cut at 128
// and ends in "\r\n", with no hint.
const std::string kLong(200, 'o');

// Test names come from each case's `name` field.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmdTable,
    ::testing::Values(
        TCmdCase{"NoArguments", {}, NoFile, "", 0},
        TCmdCase{"Verbose",
                 {"-v"},
                 [](const std::string& d) {
                   // With -v the display comes first, then the no-input message and DoneLine(0);
                   // the exit code stays 0.
                   return ConfigLines(d, false, true, false) + std::string(kNoInput) + DoneLine(0) +
                          kTicks;
                 },
                 "",
                 0},
        TCmdCase{"HelpH", {"-h"}, HelpOut, "", 0}, TCmdCase{"HelpQuestion", {"-?"}, HelpOut, "", 0},
        TCmdCase{"HelpAfterNamesAndOptions", {"-v", "a", "b", "-d", "-h"}, HelpOut, "", 0},
        TCmdCase{"HelpStopsParsing", {"-h", "-z"}, HelpOut, "", 0},
        TCmdCase{"UpperCase", {"-H"}, TicksOnly, ErrLine("Error: Invalid option: 'H'"), 255},
        TCmdCase{"Combined", {"-dv"}, TicksOnly, ErrLine("Error: Invalid option: 'dv'"), 255},
        TCmdCase{"DoubleDash", {"--v"}, TicksOnly, ErrLine("Error: Invalid option: '-v'"), 255},
        TCmdCase{"Word", {"-help"}, TicksOnly, ErrLine("Error: Invalid option: 'help'"), 255},
        TCmdCase{"InvalidBeforeHelp",
                 {"-z", "-h"},
                 TicksOnly,
                 ErrLine("Error: Invalid option: 'z'"),
                 255},
        TCmdCase{"InvalidAfterVerbose",
                 {"-v", "-z"},
                 [](const std::string&) { return std::string(kTicks); },
                 ErrLine("Error: Invalid option: 'z'"),
                 255},
        TCmdCase{"LoneDashIsAName",
                 {"-v", "-"},
                 [](const std::string& d) {
                   // A lone "-" is not an option: it is shown as the input name.
                   return ConfigLines(d, false, true, false, "-") + std::string(kNoInput) +
                          DoneLine(0) + kTicks;
                 },
                 "",
                 0},
        TCmdCase{"ThreeNames",
                 {"a", "b", "c", "-h"},
                 TicksOnly,
                 ErrLine("Error: Unexpected argument: 'c'"),
                 255},
        TCmdCase{"TwoNamesThenVerbose",
                 {"a", "b", "-v"},
                 [](const std::string& d) {
                   // Options may follow the names; "c" in ThreeNames fails because only two names
                   // are taken.
                   return ConfigLines(d, false, true, false, "a", "b") + std::string(kNoInput) +
                          DoneLine(0) + kTicks;
                 },
                 "",
                 0},
        TCmdCase{"OptionsBetweenNames",
                 {"-v", "in", "-d", "out", "-b", "-d"},
                 [](const std::string& d) {
                   // Options and names mix in any order, and a repeated -d is accepted rather than
                   // refused.
                   return ConfigLines(d, true, true, true, "in", "out") + std::string(kNoInput) +
                          DoneLine(0) + kTicks;
                 },
                 "",
                 0},
        TCmdCase{"LongNameCut",
                 {"-v", k300},
                 [](const std::string& d) {
                   return ConfigLines(d, false, true, false, k300) + std::string(kNoInput) +
                          DoneLine(0) + kTicks;
                 },
                 "",
                 0},
        // The display shows the lines of -s and -e only when they are on.
        TCmdCase{"SummaryAndStatusShown",
                 {"-e", "-v", "-s", "-e"},
                 [](const std::string& d) {
                   // -e makes the run end with code 2 even though no file was found, and -s adds a
                   // total line of zeros.
                   return ConfigLines(d, false, true, false) + Lines({"  sum 1", "  sts 1"}) +
                          std::string(kNoInput) + TotalLine(0, 0, 0, 0) + DoneLine(0) + kTicks;
                 },
                 "",
                 2},
        TCmdCase{"StatusAloneShown",
                 {"-v", "-e"},
                 [](const std::string& d) {
                   // Without -s there is no total line, yet -e alone still gives code 2.
                   return ConfigLines(d, false, true, false) + Lines({"  sts 1"}) +
                          std::string(kNoInput) + DoneLine(0) + kTicks;
                 },
                 "",
                 2},
        TCmdCase{"RecursionShownLast",
                 {"-r", "-v", "-s"},
                 [](const std::string& d) {
                   // -r leaves the exit code at 0, and its line follows "sum 1".
                   return ConfigLines(d, false, true, false) + Lines({"  sum 1", "  rec 1"}) +
                          std::string(kNoInput) + TotalLine(0, 0, 0, 0) + DoneLine(0) + kTicks;
                 },
                 "",
                 0},
        TCmdCase{"SummaryUpperCase", {"-S"}, TicksOnly, ErrLine("Error: Invalid option: 'S'"), 255},
        // Standard input as the file goes with neither a walk nor a list:
        // the later option is named.
        TCmdCase{"InputThenRecursive",
                 {"-i", "-r"},
                 TicksOnly,
                 ErrLine("Error: Conflicting options: 'r'"),
                 255},
        TCmdCase{"RecursiveThenInput",
                 {"-r", "-v", "-i"},
                 TicksOnly,
                 ErrLine("Error: Conflicting options: 'i'"),
                 255},
        TCmdCase{"InputThenList",
                 {"-i", "x", "-l"},
                 TicksOnly,
                 ErrLine("Error: Conflicting options: 'l'"),
                 255},
        TCmdCase{"ListThenInput",
                 {"-l", "-i"},
                 TicksOnly,
                 ErrLine("Error: Conflicting options: 'i'"),
                 255},
        // The two levels of copies exclude each other, and standard input
        // (no file to write beside).
        TCmdCase{"CutThenSalvage", {"-c", "-x"}, TicksOnly,
                 ErrLine("Error: Conflicting options: 'x'"), 255},
        TCmdCase{"SalvageThenCut", {"-x", "-c"}, TicksOnly,
                 ErrLine("Error: Conflicting options: 'c'"), 255},
        TCmdCase{"SalvageThenInput", {"-x", "-i"}, TicksOnly,
                 ErrLine("Error: Conflicting options: 'i'"), 255},
        TCmdCase{"InputThenCut", {"-i", "-c"}, TicksOnly,
                 ErrLine("Error: Conflicting options: 'c'"), 255},
        TCmdCase{"ListMissing",
                 {"-v", "-l", "nolist"},
                 TicksOnly,
                 ErrLine("Error: Cannot read list: 'nolist'"),
                 255},
        TCmdCase{"ListDefaultName",
                 {"-l"},
                 TicksOnly,
                 ErrLine("Error: Cannot read list: 'tst.ztm'"),
                 255},
        TCmdCase{"MessageCutAt128",
                 {"-" + kLong},
                 TicksOnly,
                 ("Error: Invalid option: '" + kLong).substr(0, 128) + "\r\n",
                 255}),
    [](const ::testing::TestParamInfo<TCmdCase>& i) { return std::string(i.param.name); });

// Where the platforms differ: on Windows "/" begins an option too, on POSIX
// an absolute path.
const std::vector<TCmdCase> kWinCases = {
    TCmdCase{"SlashH", {"/h"}, HelpOut, "", 0},
    TCmdCase{"SlashQuestion", {"/?"}, HelpOut, "", 0},
    TCmdCase{"SlashInvalid", {"/z"}, TicksOnly, ErrLine("Error: Invalid option: 'z'"), 255},
    TCmdCase{"LoneSlashIsAName", {"/"}, NoFile, "", 0},
};
// On POSIX "/h" and "/?" are absolute paths taken as names, so the run only reports that no file
// was found.
const std::vector<TCmdCase> kPosixCases = {
    TCmdCase{"SlashIsAPath", {"/h"}, NoFile, "", 0},
    TCmdCase{"SlashQuestionIsAPath", {"/?", "/x"}, NoFile, "", 0},
    TCmdCase{"LoneSlashIsAName", {"/"}, NoFile, "", 0},
};

// Only one of the two tables is instantiated in a build, so a name such as LoneSlashIsAName can
// appear in both.
INSTANTIATE_TEST_SUITE_P(Platform, CmdTable, ::testing::ValuesIn(kWin ? kWinCases : kPosixCases),
                         [](const ::testing::TestParamInfo<TCmdCase>& i) {
                           return std::string(i.param.name);
                         });

// The working directory is read before the arguments, so even -h ends in the fatal line on
// standard output with code 255.
TEST(Cmdline, LongCurrentDirectoryStopsBeforeArguments) {
  std::string deep = TempDir();
  // Each step adds 41 characters, so a 20-character TempDir reaches 143 after three steps. An
  // mkdir that fails here shows up as a failed run below.
  while (deep.size() < 140) {
    deep += "/" + std::string(40, 'x');
    mkdir(deep.c_str(), 0755);
  }
  TRun r = RunExe({"-h"}, deep);
  // The required size is the length of the shown path plus one.
  EXPECT_EQ(MaskTicks(r.out), "FIO2.Fatal: GetDirX: Provided buffer too small, required size " +
                                  std::to_string(Shown(deep).size() + 1) + "\r\n" + kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 255);
}

// Two names where one pattern was meant (`ZtmScn -s -e *.ztm` with two
// matches): with an option of ours an outfile that is an existing file is
// refused, so that no file goes unchecked; the plain run keeps it as the
// outfile nothing uses.  An outfile that is not there, or a directory,
// stays an outfile.
TEST(Cmdline, OutfileThatIsAFile) {
  const std::string dir = TempDir();
  // One format-3 telegram of length 1, so top is 1 + 2 + 1 = 4. b.ztm declares a zero length,
  // which would give a fault if it were ever read.
  WriteFile(dir + "/a.ztm", Hex("03 0100 41"));
  WriteFile(dir + "/b.ztm", Hex("03 0000"));
  mkdir((dir + "/out").c_str(), 0755);
  const std::string err =
      "Error: Unexpected argument: 'b.ztm'\r\r\nHint: quote a pattern (\"*.ztm\") so that the "
      "shell does not expand it; -l checks a list of names.\r\r\nTry 'ZtmScn -h' for help.\r\n";
  // With any of these options, an existing file as the second name is refused with the hint, and
  // nothing is checked.
  for (const char* opt : {"-s", "-e", "-j", "-r"}) {
    const TRun r = RunExe({opt, "a.ztm", "b.ztm"}, dir);
    EXPECT_EQ(r.err, err) << opt;
    EXPECT_EQ(r.code, 255) << opt;
  }
  // The plain run takes b.ztm as an outfile it never uses and checks nothing, so only the ticks
  // line appears.
  TRun r = RunExe({"a.ztm", "b.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), kTicks);
  EXPECT_EQ(r.code, 0);
  // A missing name or a directory stays an outfile: a.ztm is checked and reported with cnt 1 and
  // top 4, under a total of one file.
  for (const char* out : {"nosuch.ztm", "out"}) {
    r = RunExe({"-s", "-e", "a.ztm", out}, dir);
    EXPECT_EQ(MaskTicks(r.out),
              Lines({"ZtmScn: ok cnt 1 top 4 src \"a.ztm\""}) + TotalLine(1, 1, 0, 1) + kTicks)
        << out;
    EXPECT_EQ(r.code, 0) << out;
  }
}

}  // namespace
