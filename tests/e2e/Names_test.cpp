// Names as the system spells them, end to end: names beyond ASCII (and
// beyond any one code page) found by a pattern and typed as an argument,
// each file its own verdict, the output in UTF-8; a name cut inside a
// character reported as a file that does not exist; a walk into a folder
// of such a name.  The same table on POSIX, where names are bytes already.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

const std::string kIntact = Hex("03 0100 41");
const std::string kFaulty = Hex("03 0000");

std::string Ok(const std::string& path) {
  return "ZtmScn: ok cnt 1 top 4 src \"" + path + "\"";
}

struct TNameCase {
  const char* label;
  std::string name;  // UTF-8
};

class UnicodeName : public ::testing::TestWithParam<TNameCase> {};

// Found by a pattern and typed whole: the file itself, its name in UTF-8.
TEST_P(UnicodeName, PatternAndArgument) {
  const TNameCase& c = GetParam();
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
  WriteFile(dir + "/d/" + c.name, kIntact);
  const std::string want =
      Lines({Ok(P("d/" + c.name)), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks;
  TRun r = RunExe({"-s", "-e", P("d/*.ztm")}, dir);
  EXPECT_EQ(MaskTicks(r.out), want) << c.label;
  EXPECT_EQ(r.code, 0);
  r = RunExe({"-s", "-e", P("d/" + c.name)}, dir);
  EXPECT_EQ(MaskTicks(r.out), want) << c.label;
  EXPECT_EQ(r.code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnicodeName,
    ::testing::Values(TNameCase{"Ascii", "plain.ztm"}, TNameCase{"Latin", "caf\xC3\xA9.ztm"},
                      TNameCase{"Umlaut", "M\xC3\xBCller.ztm"},
                      TNameCase{"Cyrillic", "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.ztm"},
                      TNameCase{"Chinese", "\xE6\x95\xB0\xE6\x8D\xAE.ztm"},
                      TNameCase{"Emoji",
                                "\xF0\x9F\x93\xA6"
                                "box.ztm"}),
    [](const ::testing::TestParamInfo<TNameCase>& i) { return std::string(i.param.label); });

// A fullwidth letter beside its ASCII twin: two files, each its own
// verdict, never one read twice.
TEST(UnicodeNames, FullwidthTwinIsAnotherFile) {
  const std::string dir = TempDir();
  const std::string full =
      "\xEF\xBD\x84"
      "ata.ztm";  // U+FF44, then "ata.ztm"
  WriteFile(dir + "/data.ztm", kIntact);
  WriteFile(dir + "/" + full, kFaulty);
  TRun r = RunExe({"-s", "-e", "*ata.ztm"}, dir);
  std::vector<std::string> got;
  for (std::size_t at = 0, e; (e = r.out.find("\r\n", at)) != std::string::npos; at = e + 2)
    got.push_back(r.out.substr(at, e - at));
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), 5u) << r.out;
  EXPECT_EQ(got[0], "Rdr.Err: Read: tel len is zero, pos 1 top 3");
  EXPECT_EQ(got[2], "ZtmScn: bad cnt 0 pos 1 top 3 src \"" + full + "\"");
  EXPECT_EQ(got[3], "ZtmScn: files 2 ok 1 bad 1 cnt 1");
  EXPECT_EQ(got[4], Ok("data.ztm"));
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-s", full}, dir);  // typed: that file, not its twin
  EXPECT_EQ(MaskTicks(r.out).substr(0, 44), "Rdr.Err: Read: tel len is zero, pos 1 top 3\r");
}

// A path whose 128th byte falls inside a character: in the plain run it is
// cut there and names nothing; with -s it is read, its name whole.
TEST(UnicodeNames, CutInsideACharacter) {
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/name").c_str(), 0755), 0);
  std::string name;
  for (int k = 0; k < 62; ++k)
    name += "\xD0\xB4";  // 124 bytes
  name += ".ztm";
  WriteFile(dir + "/name/" + name, kIntact);
  TRun r = RunExe({P("name/*.ztm")}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            "Rdr.Err: Open: files does not exist, pos 0 top 0\r\n" + std::string(kTicks));
  r = RunExe({"-s", P("name/*.ztm")}, dir);
  EXPECT_EQ(MaskTicks(r.out), Lines({Ok(P("name/") + name)}) + TotalLine(1, 1, 0, 1) + kTicks);
}

// A walk into a folder whose name is beyond ASCII.
TEST(UnicodeNames, WalkIntoFolder) {
  const std::string dir = TempDir();
  const std::string folder = "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";
  ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0755), 0);
  WriteFile(dir + "/" + folder + "/x.ztm", kIntact);
  TRun r = RunExe({"-r", "-s", "-e", "*.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({Ok(P(folder + "/x.ztm")), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks);
  EXPECT_EQ(r.code, 0);
}

// The lines of a run, sorted: the verdicts of a directory's files in any
// listing order.
std::vector<std::string> SortedLines(const std::string& out) {
  std::vector<std::string> got;
  for (std::size_t at = 0, e; (e = out.find("\r\n", at)) != std::string::npos; at = e + 2)
    got.push_back(out.substr(at, e - at));
  std::sort(got.begin(), got.end());
  return got;
}

std::string Bad(const std::string& path) {
  return "ZtmScn: bad cnt 0 pos 1 top 3 src \"" + path + "\"";
}

// A name ending in "." or " " beside the same name without it: each is its
// own file, found by a pattern, typed whole, and walked into as a folder.
// (Windows would strip them from a name it is handed; the program hands
// every name over literally.)
TEST(NameEdges, TrailingDotAndBlank) {
  const std::string dir = TempDir();
  WriteFile(dir + "/x.ztm", kIntact);
  WriteFile(dir + "/x.ztm.", kFaulty);
  WriteFile(dir + "/y.ztm", kIntact);
  WriteFile(dir + "/y.ztm ", kFaulty);
  TRun r = RunExe({"-s", "-e", "*"}, dir);
  std::vector<std::string> want = {"Rdr.Err: Read: tel len is zero, pos 1 top 3",
                                   "Rdr.Err: Read: tel len is zero, pos 1 top 3",
                                   "Ticks: N",
                                   Bad("x.ztm."),
                                   Bad("y.ztm "),
                                   "ZtmScn: files 4 ok 2 bad 2 cnt 2",
                                   Ok("x.ztm"),
                                   Ok("y.ztm")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(SortedLines(MaskTicks(r.out)), want);
  EXPECT_EQ(r.code, 1);
  for (const char* name : {"x.ztm.", "y.ztm "}) {
    r = RunExe({"-s", "-e", name}, dir);
    EXPECT_EQ(MaskTicks(r.out), Lines({"Rdr.Err: Read: tel len is zero, pos 1 top 3", Bad(name),
                                       "ZtmScn: files 1 ok 0 bad 1 cnt 0"}) +
                                    kTicks)
        << name;
  }
  const std::string walk = TempDir();
  ASSERT_EQ(mkdir((walk + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((walk + "/dir.").c_str(), 0755), 0);
  WriteFile(walk + "/dir/a.ztm", kIntact);
  WriteFile(walk + "/dir./a.ztm", kFaulty);
  WriteFile(walk + "/only.ztm.", kFaulty);
  r = RunExe({"-r", "-s", "-e", "*.ztm*"}, walk);
  want = {"Rdr.Err: Read: tel len is zero, pos 1 top 3",
          "Rdr.Err: Read: tel len is zero, pos 1 top 3",
          "Ticks: N",
          Bad(P("dir./a.ztm")),
          Bad("only.ztm."),
          "ZtmScn: files 3 ok 1 bad 2 cnt 1",
          Ok(P("dir/a.ztm"))};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(SortedLines(MaskTicks(r.out)), want);
}

// Files named as Windows names its devices (aux, com1, nul, con): files
// here, each read as such and promptly; none opens a device.
TEST(NameEdges, DeviceNamesAreFiles) {
  const std::string dir = TempDir();
  const std::vector<std::string> names = {"aux.ztm", "com1.ztm", "nul.ztm", "con.ztm"};
  for (const std::string& n : names)
    WriteFile(dir + "/" + n, kIntact);
  // A run that opened a device could wait for ever: the alarm ends it.
  auto run = [&](const std::vector<std::string>& args) {
    return RunFn([&] {
      alarm(60);
      ExecExe(args, dir);
    });
  };
  TRun r = run({"-s", "-e", "*.ztm"});
  std::vector<std::string> want = {"Ticks: N", "ZtmScn: files 4 ok 4 bad 0 cnt 4"};
  for (const std::string& n : names)
    want.push_back(Ok(n));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(SortedLines(MaskTicks(r.out)), want);
  EXPECT_EQ(r.code, 0);
  for (const std::string& n : names) {
    r = run({"-s", "-e", n});
    EXPECT_EQ(MaskTicks(r.out), Lines({Ok(n), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks) << n;
    EXPECT_EQ(r.code, 0) << n;
  }
}

// "?" is one character on both platforms: "caf?.ztm" finds café.ztm,
// "??.ztm" a name of two characters of three bytes each.
TEST(NameEdges, QuestionMarkIsOneCharacter) {
  const std::string dir = TempDir();
  WriteFile(dir + "/caf\xC3\xA9.ztm", kIntact);
  WriteFile(dir + "/\xE6\x95\xB0\xE6\x8D\xAE.ztm", kIntact);
  TRun r = RunExe({"-s", "caf?.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({Ok("caf\xC3\xA9.ztm"), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks);
  r = RunExe({"-s", "??.ztm"}, dir);
  EXPECT_EQ(
      MaskTicks(r.out),
      Lines({Ok("\xE6\x95\xB0\xE6\x8D\xAE.ztm"), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks);
}

// Beyond U+FFFF too (two UTF-16 units on Windows): "?rec.ztm" finds the
// satellite-antenna name and a one-letter one, never one of two letters.
TEST(NameEdges, QuestionMarkBeyondBmp) {
  const std::string dir = TempDir();
  const std::string antenna = "\xF0\x9F\x93\xA1rec.ztm";
  WriteFile(dir + "/" + antenna, kIntact);
  WriteFile(dir + "/xrec.ztm", kIntact);
  WriteFile(dir + "/xyrec.ztm", kIntact);
  TRun r = RunExe({"-s", "?rec.ztm"}, dir);  // in listing order, whichever it is
  EXPECT_NE(r.out.find(Ok("xrec.ztm") + "\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Ok(antenna) + "\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(TotalLine(2, 2, 0, 2)), std::string::npos) << r.out;
  r = RunExe({"-s", "?\xF0\x9F\x93\xA1rec.ztm"}, dir);  // a literal one beside a '?'
  EXPECT_EQ(MaskTicks(r.out), std::string(kNoInput) + TotalLine(0, 0, 0, 0) + kTicks);
}

// A name longer than the system takes is shown whole and is a faulty file,
// 'Open: path too long', never cut to another name and never 'no match':
// as a list line (and, where a command line can hold it, as an argument
// and a -m name); in JSON whole too.
TEST(NameEdges, LongerThanTheSystemTakes) {
  const std::string dir = TempDir();
  const std::string name = std::string(kPathMax + 10, 'a');
  const std::string bad = FaultLine("Open: path too long", "0", "0") +
                          "ZtmScn: bad cnt 0 pos 0 top 0 src \"" + name + "\"\r\n";
  WriteFile(dir + "/list", "x.ztm\n" + name + "\n");
  WriteFile(dir + "/x.ztm", kIntact);
  TRun r = RunExe({"-l", "-s", "-e", "list"}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({Ok("x.ztm")}) + bad + TotalLine(2, 1, 1, 1) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-l", "-j", "list"}, dir);
  EXPECT_NE(r.out.find("{\"path\":\"" + name + "\",\"status\":\"bad\",\"fmt\":0"),
            std::string::npos);
  if (kWin) return;  // a Windows command line holds 32,767 characters
  r = RunExe({"-s", "-e", name}, dir);
  EXPECT_EQ(MaskTicks(r.out), bad + TotalLine(1, 0, 1, 0) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-m", "-s", "x.ztm", name}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({Ok("x.ztm")}) + bad + TotalLine(2, 1, 1, 1) + kTicks);
}

#ifdef ZTMSCN_WINE

// Whether Wine keeps the system attribute for the file (its DOS
// attributes are an extended attribute of the file, a number; system: 4).
bool HasSystemAttribute(const std::string& path) {
  char v[32] = {};
  const ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", v, sizeof v - 1);
  return n > 0 && (std::strtoul(v, nullptr, 0) & 4) != 0;
}

// Gives a file the system attribute, with Windows' own attrib.  cmd ends
// with 0 whether attrib did its work or not, and on a busy machine it once
// did not: the attribute itself is asked, and attrib run again.
void SetSystemAttribute(const std::string& dir, const std::string& name) {
  for (int k = 0; k < 5 && !HasSystemAttribute(dir + "/" + name); ++k) {
    const TRun r = RunFn([&] {
      if (chdir(dir.c_str()) != 0) _exit(201);
      setenv("WINEPREFIX", ZTMSCN_WINEPREFIX, 1);
      setenv("WINEDEBUG", "-all", 1);
      execl(ZTMSCN_RUNNER, ZTMSCN_RUNNER, "cmd", "/c", "attrib", "+s", name.c_str(),
            static_cast<char*>(nullptr));
      _exit(202);
    });
    ASSERT_EQ(r.code, 0) << r.err;
  }
  ASSERT_TRUE(HasSystemAttribute(dir + "/" + name)) << dir << "/" << name;
}

// A file with the system attribute is passed by where a pattern lists a
// directory, and checked where it is named exactly (an argument, a -m
// name, a list line), as a hidden one is.
TEST(NameEdges, SystemFileNamedExactly) {
  const std::string dir = TempDir();
  WriteFile(dir + "/sys.ztm", kIntact);
  SetSystemAttribute(dir, "sys.ztm");
  TRun r = RunExe({"-s", "*.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), std::string(kNoInput) + TotalLine(0, 0, 0, 0) + kTicks);
  const std::string one = Lines({Ok("sys.ztm"), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks;
  r = RunExe({"-s", "sys.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), one);
  r = RunExe({"-m", "-s", "sys.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), one);
  WriteFile(dir + "/list", "sys.ztm\r\n");
  r = RunExe({"-l", "-s", "list"}, dir);
  EXPECT_EQ(MaskTicks(r.out), one);
}

// A drive-relative name is relative to that drive's current directory:
// "C:d.ztm" is not the d.ztm of the current directory (on drive Z: under
// Wine), "Z:d.ztm" is, and is shown as typed; a walk keeps the drive.
TEST(NameEdges, DriveRelativeNames) {
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  WriteFile(dir + "/d.ztm", kIntact);
  WriteFile(dir + "/sub/e.ztm", kIntact);
  for (const char* pat : {"C:d.ztm", "C:*.ztm"}) {
    const TRun r = RunExe({"-s", "-e", pat}, dir);
    EXPECT_EQ(MaskTicks(r.out), kNoInput + TotalLine(0, 0, 0, 0) + kTicks) << pat;
    EXPECT_EQ(r.code, 2) << pat;
  }
  TRun r = RunExe({"-s", "-e", "Z:d.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Lines({Ok("Z:d.ztm")}) + TotalLine(1, 1, 0, 1) + kTicks);
  r = RunExe({"-r", "-s", "-e", "Z:*.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({Ok("Z:d.ztm"), Ok("Z:sub\\e.ztm")}) + TotalLine(2, 2, 0, 2) + kTicks);
  r = RunExe({"-r", "-s", "-e", "C:*.ztm"}, dir);
  EXPECT_EQ(r.out.find("d.ztm"), std::string::npos) << r.out;
}

#endif

}  // namespace
