// Option -r end to end: the walk down a tree, its order, what it skips, the
// path-length limit and directories it cannot list.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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
  return "ZtmScn: dir not entered, path too long \"" + path + "\"\r\n";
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
    if ((dir + s).size() + 1 + patLen > kPathMax - 1) {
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

// Below a fresh directory a chain of directories whose paths (from it)
// reach the system's limit: `in` of 4093 characters and `out` of 4094
// beside it, made and removed through descriptors (their whole paths pass
// the limit).  In `in`: q (a path of 4095 characters) and qq (4096).
class TreeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int k = 0; k < 20; ++k) {
      const std::string c(200, static_cast<char>('a' + k));
      ASSERT_EQ(mkdirat(fd, c.c_str(), 0755), 0);
      const int next = openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
      chain += c + "/";
      ASSERT_GE(fd, 0);
    }
    in = chain + std::string(4093 - chain.size(), 'i');
    out = chain + std::string(4094 - chain.size(), 'o');
    for (const std::string* d : {&in, &out}) {
      const std::string name = d->substr(chain.size());
      ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
      const int dfd = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      for (const char* f : {"q", "qq"}) {
        const int ffd = openat(dfd, f, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(write(ffd, "\x03", 1), 1);
        close(ffd);
      }
      close(dfd);
    }
    close(fd);
    ASSERT_EQ(in.size(), 4093u);
  }
  const std::string top = TempDir();
  std::string chain;  // 20 components of 200 characters, each with its "/"
  std::string in, out;

  // A -s run over the chain, in any listing order: q read, qq too long,
  // out not entered, each path whole.
  void ExpectBoundary(const TRun& r) const;
};

// The lines of out, sorted, and its last two lines apart.
std::vector<std::string> Sorted(const std::string& out, std::string& tail) {
  std::vector<std::string> got;
  for (std::size_t at = 0, e; (e = out.find("\r\n", at)) != std::string::npos; at = e + 2)
    got.push_back(out.substr(at, e - at));
  tail = got.size() >= 2 ? got[got.size() - 2] + "|" + got.back() : "";
  if (got.size() >= 2) got.resize(got.size() - 2);
  std::sort(got.begin(), got.end());
  return got;
}

void TreeLimit::ExpectBoundary(const TRun& r) const {
  std::string tail;
  std::vector<std::string> want = {"Rdr.Err: Open: path too long, pos 0 top 0",
                                   "ZtmScn: bad cnt 0 pos 0 top 0 src \"" + in + "/qq\"",
                                   "ZtmScn: dir not entered, path too long \"" + out + "\"",
                                   "ZtmScn: ok cnt 0 top 1 src \"" + in + "/q\""};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Sorted(MaskTicks(r.out), tail), want);
  EXPECT_EQ(tail, "ZtmScn: files 3 ok 1 bad 2 cnt 0|Ticks: N");
}

// With a one-character pattern the deepest directory entered has a path of
// 4093 characters (a separator and the pattern still fit in the 4095 that
// reach the system); one of 4094 is not entered and is a faulty entry, its
// line showing the whole path.  In it a file whose path fits is read; one
// whose path is one character too long is a faulty file, "path too long",
// never cut.  JSON names both whole as well.
TEST_F(TreeLimit, PathLengthBoundary) {
  TRun r = RunExe({"-r", "-s", "-e", "*"}, top);
  ExpectBoundary(r);
  EXPECT_EQ(r.code, 1);
  // Exclusions held against names at the limit (one that fills a path
  // has no NUL within it).
  r = RunExe({"-r", "-s", "-e", "--exclude=x*", "*"}, top);
  ExpectBoundary(r);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-r", "-j", "*"}, top);
  EXPECT_NE(r.out.find("{\"path\":\"" + out +
                       "\",\"status\":\"bad\",\"fault\":{\"text\":\"dir not entered, path too "
                       "long\"}}\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("{\"path\":\"" + in +
                       "/qq\",\"status\":\"bad\",\"fmt\":0,\"cnt\":0,\"top\":0,"
                       "\"fault\":{\"text\":\"Open: path too long\",\"pos\":0,\"top\":0}}\n"),
            std::string::npos);
}

// A pattern that ends in a separator means every file of that directory,
// with -r the tree below it: the same boundary.
TEST_F(TreeLimit, EmptyLastComponentBoundary) {
  const TRun r = RunExe({"-r", "-s", chain}, top);
  ExpectBoundary(r);
}
#endif

// A tree whose paths reach 300 bytes, natively and under Wine: checked
// from its root, by an absolute pattern, from a working directory of over
// 300 bytes, and through a list; every line and record names its path
// whole.
TEST(LongTree, PathsOf300Bytes) {
  const std::string top = TempDir();
  const std::string d1(100, 'a'), d2(100, 'b'), d3(90, 'c');
  Dir(top + "/" + d1);
  Dir(top + "/" + d1 + "/" + d2);
  Dir(top + "/" + d1 + "/" + d2 + "/" + d3);
  const std::string rel = d1 + "/" + d2 + "/" + d3 + "/";
  WriteFile(top + "/" + rel + "good.ztm", Hex("03 0100 41"));
  WriteFile(top + "/" + rel + "bad.ztm", Hex("03 0000"));
  const std::string good = "ZtmScn: ok cnt 1 top 4 src \"",
                    bad = "ZtmScn: bad cnt 0 pos 1 top 3 src \"";
  const std::string fault = FaultLine("Read: tel len is zero", "1", "3");
  auto either = [](const TRun& r, const std::string& g, const std::string& b,
                   const std::string& tail) {
    const std::string out = MaskTicks(r.out);
    EXPECT_TRUE(out == g + b + tail || out == b + g + tail) << out;
  };
  // From the root, with -r.
  TRun r = RunExe({"-r", "-s", "-e", "*.ztm"}, top);
  either(r, good + P(rel) + "good.ztm\"\r\n", fault + bad + P(rel) + "bad.ztm\"\r\n",
         TotalLine(2, 1, 1, 1) + kTicks);
  EXPECT_EQ(r.code, 1);
  // An absolute pattern.
  const std::string abs = Shown(top + "/" + rel);
  r = RunExe({"-s", abs + "*.ztm"}, top);
  either(r, good + abs + "good.ztm\"\r\n", fault + bad + abs + "bad.ztm\"\r\n",
         TotalLine(2, 1, 1, 1) + kTicks);
  // From a working directory of over 300 bytes, with -j.  (Not under Wine:
  // its loader starts a program whose working directory is longer than
  // MAX_PATH in C:\\windows instead.)
  const std::string deep = top + "/" + rel;
  ASSERT_GT(deep.size(), 300u);
  if (!kWin) {
    r = RunExe({"-j", "*.ztm"}, deep);
    EXPECT_NE(r.out.find("{\"path\":\"good.ztm\",\"status\":\"ok\""), std::string::npos) << r.out;
    r = RunExe({"-v", "-s", "good.ztm"}, deep);
    EXPECT_NE(r.out.find("  dir '" + deep.substr(0, deep.size() - 1) + "'\r\n"), std::string::npos)
        << r.out;
  }
  // A list of the whole names.
  WriteFile(top + "/list", P(rel) + "good.ztm\n" + P(rel) + "bad.ztm\n");
  r = RunExe({"-l", "-s", "list"}, top);
  EXPECT_EQ(MaskTicks(r.out), good + P(rel) + "good.ztm\"\r\n" + fault + bad + P(rel) +
                                  "bad.ztm\"\r\n" + TotalLine(2, 1, 1, 1) + kTicks);
}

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
