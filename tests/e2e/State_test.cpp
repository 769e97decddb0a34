// --state end to end, natively and under Wine: night after night over one
// archive (new, same, changed, corrupt, missing, and a corrupt file's old
// digest kept until a write is seen), --quick and --recheck, JSON records,
// the states a run refuses, and a run killed part way that leaves whole
// rows for the next one to go on from.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

// The output with each file's lines (a fault line and its verdict line) as
// one unit, the units in name order: the listing's order is the system's.
// The total and the Ticks line stay last.
std::string Sorted(const std::string& out) {
  std::vector<std::string> units;
  std::string unit, tail;
  std::size_t k = 0;
  for (std::size_t e; (e = out.find("\r\n", k)) != std::string::npos; k = e + 2) {
    const std::string line = out.substr(k, e + 2 - k);
    if (line.rfind("ZtmScn: files ", 0) == 0 || line.rfind("Ticks: ", 0) == 0) {
      tail += line;
      continue;
    }
    unit += line;
    if (line.rfind("Rdr.Err: ", 0) != 0) {
      units.push_back(unit);
      unit.clear();
    }
  }
  std::sort(units.begin(), units.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find(" src \"")) < b.substr(b.find(" src \""));
  });
  std::string s;
  for (const std::string& u : units)
    s += u;
  return s + unit + tail;
}

std::string Verdict(const std::string& name, const std::string& rest, const char* state) {
  return "ZtmScn: " + rest + " state " + state + " src \"" + name + "\"";
}

std::string Total(int files, int ok, int bad, int cnt, const std::string& states) {
  return "ZtmScn: files " + std::to_string(files) + " ok " + std::to_string(ok) + " bad " +
         std::to_string(bad) + " cnt " + std::to_string(cnt) + " " + states;
}

const char kCorrupt[] = "Rdr.Err: State: content changed, size and time unchanged, pos 0 top 4";
const char kZero[] = "Rdr.Err: Read: tel len is zero, pos 4 top 6";

// Rewrites a file's bytes and gives it back its last-write time: a change
// no write recorded (bit rot, a tool that restores times).
void Rot(const std::string& path, const std::string& bytes) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  WriteFile(path, bytes);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A new version: other bytes and a later time.
void Rewrite(const std::string& path, const std::string& bytes) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  WriteFile(path, bytes);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += 10;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class StateRun : public ::testing::Test {
 protected:
  std::string dir = TempDir();
  const std::string a = Hex("03 0100 41"), b = Hex("03 0200 4142"), c = Hex("03 0100 41 0000");
  void SetUp() override {
    WriteFile(dir + "/a.ztm", a);
    WriteFile(dir + "/b.ztm", b);
    WriteFile(dir + "/c.ztm", c);
    WriteFile(dir + "/d.ztm", a);
  }
  void Expect(const std::vector<std::string>& args, std::initializer_list<std::string> lines,
              int code, const char* night) {
    const TRun r = RunExe(args, dir);
    EXPECT_EQ(Sorted(MaskTicks(r.out)), Lines(lines) + kTicks) << night;
    EXPECT_EQ(r.err, "") << night;
    EXPECT_EQ(r.code, code) << night;
  }
};

TEST_F(StateRun, NightAfterNight) {
  const std::vector<std::string> run = {"--state=s.db", "-e", "*.ztm"};
  Expect(run,
         {Verdict("a.ztm", "ok cnt 1 top 4", "new"), Verdict("b.ztm", "ok cnt 1 top 5", "new"),
          kZero, Verdict("c.ztm", "bad cnt 1 pos 4 top 6", "new"),
          Verdict("d.ztm", "ok cnt 1 top 4", "new"),
          Total(4, 3, 1, 4, "new 4 same 0 changed 0 corrupt 0 missing 0 skipped 0")},
         1, "first");
  Expect(run,
         {Verdict("a.ztm", "ok cnt 1 top 4", "same"), Verdict("b.ztm", "ok cnt 1 top 5", "same"),
          kZero, Verdict("c.ztm", "bad cnt 1 pos 4 top 6", "same"),
          Verdict("d.ztm", "ok cnt 1 top 4", "same"),
          Total(4, 3, 1, 4, "new 0 same 4 changed 0 corrupt 0 missing 0 skipped 0")},
         1, "second");
  Rot(dir + "/a.ztm", Hex("03 0100 5A"));
  Rewrite(dir + "/b.ztm", Hex("03 0200 4142 0100 43"));
  ASSERT_EQ(unlink((dir + "/d.ztm").c_str()), 0);
  WriteFile(dir + "/e.ztm", b);
  Expect(run,
         {kCorrupt, Verdict("a.ztm", "bad cnt 1 pos 0 top 4", "corrupt"),
                      Verdict("b.ztm", "ok cnt 2 top 8", "changed"), kZero,
                      Verdict("c.ztm", "bad cnt 1 pos 4 top 6", "same"),
                      std::string("ZtmScn: missing src \"d.ztm\""),
                      Verdict("e.ztm", "ok cnt 1 top 5", "new"),
                      Total(5, 2, 3, 5, "new 1 same 1 changed 1 corrupt 1 missing 1 skipped 0")},
         1, "third");
  // The quick run reads what the state cannot vouch for: the corrupt
  // file, read again each night until a write is seen.
  Expect({"--state=s.db", "-e", "--quick", "*.ztm"},
         {kCorrupt, Verdict("a.ztm", "bad cnt 1 pos 0 top 4", "corrupt"),
          Verdict("b.ztm", "ok cnt 2 top 8", "same"), kZero,
          Verdict("c.ztm", "bad cnt 1 pos 4 top 6", "same"),
          "ZtmScn: missing src \"d.ztm\"", Verdict("e.ztm", "ok cnt 1 top 5", "same"),
          Total(5, 2, 3, 5, "new 0 same 3 changed 0 corrupt 1 missing 1 skipped 3")},
         1, "quick");
  // The digest it had before it rotted was kept: its old bytes are the
  // same file again.
  Rot(dir + "/a.ztm", a);
  Expect({"--state=s.db", "a.ztm"},
         {Verdict("a.ztm", "ok cnt 1 top 4", "same"),
          Total(1, 1, 0, 1, "new 0 same 1 changed 0 corrupt 0 missing 0 skipped 0")},
         0, "healed");
}

// What --quick cannot see (bytes changed under the same size and time),
// --recheck finds over its nights: each night reads one slice, and after N
// nights every file was read.
TEST_F(StateRun, QuickAndItsRecheck) {
  for (const char* n : {"/f1.ztm", "/f2.ztm", "/f3.ztm", "/f4.ztm", "/f5.ztm", "/f6.ztm"})
    WriteFile(dir + n, a);
  ASSERT_EQ(RunExe({"--state=s.db", "*.ztm"}, dir).code, 0);
  std::vector<std::string> names = {"a.ztm", "b.ztm", "d.ztm", "f1.ztm", "f2.ztm",
                                    "f3.ztm", "f4.ztm", "f5.ztm", "f6.ztm"};
  for (const std::string& n : names)
    Rot(dir + "/" + n, n == "b.ztm" ? Hex("03 0200 4143") : Hex("03 0100 42"));
  TRun r = RunExe({"--state=s.db", "--quick", "*.ztm"}, dir);
  EXPECT_EQ(r.out.find("corrupt 0 missing 0 skipped 10\r\n") != std::string::npos, true) << r.out;
  std::vector<std::string> found;
  for (int k = 0; k < 3; ++k) {
    r = RunExe({"--state=s.db", "--quick", "--recheck=" + std::to_string(k) + "/3", "*.ztm"}, dir);
    EXPECT_EQ(r.code, 0) << k;
    for (const std::string& n : names) {
      const bool corrupt = r.out.find("state corrupt src \"" + n + "\"") != std::string::npos;
      const bool same = r.out.find("state same src \"" + n + "\"") != std::string::npos;
      EXPECT_NE(corrupt, same) << n << " night " << k;
      // Once found, it is read (and found) every night.
      if (std::find(found.begin(), found.end(), n) != found.end()) {
        EXPECT_TRUE(corrupt) << n;
      }
      if (corrupt && std::find(found.begin(), found.end(), n) == found.end()) found.push_back(n);
    }
  }
  EXPECT_EQ(found.size(), names.size());
}

TEST_F(StateRun, JsonRecords) {
  ASSERT_EQ(RunExe({"--state=s.db", "-m", "a.ztm", "c.ztm"}, dir).code, 0);
  Rot(dir + "/a.ztm", Hex("03 0100 5A"));
  const TRun r = RunExe({"--state=s.db", "-j", "-e", "-m", "a.ztm", "c.ztm", "b.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            "{\"path\":\"a.ztm\",\"status\":\"bad\",\"state\":\"corrupt\",\"fmt\":3,\"cnt\":1,"
            "\"top\":4,\"fault\":{\"text\":\"State: content changed, size and time unchanged\","
            "\"pos\":0,\"top\":4}}" + std::string(kWin ? "\r\n" : "\n") +
                "{\"path\":\"c.ztm\",\"status\":\"bad\",\"state\":\"same\",\"fmt\":3,\"cnt\":1,"
                "\"top\":6,\"fault\":{\"text\":\"Read: tel len is zero\",\"pos\":4,\"top\":6}}" +
                (kWin ? "\r\n" : "\n") +
                "{\"path\":\"b.ztm\",\"status\":\"ok\",\"state\":\"new\",\"fmt\":3,\"cnt\":1,"
                "\"top\":5}" + (kWin ? "\r\n" : "\n") +
                "{\"files\":3,\"ok\":1,\"bad\":2,\"cnt\":3,\"new\":1,\"same\":1,\"changed\":0,"
                "\"corrupt\":1,\"missing\":0,\"skipped\":0}" + (kWin ? "\r\n" : "\n") +
                "{\"ms\":" + r.out.substr(r.out.rfind(':') + 1));
  EXPECT_EQ(r.code, 1);
}

struct TRefusedCase {
  const char* label;
  std::vector<std::string> args;
  std::string err;  // without its line end
};

class StateRefused : public StateRun, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(StateRefused, BeforeAnyInputIsRead) {
  const TRefusedCase& c = GetParam();
  WriteFile(dir + "/text.db", "no database, just a few words of text and more of them\n");
  const TRun r = RunExe(c.args, dir);
  EXPECT_EQ(MaskTicks(r.out), kTicks) << c.label;
  EXPECT_EQ(r.err, c.err + "\r\n") << c.label;
  EXPECT_EQ(r.code, 255) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateRefused,
    ::testing::Values(
        TRefusedCase{"NotADatabase", {"--state=text.db", "*.ztm"},
                     "Error: State \"text.db\": file is not a database"},
        TRefusedCase{"NoDirectory", {"--state=" + P("none/s.db"), "*.ztm"},
                     "Error: State \"" + P("none/s.db") + "\": unable to open database file"},
        TRefusedCase{"QuickAlone", {"--quick", "*.ztm"},
                     "Error: Option needs --state: 'quick'\r\r\nTry 'ZtmScn -h' for help."},
        TRefusedCase{"RecheckAlone", {"--state=s.db", "--recheck=0/2", "*.ztm"},
                     "Error: Option needs --quick: 'recheck'\r\r\nTry 'ZtmScn -h' for help."},
        TRefusedCase{"RecheckBeyond", {"--state=s.db", "--quick", "--recheck=2/2", "*.ztm"},
                     "Error: Invalid option: '--recheck=2/2'\r\r\nTry 'ZtmScn -h' for help."},
        TRefusedCase{"StandardInput", {"--state=s.db", "-i", "a.ztm"},
                     "Error: Conflicting options: 'i'\r\r\nTry 'ZtmScn -h' for help."}),
    [](const ::testing::TestParamInfo<TRefusedCase>& i) { return std::string(i.param.label); });

// Another run's state: the run waits a few seconds, then is refused.
TEST_F(StateRun, HeldByAnotherRun) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir + "/s.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE t (x);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const TRun r = RunExe({"--state=s.db", "*.ztm"}, dir);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(MaskTicks(r.out), kTicks);
  EXPECT_EQ(r.err, "Error: State \"s.db\": in use by another run (database is locked)\r\n");
  EXPECT_EQ(r.code, 255);
}

#ifdef ZTMSCN_WINE
// One state for both builds over one disk: what the POSIX build recorded
// (times in nanoseconds) the Windows build finds the same (its times in
// steps of 100 ns), and the other way round.
TEST_F(StateRun, OneStateForBothBuilds) {
  const auto native = [this] {
    const std::string cmd = "cd '" + dir + "' && '" ZTMSCN_NATIVE_EXE "' --state=s.db '*.ztm'";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char b[4096];
    for (std::size_t n; (n = fread(b, 1, sizeof b, p)) > 0;)
      out.append(b, n);
    pclose(p);
    return out;
  };
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  for (const char* n : {"/a.ztm", "/b.ztm", "/c.ztm", "/d.ztm"})
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + n).c_str(), times, 0), 0);
  const std::string first = native();
  EXPECT_NE(first.find(" new 4 same 0 changed 0 corrupt 0 missing 0 skipped 0\r\n"), std::string::npos)
      << first;
  TRun r = RunExe({"--state=s.db", "*.ztm"}, dir);
  EXPECT_NE(r.out.find(" new 0 same 4 changed 0 corrupt 0 missing 0 skipped 0\r\n"), std::string::npos)
      << r.out;
  r = RunExe({"--state=s.db", "--quick", "*.ztm"}, dir);
  EXPECT_NE(r.out.find(" new 0 same 4 changed 0 corrupt 0 missing 0 skipped 4\r\n"), std::string::npos)
      << r.out;
  const std::string again = native();
  EXPECT_NE(again.find(" new 0 same 4 changed 0 corrupt 0 missing 0 skipped 0\r\n"), std::string::npos)
      << again;
}
#endif

#ifndef ZTMSCN_WINE  // Wine runs as the user who owns its prefix: nothing is refused it
TEST_F(StateRun, ReadOnly) {
  ASSERT_EQ(RunExe({"--state=s.db", "*.ztm"}, dir).code, 0);
  ASSERT_EQ(chmod((dir + "/s.db").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  TExec nobody;
  nobody.unprivileged = true;
  const TRun r = RunExeWith({"--state=s.db", "*.ztm"}, dir, nobody);
  if (r.code == 201 || r.code == 202) GTEST_SKIP() << "user 65534 cannot reach " << dir;
  EXPECT_EQ(MaskTicks(r.out), kTicks);
  EXPECT_EQ(r.err.rfind("Error: State \"s.db\": ", 0), 0u) << r.err;
  EXPECT_EQ(r.code, 255);
}

// A run killed part way (kill -9) leaves the rows it committed whole; the
// next run with --quick goes on from them.  The names come through a FIFO,
// so that the run is known to stand between two files when it is killed,
// a commit behind it.
TEST_F(StateRun, KilledRunLeavesWholeRows) {
  for (int k = 0; k < 6; ++k)
    WriteFile(dir + "/n" + std::to_string(k) + ".ztm", b);
  const std::string fifo = dir + "/names";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> over{false};
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string first = "n0.ztm\nn1.ztm\nn2.ztm\n";
    if (write(fd, first.data(), first.size()) < 0) {}
    // Past the second a commit waits for, then one more file.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    if (write(fd, "n3.ztm\n", 7) < 0) {}
    while (!over)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(fd);
  });
  const TRun r = RunExeWatched({"--state=s.db", "-l", "names"}, dir,
                               [](int pid, const std::string& out) {
                                 if (out.find("n3.ztm") != std::string::npos) kill(pid, SIGKILL);
                               });
  over = true;
  writer.join();
  EXPECT_EQ(r.sig, SIGKILL) << r.out;
  // Four files were told and committed; every row is whole.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir + "/s.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT count(*) FROM files WHERE digest IS NOT NULL AND"
                               " size = 5 AND status = 'new' AND verdict = 'ok' AND cnt = 1",
                               -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 4);
  sqlite3_finalize(s);
  sqlite3_close(db);
  const TRun next = RunExe({"--state=s.db", "--quick", "n*.ztm"}, dir);
  EXPECT_NE(next.out.find(" new 2 same 4 changed 0 corrupt 0 missing 0 skipped 4\r\n"),
            std::string::npos)
      << next.out;
  EXPECT_EQ(next.code, 0);
}
#endif

}  // namespace
