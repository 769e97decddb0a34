// Option -r end to end: the walk down a tree, its order, what it skips, the
// path-length limit and directories it cannot list.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

std::string Ok(const std::string& path, int cnt, const char* top) {
  return "ZtmScn: ok cnt " + std::to_string(cnt) + " top " + top + " src \"" + path + "\"";
}

void Dir(const std::string& p) {
  ASSERT_EQ(mkdir(p.c_str(), 0755), 0) << p;
}

#ifndef ZTMSCN_WINE
std::string TooLong(const std::string& path) {
  return Cut("ZtmScn: dir not entered, path too long \"" + path + "\"");
}
bool Matches(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What a walk of a pattern of `patLen` characters matching the names that
// end in `suffix` must yield, in the order this directory lists its
// entries: in each directory its matching plain files, then each
// subdirectory (not hidden, not a link) before the next.  Each file's lines
// come from `lines`, by name; a directory whose path, a separator and the
// pattern exceed 127 characters gives its line instead.
std::string Walked(const std::string& top, const std::string& dir, const std::string& suffix,
                   const std::map<std::string, std::string>& lines, std::size_t patLen = 5) {
  std::vector<std::string> files, subs;
  DIR* d = opendir((top + "/" + (dir.empty() ? "." : dir)).c_str());
  if (d == nullptr) return "cannot list " + dir;
  for (const dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
    const std::string n = e->d_name;
    if (n[0] == '.') continue;
    const std::string full = top + "/" + dir + n;
    struct stat st, lst;
    if (stat(full.c_str(), &st) != 0 || lstat(full.c_str(), &lst) != 0) continue;
    if (S_ISREG(st.st_mode) && Matches(n, suffix)) files.push_back(n);
    if (S_ISDIR(lst.st_mode)) subs.push_back(n);
  }
  closedir(d);
  std::string out;
  for (const std::string& f : files) {
    const auto it = lines.find(f);
    out += it != lines.end() ? it->second : "unexpected file " + dir + f + "\n";
  }
  for (const std::string& s : subs) {
    if ((dir + s).size() + 1 + patLen > 127) {
      out += TooLong(dir + s);
    } else {
      out += Walked(top, dir + s + "/", suffix, lines, patLen);
    }
  }
  return out;
}

// A tree of three levels with what the walk must skip: a hidden directory,
// a link that would loop, a FIFO, a link to a directory; and a directory
// named like a matching file, which is walked, not read.
class TreeWalk : public ::testing::Test {
 protected:
  std::string top = TempDir();
  std::map<std::string, std::string> lines;  // by file name, the lines of a -s run

  void SetUp() override {
    const std::string d = top + "/data";
    for (const char* sub : {"", "/s1", "/s1/d1", "/s1/d2", "/.hid", "/s2", "/x.ztm", "/s2/e"})
      Dir(d + sub);
    WriteFile(d + "/a.ztm", Hex("03 0100 41"));
    WriteFile(d + "/notes.txt", Hex("03"));
    WriteFile(d + "/s1/b.ztm", Hex("07 0600 2A000000 4142"));
    WriteFile(d + "/s1/d1/c.ztm", Hex("08 0100 43 0100 44"));
    WriteFile(d + "/s1/d2/bad.ztm", Hex("03 0000"));
    WriteFile(d + "/.hid/h.ztm", Hex("03"));
    WriteFile(d + "/x.ztm/in.ztm", Hex("03"));
    ASSERT_EQ(symlink("..", (d + "/s2/loop").c_str()), 0);
    ASSERT_EQ(symlink("../s1", (d + "/s2/s1link").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/s2/f.ztm").c_str(), 0644), 0);
    lines = {{"a.ztm", ""}, {"b.ztm", ""}, {"c.ztm", ""}, {"in.ztm", ""}, {"bad.ztm", ""}};
  }

  // The expected lines of a -s run whose paths begin with `prefix`.
  std::string Expected(const std::string& prefix) {
    lines["a.ztm"] = Lines({Ok(prefix + "a.ztm", 1, "4")});
    lines["b.ztm"] = Lines({Ok(prefix + "s1/b.ztm", 1, "9")});
    lines["c.ztm"] = Lines({Ok(prefix + "s1/d1/c.ztm", 2, "7")});
    lines["in.ztm"] = Lines({Ok(prefix + "x.ztm/in.ztm", 0, "1")});
    lines["bad.ztm"] = Lines({"Rdr.Err: Read: tel len is zero, pos 1 top 3",
                              "ZtmScn: bad cnt 0 pos 1 top 3 src \"" + prefix + "s1/d2/bad.ztm\""});
    return Walked(top + "/data", "", ".ztm", lines);
  }
};

TEST_F(TreeWalk, OrderAndSkipsWithCountsAndExitCode) {
  TRun r = RunExe({"-r", "-s", "-e", "data/*.ztm"}, top);
  EXPECT_EQ(MaskTicks(r.out), Expected("data/") + TotalLine(5, 4, 1, 4) + kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
}

TEST_F(TreeWalk, PatternWithoutDirectoryPart) {
  TRun r = RunExe({"-s", "*.ztm", "-r"}, top + "/data");
  EXPECT_EQ(MaskTicks(r.out), Expected("") + TotalLine(5, 4, 1, 4) + kTicks);
  EXPECT_EQ(r.code, 0);
}

TEST_F(TreeWalk, WithoutRecursionOnlyTheTop) {
  TRun r = RunExe({"-s", "data/*.ztm"}, top);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({Ok("data/a.ztm", 1, "4"), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks);
}

// Below a fresh directory: one of 60 characters holding one of 125 and one
// of 126 characters, either side of the deepest a walk may enter.
class TreeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir(top + "/" + a);
    Dir(top + "/" + in);
    Dir(top + "/" + out);
  }
  const std::string top = TempDir();
  const std::string a = std::string(60, 'a');
  const std::string in = a + "/" + std::string(64, 'b');   // 125 characters
  const std::string out = a + "/" + std::string(65, 'c');  // 126 characters
};

// With a one-character pattern the deepest directory entered has a path of
// 125 characters (a separator and a name of one character still reach the
// system); one of 126 is not entered, and counts as a faulty entry.  A
// longer pattern must reach the system whole too, so it is entered less
// deep; then no file matched at all, and the code is still 1.
TEST_F(TreeLimit, PathLengthBoundary) {
  WriteFile(top + "/" + in + "/q", Hex("03"));
  WriteFile(top + "/" + out + "/q", Hex("03"));
  std::map<std::string, std::string> lines = {{"q", Cut(Ok(in + "/q", 0, "1"))}};
  TRun r = RunExe({"-r", "-s", "-e", "?"}, top);
  EXPECT_EQ(MaskTicks(r.out), Walked(top, "", "q", lines, 1) + TotalLine(2, 1, 1, 0) + kTicks);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(TooLong(out)), std::string::npos);
  EXPECT_EQ(r.out.find(TooLong(in)), std::string::npos);
  r = RunExe({"-r", "-s", "-e", "*.ztm"}, top);
  EXPECT_EQ(MaskTicks(r.out),
            Walked(top, "", ".ztm", lines) + kNoInput + TotalLine(2, 0, 2, 0) + kTicks);
  EXPECT_NE(r.out.find(TooLong(in)), std::string::npos);
  EXPECT_EQ(r.code, 1);
  // Without -s and -e just the lines.
  r = RunExe({"-r", "*.ztm"}, top);
  EXPECT_EQ(MaskTicks(r.out), Walked(top, "", ".ztm", lines) + kNoInput + kTicks);
  EXPECT_EQ(r.code, 0);
}

// A pattern that ends in a separator matches no file but still walks; each
// directory is listed by its path and "*", so the deepest one entered has a
// path of 125 characters, as with a one-character pattern.  One of 126 is
// too long, not a directory that cannot be listed.
TEST_F(TreeLimit, EmptyLastComponentBoundary) {
  const TRun r = RunExe({"-r", a + "/"}, top);
  EXPECT_EQ(MaskTicks(r.out), TooLong(out) + kNoInput + kTicks);
  EXPECT_EQ(r.code, 0);
}
#endif

// Under Wine: a small tree, one entry a level, backslash paths.
TEST(TreeSmall, OneEntryPerLevel) {
  const std::string top = TempDir();
  Dir(top + "/data");
  Dir(top + "/data/s");
  Dir(top + "/data/s/t");
  WriteFile(top + "/data/a.ztm", Hex("03 0100 41"));
  WriteFile(top + "/data/s/t/c.ztm", Hex("03"));
  TRun r = RunExe({"-v", "-r", "-s", P("data/*.ztm")}, top);
  EXPECT_EQ(MaskTicks(r.out), ConfigLines(top, false, true, false, P("data/*.ztm")) +
                                  Lines({"  sum 1", "  rec 1"}) + OpenLine(1, P("data/a.ztm"), 3) +
                                  CloseLine(1, 1, "4") + Lines({Ok(P("data/a.ztm"), 1, "4")}) +
                                  OpenLine(2, P("data/s/t/c.ztm"), 3) + CloseLine(2, 0, "1") +
                                  Lines({Ok(P("data/s/t/c.ztm"), 0, "1")}) + TotalLine(2, 2, 0, 1) +
                                  DoneLine(2) + kTicks);
  EXPECT_EQ(r.code, 0);
}

}  // namespace
