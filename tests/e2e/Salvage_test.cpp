// Repaired copies end to end (-c, -x): their lines and JSON fields, where
// they go, and that nothing is ever lost: inputs unchanged, no file
// replaced, no copy of an intact file, copies of the run never checked by
// it, a full file system reported with exit 3.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"
#include "Packed.h"

namespace {

const std::string kEnd = kWin ? "\r\n" : "\n";  // of a JSON line

// A telegram, a zero length, two telegrams to the end of the file.
const char kFaulty[] = "03 0100 41 0000 0100 42 0100 43";
#define TEN "0100 30 0100 31 0100 32 0100 33 0100 34 0100 35 0100 36 0100 37 0100 38 0100 39"

struct TCopyCase {
  const char* name;
  const char* opt;
  const char* bytes;  // hex, of x.ztm
  std::string lines;  // after the verdict
  const char* copy;   // hex, of x.fix.ztm; nullptr: none is made
  int code;
};

class CopyTable : public ::testing::TestWithParam<TCopyCase> {};

// One file: its fault line and verdict, the copy's lines, the total; the
// copy holds what the level keeps and the input is as it was.
TEST_P(CopyTable, LinesCopyAndExitCode) {
  const TCopyCase& c = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/x.ztm", Hex(c.bytes));
  TRun r = RunExe({c.opt, "x.ztm"}, dir);
  const std::string out = MaskTicks(r.out);
  const std::size_t v = out.find("ZtmScn: ");
  ASSERT_NE(v, std::string::npos) << out;
  const std::size_t e = out.find("\r\n", v) + 2;
  EXPECT_EQ(out.substr(e), c.lines + out.substr(out.find("ZtmScn: files"))) << out;
  EXPECT_EQ(out.substr(out.find("ZtmScn: files")).find("\r\nTicks: N\r\n"),
            out.substr(out.find("ZtmScn: files")).find("\r\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(ReadFile(dir + "/x.ztm"), Hex(c.bytes));
  if (c.copy == nullptr) {
    EXPECT_EQ(DirNames(dir), "x.ztm ");
  } else {
    EXPECT_EQ(DirNames(dir), "x.fix.ztm x.ztm ");
    EXPECT_EQ(ReadFile(dir + "/x.fix.ztm"), Hex(c.copy));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CopyTable,
    ::testing::Values(
        TCopyCase{"SalvagePastFault", "-x", kFaulty,
                  Lines({"ZtmScn: copy cnt 3 skipped 2 to \"x.fix.ztm\"",
                         "ZtmScn: skipped pos 4 to 6"}),
                  "03 0100 41 0100 42 0100 43", 1},
        TCopyCase{"CutAtFault", "-c", kFaulty,
                  Lines({"ZtmScn: copy cnt 1 skipped 8 to \"x.fix.ztm\""}), "03 0100 41", 1},
        // Two places, ranges in hex.
        TCopyCase{"SalvageTwoPlaces", "-x", "03 0100 41 0000" TEN "FFFF 0100 44 0200 4546",
                  Lines({"ZtmScn: copy cnt 13 skipped 4 to \"x.fix.ztm\"",
                         "ZtmScn: skipped pos 4 to 6", "ZtmScn: skipped pos 24 to 26"}),
                  "03 0100 41" TEN "0100 44 0200 4546", 1},
        // Two telegrams between two faults neither chain 8 nor reach the
        // end: left out with the damage around them.
        TCopyCase{"ShortRunBetweenFaultsLeftOut", "-x",
                  "08 0100 41 0000 0100 42 0100 43 FFFF 0100 44 0200 4546 0100 47",
                  Lines({"ZtmScn: copy cnt 4 skipped 10 to \"x.fix.ztm\"",
                         "ZtmScn: skipped pos 4 to E"}),
                  "08 0100 41 0100 44 0200 4546 0100 47", 1},
        // A cut file: everything before the cut, nothing searched past it.
        TCopyCase{"SalvageCutFile", "-x", "07 0500 01000000 41 0600 02000000 42",
                  Lines({"ZtmScn: copy cnt 1 skipped 7 to \"x.fix.ztm\"",
                         "ZtmScn: skipped pos 8 to F"}),
                  "07 0500 01000000 41", 1},
        TCopyCase{"CutNothingBeforeFault", "-c", "03 0000 0100 42 0100 43",
                  Lines({"ZtmScn: nothing to keep"}), nullptr, 1},
        TCopyCase{"SalvageUnsupported", "-x", "05 0100 41", Lines({"ZtmScn: nothing to keep"}),
                  nullptr, 1},
        TCopyCase{"SalvageEmpty", "-x", "", Lines({"ZtmScn: nothing to keep"}), nullptr, 1},
        TCopyCase{"SalvageNothingChains", "-x", "03 0000 0100 42",
                  Lines({"ZtmScn: nothing to keep"}), nullptr, 1},
        TCopyCase{"IntactNoCopy", "-x", "03 0100 41", "", nullptr, 0},
        TCopyCase{"IntactNoCopyCut", "-c", "08", "", nullptr, 0}),
    [](const ::testing::TestParamInfo<TCopyCase>& i) { return std::string(i.param.name); });

// The copy's JSON fields: path, count, bytes left out, ranges in decimal;
// or the status that took its place.
TEST(Copy, JsonRecord) {
  const std::string dir = TempDir();
  WriteFile(dir + "/x.ztm", Hex(kFaulty));
  TRun r = RunExe({"-j", "-x", "x.ztm"}, dir);
  const std::string rec =
      "{\"path\":\"x.ztm\",\"status\":\"bad\",\"fmt\":3,\"cnt\":1,\"top\":6,\"fault\":{"
      "\"text\":\"Read: tel len is zero\",\"pos\":4,\"top\":6},\"copy\":{\"status\":\"written\","
      "\"path\":\"x.fix.ztm\",\"cnt\":3,\"skipped\":2,\"ranges\":[[4,6]]}}" + kEnd;
  EXPECT_EQ(r.out.substr(0, r.out.rfind("{\"ms\"")),
            rec + "{\"files\":1,\"ok\":0,\"bad\":1,\"cnt\":1}" + kEnd);
  EXPECT_EQ(r.code, 1);
  // Again: the copy there is this very copy, no failure.
  r = RunExe({"-j", "-x", "x.ztm"}, dir);
  EXPECT_NE(r.out.find(",\"copy\":{\"status\":\"same\",\"path\":\"x.fix.ztm\"}}" + kEnd),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 1);
  WriteFile(dir + "/x.fix.ztm", Hex(kFaulty));  // another file under its name
  r = RunExe({"-j", "-x", "x.ztm"}, dir);
  EXPECT_NE(r.out.find(",\"copy\":{\"status\":\"exists\",\"path\":\"x.fix.ztm\"}}" + kEnd),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 3);
}

// A copy that is there is never replaced: the run says so, exits 3, and
// the file is as it was.
TEST(Copy, ExistingNeverReplaced) {
  const std::string dir = TempDir();
  WriteFile(dir + "/x.ztm", Hex(kFaulty));
  WriteFile(dir + "/x.fix.ztm", "mine");
  TRun r = RunExe({"-x", "x.ztm"}, dir);
  EXPECT_NE(r.out.find("ZtmScn: bad cnt 1 pos 4 top 6 src \"x.ztm\"\r\n"
                       "ZtmScn: not written, exists \"x.fix.ztm\"\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(ReadFile(dir + "/x.fix.ztm"), "mine");
  EXPECT_EQ(DirNames(dir), "x.fix.ztm x.ztm ");
}

// An outfile that is the input's own directory names the input itself:
// refused as existing, the input untouched.  An outfile that is the input
// is refused before anything is read.
TEST(Copy, InputIsNeverTheCopy) {
  const std::string dir = TempDir();
  WriteFile(dir + "/x.ztm", Hex(kFaulty));
  TRun r = RunExe({"-x", "x.ztm", "."}, dir);
  EXPECT_NE(r.out.find("ZtmScn: not written, exists \"" + P("./x.ztm") + "\"\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 3);
  r = RunExe({"-c", "x.ztm", "x.ztm"}, dir);
  EXPECT_NE(r.err.find("Error: Unexpected argument: 'x.ztm'"), std::string::npos) << r.err;
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(ReadFile(dir + "/x.ztm"), Hex(kFaulty));
  EXPECT_EQ(DirNames(dir), "x.ztm ");
}

// An outfile that is no directory is the first copy's path; a second
// faulty file finds it taken.
TEST(Copy, OutfileIsFirstCopysPath) {
  const std::string dir = TempDir();
  mkdir((dir + "/in").c_str(), 0755);
  WriteFile(dir + "/in/a.ztm", Hex(kFaulty));
  TRun r = RunExe({"-c", P("in/a.ztm"), "saved.ztm"}, dir);
  EXPECT_NE(r.out.find("ZtmScn: copy cnt 1 skipped 8 to \"saved.ztm\"\r\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadFile(dir + "/saved.ztm"), Hex("03 0100 41"));
}

// With -r into an output directory each copy goes under its path below the
// walk's root, directories made as needed; the inputs stay as they were,
// intact files get no copy.
TEST(Copy, TreeIntoOutputDirectory) {
  const std::string dir = TempDir();
  mkdir((dir + "/in").c_str(), 0755);
  mkdir((dir + "/in/d1").c_str(), 0755);
  mkdir((dir + "/in/d1/d2").c_str(), 0755);
  mkdir((dir + "/out").c_str(), 0755);
  WriteFile(dir + "/in/top.ztm", Hex(kFaulty));
  WriteFile(dir + "/in/d1/d2/deep.ztm", Hex(kFaulty));
  WriteFile(dir + "/in/d1/ok.ztm", Hex("03 0100 41"));
  TRun r = RunExe({"-r", "-x", P("in/*.ztm"), "out"}, dir);
  EXPECT_NE(r.out.find("to \"" + P("out/top.ztm") + "\"\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("to \"" + P("out/d1/d2/deep.ztm") + "\"\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ZtmScn: files 3 ok 1 bad 2 cnt 3\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(DirNames(dir + "/out"), "d1 top.ztm ");
  EXPECT_EQ(DirNames(dir + "/out/d1"), "d2 ");
  EXPECT_EQ(ReadFile(dir + "/out/d1/d2/deep.ztm"), Hex("03 0100 41 0100 42 0100 43"));
  EXPECT_EQ(ReadFile(dir + "/in/top.ztm"), Hex(kFaulty));
  EXPECT_EQ(ReadFile(dir + "/in/d1/d2/deep.ztm"), Hex(kFaulty));
  EXPECT_EQ(DirNames(dir + "/in"), "d1 top.ztm ");
}

// A copy made beside its input matches the run's own pattern; the run never
// checks it, whether or not the listing shows it.  The next run does.
TEST(Copy, CopiesOfTheRunNotChecked) {
  const std::string dir = TempDir();
  for (const char* n : {"a", "b", "c", "d", "e", "f"})
    WriteFile(dir + "/" + n + ".ztm", Hex(kFaulty));
  TRun r = RunExe({"-x", "*.ztm"}, dir);
  EXPECT_EQ(r.out.find(".fix.ztm\"\r\nZtmScn: skipped") != std::string::npos, true) << r.out;
  EXPECT_EQ(r.out.find("src \"" "a.fix"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(".fix.ztm\"\r\nZtmScn: ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ZtmScn: files 6 ok 0 bad 6 cnt 6\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-s", "*.fix.ztm"}, dir);
  EXPECT_NE(r.out.find("ZtmScn: files 6 ok 6 bad 0 cnt 18\r\n"), std::string::npos) << r.out;
}

// A file system that fills up under the copy: reported with the system's
// number, exit 3, no temporary left, the next file checked.  Needs a small
// tmpfs, which only root may mount.
TEST(Copy, FullFileSystem) {
  const std::string dir = TempDir();
  const std::string full = dir + "/full";
  mkdir(full.c_str(), 0755);
  if (geteuid() != 0 || mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (the fault backend covers a full disk)";
  }
  struct TUnmount {
    std::string p;
    ~TUnmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{full};
  std::string big = Hex("08");
  for (int k = 0; k < 200; ++k)
    big += Hex("0004") + std::string(1024, 'x');
  big += Hex("0000");
  WriteFile(dir + "/a.ztm", big);
  WriteFile(dir + "/b.ztm", Hex(kFaulty));
  TRun r = RunExe({"-c", "?.ztm", "full"}, dir);
  const std::string err = kWin ? "112" : "28";
  EXPECT_NE(r.out.find("ZtmScn: not written, error " + err + " \"" + P("full/a.ztm") + "\"\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ZtmScn: copy cnt 1 skipped 8 to \"" + P("full/b.ztm") + "\"\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(DirNames(full), "b.ztm ");
  EXPECT_EQ(ReadFile(dir + "/a.ztm"), big);
}

}  // namespace

namespace {

// Output with its elapsed time masked: the Ticks line, or JSON's last
// record.
std::string Masked(const std::string& out) {
  std::string s = MaskTicks(out);
  const std::size_t at = s.rfind("{\"ms\":");
  return at == std::string::npos ? s : s.substr(0, at) + "{\"ms\":N}";
}

// Every entry below dir with its kind, size and modification time, in
// name order: what a run that writes nothing leaves as it was.
std::string Tree(const std::string& dir, const std::string& rel = "") {
  std::vector<std::string> names;
  DIR* d = opendir((dir + rel).c_str());
  if (d == nullptr) return "cannot list " + rel;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) {
    struct stat st;
    if (lstat((dir + rel + "/" + n).c_str(), &st) != 0) continue;
    out += rel + "/" + n + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
    if (S_ISDIR(st.st_mode)) out += Tree(dir, rel + "/" + n);
  }
  return out;
}

// A tree for the dry run: faulty files plain and compressed, an intact one,
// one whose copy is there already (the same), one whose name is taken by
// other bytes, and an output directory the copies would go below.
std::string DryTree() {
  const std::string dir = TempDir();
  for (const char* d : {"/in", "/in/d1", "/out"})
    mkdir((dir + d).c_str(), 0755);
  WriteFile(dir + "/in/a.ztm", Hex(kFaulty));
  WriteFile(dir + "/in/d1/b.ztm", Hex("03 0100 41 0500 42"));
  WriteFile(dir + "/in/c.ztm", Hex("03 0100 41"));
  WriteFile(dir + "/in/z.ztm.gz", Packed::Gzip(Hex(kFaulty)));
  return dir;
}

// -n: the lines and exit code of the real run, each copy line saying what
// would be written; "exists, same" and "not written, exists" as the real
// run finds them; nothing created or changed.  Without -c or -x, refused.
TEST(DryRun, AsTheRealRunWritingNothing) {
  for (const char* level : {"-c", "-x"}) {
    for (const bool json : {false, true}) {
      const std::string dir = DryTree();
      std::vector<std::string> args = {level, "-r", P("in/*.ztm*"), "out"};
      if (json) args.insert(args.begin(), "-j");
      std::vector<std::string> dry = args;
      dry.insert(dry.begin(), "-n");
      const std::string before = Tree(dir);
      const TRun d = RunExe(dry, dir);
      EXPECT_EQ(Tree(dir), before) << level;
      const TRun real = RunExe(args, dir);
      std::string want = real.out;
      const std::string from = json ? "\"status\":\"written\"" : "ZtmScn: copy cnt ";
      const std::string to = json ? "\"status\":\"dry\"" : "ZtmScn: dry copy cnt ";
      for (std::size_t at; (at = want.find(from)) != std::string::npos;)
        want.replace(at, from.size(), to);
      EXPECT_NE(want, real.out) << level;  // some copies were written
      EXPECT_EQ(Masked(d.out), Masked(want))
          << level;
      EXPECT_EQ(d.code, real.code) << level;
      // Again, now that the copies are there: the dry run finds them.
      const std::string after = Tree(dir);
      const TRun again = RunExe(dry, dir);
      const TRun realAgain = RunExe(args, dir);
      EXPECT_EQ(Tree(dir), after);
      EXPECT_EQ(Masked(again.out), Masked(realAgain.out));
      EXPECT_NE(again.out.find(json ? "\"status\":\"same\"" : "ZtmScn: copy exists, same"),
                std::string::npos)
          << again.out;
    }
  }
  const TRun r = RunExe({"-n", "-s", "x.ztm"}, TempDir());
  EXPECT_EQ(r.err, "Error: Option needs -c or -x: 'n'\r\r\nTry 'ZtmScn -h' for help.\r\n");
  EXPECT_EQ(r.code, 255);
}

}  // namespace
