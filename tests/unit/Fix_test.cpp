// Repaired copies: the name beside the input, and what the system may
// refuse part way (a full disk, a refused create, flush or rename, a
// console event mid-copy), forced through the fake backend over the real
// system: the copy is reported as not written with the error number, no
// temporary is left, the run goes on, exit 3.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "Child.h"
#include "ConSigs.h"
#include "Expect.h"
#include "FaultSys.h"
#include "Fix.h"
#include "RunFake.h"

namespace {

TEST(FixBeside, Names) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"day1.ztm", "day1.fix.ztm"},
      {"day1", "day1.fix"},
      {"a/b.c/day1", "a/b.c/day1.fix"},
      {"a/b.c/day1.ztm", "a/b.c/day1.fix.ztm"},
      {"day1.tar.ztm", "day1.tar.fix.ztm"},
      {".hidden", ".hidden.fix"},
      {"dir/.hidden", "dir/.hidden.fix"},
      {"day1.", "day1.fix."},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Fix::Beside(c.in), c.out) << c.in;
}

// a.ztm and b.ztm: a telegram, a zero length, two telegrams to the end.
const char kFaulty[] = "03 0100 41 0000 0100 42 0100 43";

struct TRefusalCase {
  const char* name;
  std::function<void(FaultSys&)> setup;
  const char* a;  // the line after a.ztm's verdict
  const char* b;  // after b.ztm's
};

class CopyRefused : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(CopyRefused, NotWrittenNothingLeftRunGoesOn) {
  const TRefusalCase& c = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/a.ztm", Hex(kFaulty));
  WriteFile(dir + "/b.ztm", Hex(kFaulty));
  TRun r = RunFake(dir, {"-x", "?.ztm"}, c.setup);
  for (const char* f : {"a", "b"}) {
    const std::string line = f[0] == 'a' ? c.a : c.b;
    const std::string expect = FaultLine("Read: tel len is zero", "4", "6") +
                               "ZtmScn: bad cnt 1 pos 4 top 6 src \"" + f + ".ztm\"\r\n" + line;
    EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("ZtmScn: files 2 ok 0 bad 2 cnt 2\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 3);
  // Only the inputs and the copies that were written are there.
  std::string names = "a.ztm ";
  if (std::string(c.a).find("ZtmScn: copy") == 0) names = "a.fix.ztm " + names;
  names += std::string(c.b).find("ZtmScn: copy") == 0 ? "b.fix.ztm b.ztm " : "b.ztm ";
  EXPECT_EQ(DirNames(dir), names);
  EXPECT_EQ(ReadFile(dir + "/a.ztm"), Hex(kFaulty));
}

#define WRITTEN(f) "ZtmScn: copy cnt 3 skipped 2 to \"" f ".fix.ztm\"\r\nZtmScn: skipped pos 4 to 6\r\n"

INSTANTIATE_TEST_SUITE_P(
    Failures, CopyRefused,
    ::testing::Values(
        // The disk fills on the first write of each copy.
        TRefusalCase{"DiskFull", [](FaultSys& f) { f.writeRoom = 0; },
                     "ZtmScn: not written, error 28 \"a.fix.ztm\"\r\n",
                     "ZtmScn: not written, error 28 \"b.fix.ztm\"\r\n"},
        // Part way: the code byte fits, the telegrams do not.
        TRefusalCase{"DiskFullPartWay", [](FaultSys& f) { f.writeRoom = 3; },
                     "ZtmScn: not written, error 28 \"a.fix.ztm\"\r\n",
                     "ZtmScn: not written, error 28 \"b.fix.ztm\"\r\n"},
        // The directory refuses a's temporary; b's copy is made.
        TRefusalCase{"CreateRefused",
                     [](FaultSys& f) { f.createFails = {{".a.fix.ztm.ztmscn-", 13}}; },
                     "ZtmScn: not written, error 13 \"a.fix.ztm\"\r\n", WRITTEN("b")},
        TRefusalCase{"FlushFails",
                     [](FaultSys& f) {
                       f.err = 5;
                       f.failFlush = true;
                     },
                     "ZtmScn: not written, error 5 \"a.fix.ztm\"\r\n",
                     "ZtmScn: not written, error 5 \"b.fix.ztm\"\r\n"},
        TRefusalCase{"RenameFails",
                     [](FaultSys& f) {
                       f.err = 5;
                       f.failRename = true;
                     },
                     "ZtmScn: not written, error 5 \"a.fix.ztm\"\r\n",
                     "ZtmScn: not written, error 5 \"b.fix.ztm\"\r\n"},
        // Another run took the name between the check and the rename.
        TRefusalCase{"NameTakenMeanwhile",
                     [](FaultSys& f) {
                       f.err = 17;
                       f.failRename = true;
                     },
                     "ZtmScn: not written, exists \"a.fix.ztm\"\r\n",
                     "ZtmScn: not written, exists \"b.fix.ztm\"\r\n"}),
    [](const ::testing::TestParamInfo<TRefusalCase>& i) { return std::string(i.param.name); });

// Into an output directory whose subdirectories cannot be made (a
// read-only disk, no permission): the copy's error is the making's, not
// that of the create that would follow; nothing is left behind.
TEST(CopyRefused, DirectoryCannotBeMade) {
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/in").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/in/d1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
  WriteFile(dir + "/in/d1/a.ztm", Hex(kFaulty));
  for (const std::uint32_t err : {30u, 13u}) {
    TRun r = RunFake(dir, {"-r", "-x", "in/*.ztm", "out"},
                     [err](FaultSys& f) { f.mkdirFails = {{"out/d1", err}}; });
    EXPECT_NE(r.out.find("ZtmScn: bad cnt 1 pos 4 top 6 src \"in/d1/a.ztm\"\r\n"
                         "ZtmScn: not written, error " +
                         std::to_string(err) + " \"out/d1/a.ztm\"\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(DirNames(dir + "/out"), "");
  }
  // A file where the directory would be is no directory: its error too.
  WriteFile(dir + "/out/d1", "x");
  TRun r = RunFake(dir, {"-r", "-x", "in/*.ztm", "out"}, [](FaultSys&) {});
  EXPECT_NE(r.out.find("ZtmScn: not written, error 17 \"out/d1/a.ztm\"\r\n"), std::string::npos)
      << r.out;
}

// A copy is never more readable than its input: the temporary is made with
// the input's permission bits (then the umask), and so is the copy.
TEST(CopyMode, NoMoreReadableThanInput) {
  const std::string dir = TempDir();
  const mode_t old = umask(022);
  for (const mode_t m : {0600, 0640, 0644, 0400}) {
    WriteFile(dir + "/a.ztm", Hex(kFaulty));
    ASSERT_EQ(chmod((dir + "/a.ztm").c_str(), m), 0);
    TRun r = RunFake(dir, {"-x", "a.ztm"}, [](FaultSys&) {});
    EXPECT_EQ(r.code, 1) << r.out;
    struct stat st;
    ASSERT_EQ(stat((dir + "/a.fix.ztm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, m & 0644) << std::oct << m;
    ASSERT_EQ(unlink((dir + "/a.fix.ztm").c_str()), 0);
    ASSERT_EQ(unlink((dir + "/a.ztm").c_str()), 0);
  }
  umask(old);
}

// A console event while a copy is written ends the run through the
// termination chain, which removes the temporary: no copy, no temporary,
// the input untouched.
TEST(CopyInterrupted, NoTemporaryLeft) {
  const std::string dir = TempDir();
  std::string big = Hex("08");
  for (int k = 0; k < 3000; ++k)
    big += Hex("0004") + std::string(1024, 'x');
  big += Hex("0000");
  WriteFile(dir + "/a.ztm", big);
  TRun r = RunFake(dir, {"-x", "a.ztm"}, [](FaultSys& f) {
    f.onWriteBlock = [] {
      std::thread t([] { ConSigs::Handler(Plat::kCtrlC); });
      t.join();  // never: the event ends the process
    };
  });
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.out.find("ConSigs: Signal received, terminating.\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(DirNames(dir), "a.ztm ");
  EXPECT_EQ(ReadFile(dir + "/a.ztm"), big);
}

// A console event on a thread of its own (as on Windows) just after a copy
// got its name, before its line: the stop removes the copy, for none may be
// there that the run did not tell of.  One after the first copy's line and
// during the second copy keeps the first, line and file.
TEST(CopyInterrupted, NoCopyWithoutItsLine) {
  const std::string dir = TempDir();
  WriteFile(dir + "/a.ztm", Hex(kFaulty));
  auto stop = [] {
    std::thread t([] { ConSigs::Handler(Plat::kCtrlC); });
    t.join();  // never: the event ends the process
  };
  TRun r = RunFake(dir, {"-x", "a.ztm"}, [&](FaultSys& f) {
    f.onFileId = [&](const char* name) {
      if (std::string(name).find("a.fix.ztm") != std::string::npos) stop();
    };
  });
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.out.find("ConSigs: Signal received, terminating.\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ZtmScn: copy"), std::string::npos) << r.out;
  EXPECT_EQ(DirNames(dir), "a.ztm ");
  for (const char* json : {"-j", "-s"}) {
    WriteFile(dir + "/b.ztm", Hex(kFaulty));
    r = RunFake(dir, {json, "-x", "-m", "a.ztm", "b.ztm"}, [&](FaultSys& f) {
      f.onWriteBlock = [&] {
        if (!f.created.empty() && f.created.back().find(".b.fix.ztm") != std::string::npos) stop();
      };
    });
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.out.find(json[1] == 'j' ? "\"copy\":{\"status\":\"written\",\"path\":\"a.fix.ztm\""
                                      : "ZtmScn: copy cnt 3 skipped 2 to \"a.fix.ztm\""),
              std::string::npos)
        << r.out;
    EXPECT_EQ(DirNames(dir), "a.fix.ztm a.ztm b.ztm ") << json;
    ASSERT_EQ(unlink((dir + "/a.fix.ztm").c_str()), 0);
  }
}

}  // namespace
