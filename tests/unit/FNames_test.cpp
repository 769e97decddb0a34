// Input names: the directory and base names derived from a path, and the
// walk's directories that cannot be listed, root included.
#include "FNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Child.h"
#include "FaultSys.h"
#include "Lib3.h"
#include "Plat.h"
#include "ZtmScn.h"

namespace {

struct TNameCase {
  bool base;  // MkBaseName, else MkDirName
  std::string s;
  std::uint32_t dcap;
  std::string want;  // the result, or the fatal text on standard error
};

class NameTable : public ::testing::TestWithParam<TNameCase> {};

TEST_P(NameTable, Derives) {
  const TNameCase& c = GetParam();
  TRun r = RunFn([&] {
    Lib3::InitModule();
    std::vector<char> d(c.dcap + 1, '#');
    std::vector<char> s(c.s.begin(), c.s.end());
    s.push_back(0);
    if (c.base) {
      FNames::MkBaseName(d.data(), c.dcap, s.data(), static_cast<std::uint32_t>(s.size()));
    } else {
      FNames::MkDirName(d.data(), c.dcap, s.data(), static_cast<std::uint32_t>(s.size()));
    }
    std::string got(d.data(), Types::Len(d.data(), c.dcap));
    if (d[c.dcap] != '#') got += "<overrun>";
    Plat::sys->Write(Plat::kOut, got.data(), got.size());
    Plat::Exit(0);
  });
  if (r.code == 0) {
    EXPECT_EQ(r.out, c.want);
  } else {
    EXPECT_EQ(r.err, c.want + "\r\n");
    EXPECT_EQ(r.code, 255);
  }
}

const char kDirShort[] = "FNames.MkDirName: Destination too short";
const char kBaseShort[] = "FNames.MkBaseName: Destination too short";

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTable,
    ::testing::Values(
        TNameCase{false, "tst.ztm", 128, ""}, TNameCase{false, "data/a.ztm", 128, "data/"},
        TNameCase{false, "/x/y/*.ztm", 128, "/x/y/"},
        TNameCase{false, "C:\\logs\\*.ztm", 128, ""},  // not a separator here
        TNameCase{false, "abcdef/x", 7, "abcdef/"},    // exactly full
        TNameCase{false, "abcdef/x", 6, kDirShort},
        TNameCase{true, "report.old.ztm", 128, "report.old"},
        TNameCase{true, "my.dir/readme", 128, "my.dir/readme"}, TNameCase{true, ".ztm", 128, ""},
        TNameCase{true, "dir/.ztm", 128, "dir/"}, TNameCase{true, "noext", 128, "noext"},
        TNameCase{true, "abcdef.x", 6, "abcdef"},  // the dot at the capacity
        TNameCase{true, "abcdef.x", 5, kBaseShort}, TNameCase{true, "abcdef", 6, "abcdef"},
        TNameCase{true, "abcdef", 5, kBaseShort}));

// A subdirectory the walk cannot list (as without the right to): one line
// in its place, one faulty entry, and the walk goes on with the rest.
TEST(FNamesWalk, UnlistableDirectoryReported) {
  const std::string top = TempDir();
  mkdir((top + "/data").c_str(), 0755);
  mkdir((top + "/data/locked").c_str(), 0755);
  WriteFile(top + "/data/locked/x.ztm", "\x03");
  WriteFile(top + "/data/a.ztm", "\x03");
  TRun r = RunFn([&] {
    static FaultSys fake;
    Plat::sys = &fake;
    fake.unlistable = "locked";
    fake.args = {"ZtmScn", "-r", "-s", "-e", "data/*.ztm"};
    if (chdir(top.c_str()) != 0) Plat::Exit(201);
    ZtmScn::Main();
  });
  EXPECT_EQ(MaskTicks(r.out),
            "ZtmScn: ok cnt 0 top 1 src \"data/a.ztm\"\r\n"
            "ZtmScn: dir not entered, cannot list \"data/locked\"\r\n"
            "ZtmScn: files 2 ok 1 bad 1 cnt 0\r\nTicks: N\r\n");
  EXPECT_EQ(r.code, 1);
}

// A root that cannot be listed is reported as a directory not entered and
// counts as a faulty entry; a root that is not there matched nothing.
TEST(FNamesWalk, UnlistableRootReported) {
  const std::string top = TempDir();
  mkdir((top + "/data").c_str(), 0755);
  WriteFile(top + "/data/a.ztm", "\x03");
  struct TRootCase {
    std::string pattern, unlistable, out;
    int code;
  };
  const TRootCase cases[] = {
      {"data/*.ztm", "data", "ZtmScn: dir not entered, cannot list \"data\"\r\n", 1},
      {"*.ztm", "*", "ZtmScn: dir not entered, cannot list \".\"\r\n", 1},
      {"nosuch/*.ztm", "", "", 2},
      {"data/a.ztm/*.ztm", "", "", 2}};
  for (const TRootCase& c : cases) {
    TRun r = RunFn([&] {
      static FaultSys fake;
      Plat::sys = &fake;
      fake.unlistable = c.unlistable;
      fake.args = {"ZtmScn", "-r", "-s", "-e", c.pattern};
      if (chdir(top.c_str()) != 0) Plat::Exit(201);
      ZtmScn::Main();
    });
    const std::string n = c.code == 1 ? "1 ok 0 bad 1" : "0 ok 0 bad 0";
    EXPECT_EQ(MaskTicks(r.out), c.out + "ZtmScn: infile does not exist\r\nZtmScn: files " + n +
                                    " cnt 0\r\nTicks: N\r\n")
        << c.pattern;
    EXPECT_EQ(r.code, c.code) << c.pattern;
  }
}

}  // namespace
