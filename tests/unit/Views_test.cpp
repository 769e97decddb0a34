// The scan through views of a plain file, on the real system through the
// fake backend: whatever happens to the file under a view (it shrinks, it
// grows, a view fails, the seek back to reading fails), the lines are those
// of a run that reads, over the bytes as they were when read.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>

#include "Child.h"
#include "Damage.h"
#include "Expect.h"
#include "FaultSys.h"
#include "Rdr.h"
#include "RunFake.h"

namespace {

struct TViewCase {
  const char* name;
  std::uint32_t view;   // bytes of a view
  int damages;          // places damaged in the file
  std::function<void(FaultSys&, const std::string& path)> setup;
  // The file the reading run gets, made from the one the run with views
  // started on (as it is after the run).
  std::function<std::string(const std::string&)> after;
};

class ViewsAsReading : public ::testing::TestWithParam<TViewCase> {};

TEST_P(ViewsAsReading, SameLines) {
  const TViewCase& c = GetParam();
  std::mt19937_64 g(12);
  Damage::TFile f = Damage::Make(g, 7, Damage::kText, 6000, 2048);  // some 6 MiB
  for (int k = 0; k < c.damages; ++k)
    Damage::Apply(g, f, Damage::kOverwrite);
  const std::string dir = TempDir();
  const std::string path = dir + "/a.ztm";
  WriteFile(path, f.bytes);
  TRun r = RunFake(dir, {"-s", "-e", "a.ztm"}, [&](FaultSys& s) {
    Rdr::viewBytes = c.view;
    s.onMapView = [&s, &path, &c] {
      static bool said = false;
      if (!said) Plat::Native().Write(Plat::kErr, "viewed\n", 7);
      said = true;
      if (c.setup) c.setup(s, path);
    };
  });
  EXPECT_EQ(r.err, "viewed\n");  // the views were used
  const std::string now = ReadFile(path);
  const std::string reading = c.after ? c.after(f.bytes) : f.bytes;
  EXPECT_EQ(now, reading);
  TRun w = RunFake(dir, {"-s", "-e", "a.ztm"}, [](FaultSys& s) { s.noViews = true; });
  EXPECT_EQ(MaskTicks(r.out), MaskTicks(w.out));
  EXPECT_EQ(r.code, w.code);
  EXPECT_EQ(w.err, "");
}

// Cut `path` to n bytes (once) / add a telegram to it (once).
void CutTo(const std::string& path, off_t n) {
  static bool done = false;
  if (!done && truncate(path.c_str(), n) != 0) std::abort();
  done = true;
}
void Grow(const std::string& path) {
  static bool done = false;
  if (done) return;
  done = true;
  FILE* f = fopen(path.c_str(), "ab");
  fwrite("\x05\x00\x01\x02\x03\x04\x41", 1, 7, f);
  fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ViewsAsReading,
    ::testing::Values(
        TViewCase{"Intact", 4 << 20, 0, nullptr, nullptr},
        TViewCase{"SmallViews", 128 << 10, 0, nullptr, nullptr},
        TViewCase{"Damaged", 128 << 10, 5, nullptr, nullptr},
        // The file shrinks under the first view: the view fails (SIGBUS),
        // the reading goes on and meets the new end.
        TViewCase{"ShrinksUnderView", 4 << 20, 0,
                  [](FaultSys&, const std::string& p) { CutTo(p, 1500000); },
                  [](const std::string& b) { return b.substr(0, 1500000); }},
        TViewCase{"ShrinksUnderLaterView", 128 << 10, 0,
                  [](FaultSys& s, const std::string& p) {
                    if (s.viewRuns == 5) CutTo(p, 2000000);
                  },
                  [](const std::string& b) { return b.substr(0, 2000000); }},
        // The file grows: the views end at its size when they began, the
        // reading takes the rest.
        TViewCase{"Grows", 4 << 20, 0, [](FaultSys&, const std::string& p) { Grow(p); },
                  [](const std::string& b) { return b + std::string("\x05\x00\x01\x02\x03\x04\x41", 7); }},
        // A view fails without a cause the test can see.
        TViewCase{"ViewFails", 128 << 10, 2, [](FaultSys& s, const std::string&) { s.failView = 3; },
                  nullptr}),
    [](const ::testing::TestParamInfo<TViewCase>& i) { return std::string(i.param.name); });

// The file shrinks behind the walk (below where the views got): the
// reading that takes over meets no byte where a telegram should begin.
// That is no end of the file's telegrams: never "ok", however the cut
// falls, with one thread or two.
TEST(Views, ShrinksBehindTheWalk) {
  for (const std::uint32_t cores : {1u, 2u}) {
    std::mt19937_64 g(12);
    const std::string dir = TempDir();
    const std::string path = dir + "/a.ztm";
    WriteFile(path, Damage::Make(g, 7, Damage::kText, 6000, 2048).bytes);
    TRun r = RunFake(dir, {"-s", "-e", "a.ztm"}, [&path, cores](FaultSys& s) {
      s.cores = cores;
      Rdr::viewBytes = 128 << 10;
      Rdr::splitBytes = cores > 1 ? 1 << 20 : 0;
      s.onMapView = [&s, &path] {
        if (s.viewRuns >= 5) CutTo(path, 300000);
      };
    });
    // With two threads the cut may come while the walk from the start is
    // still before it: then it meets the cut as a reading does.
    if (cores == 1) {
      EXPECT_NE(r.out.find("Rdr.Err: Read: file changed while read, pos "), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("ZtmScn: files 1 ok 0 bad 1 cnt "), std::string::npos) << r.out;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ReadFile(path).size(), 300000u);
  }
}

// A fresh directory with a.ztm: n telegrams of up to 2048 bytes from
// `seed`, one place overwritten.
std::string DamagedFile(std::uint64_t seed, std::uint8_t fmt, Damage::TPayload kind, std::uint32_t n) {
  std::mt19937_64 g(seed);
  Damage::TFile f = Damage::Make(g, fmt, kind, n, 2048);
  Damage::Apply(g, f, Damage::kOverwrite);
  const std::string dir = TempDir();
  WriteFile(dir + "/a.ztm", f.bytes);
  return dir;
}

// The seek back to reading fails: the file's fault with -s, the program's
// stop without.
TEST(Views, SeekFails) {
  const std::string dir = DamagedFile(3, 8, Damage::kRandom, 3000);
  auto setup = [](FaultSys& s) {
    s.err = 5;
    s.failSeek = true;
  };
  TRun r = RunFake(dir, {"-s", "a.ztm"}, setup);
  EXPECT_NE(r.out.find("Rdr.Err: Read: cannot read file, error 5, pos "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ZtmScn: files 1 ok 0 bad 1 cnt "), std::string::npos) << r.out;
  r = RunFake(dir, {"a.ztm"}, setup);
  EXPECT_EQ(MaskTicks(r.out), "FIO2.Fatal: Seek: SetFilePointerEx failed, error 5\r\n" + std::string(kTicks));
  EXPECT_EQ(r.code, 255);
}

// A selection walked up to through small views (the count and the
// figures carried across them) shows what the reading shows.
TEST(Views, SelectionAsReading) {
  const std::string dir = DamagedFile(5, 7, Damage::kText, 6000);
  for (const char* sel : {"--tel=2000-2003", "--pos=300000-300800", "--tel=1-1", "--tel=100000-"}) {
    const std::vector<std::string> args = {"-p", "-t", "-s", sel, "a.ztm"};
    TRun r = RunFake(dir, args, [](FaultSys& s) {
      Rdr::viewBytes = 64 << 10;
      s.onMapView = [] {
        static bool said = false;
        if (!said) Plat::Native().Write(Plat::kErr, "viewed\n", 7);
        said = true;
      };
    });
    TRun w = RunFake(dir, args, [](FaultSys& s) { s.noViews = true; });
    EXPECT_EQ(r.err, "viewed\n") << sel;
    EXPECT_EQ(MaskTicks(r.out), MaskTicks(w.out)) << sel;
    EXPECT_NE(r.out.find("ZtmScn: stats size "), std::string::npos) << r.out.substr(0, 300);
  }
}

// A large file walked by two threads (the second half from a guess near
// the middle, met and taken over by the walk from the start): the lines,
// counts and figures of one thread, whatever the damage and wherever it is.
TEST(Views, SplitAsOneThread) {
  const Damage::TKind kinds[] = {Damage::kOverwrite, Damage::kZeroFill, Damage::kDelete,
                                 Damage::kInsert, Damage::kTruncate};
  const std::string dir = TempDir();
  for (int k = 0; k < 10; ++k) {
    std::mt19937_64 g(100 + k);
    const std::uint8_t fmt = k % 3 == 0 ? 3 : k % 3 == 1 ? 7 : 8;
    Damage::TFile f = Damage::Make(g, fmt, k % 2 ? Damage::kText : Damage::kRandom, 5000,
                                   k % 4 == 1 ? 64 : 2048);
    for (int d = 0; d < k % 4; ++d)
      Damage::Apply(g, f, kinds[(k + d) % 5]);
    WriteFile(dir + "/a.ztm", f.bytes);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-s", "-e", "a.ztm"}, {"-t", "-e", "a.ztm"}}) {
      TRun two = RunFake(dir, args, [](FaultSys& s) {
        s.cores = 2;
        Rdr::viewBytes = 64 << 10;
        Rdr::splitBytes = 256 << 10;
        s.onMapView = [&s] {
          static std::atomic<bool> said{false};
          if (s.viewedAside && !said.exchange(true)) Plat::Native().Write(Plat::kErr, "aside\n", 6);
        };
      });
      TRun one = RunFake(dir, args, [](FaultSys&) {
        Rdr::viewBytes = 64 << 10;
        Rdr::splitBytes = 0;
      });
      EXPECT_EQ(MaskTicks(two.out), MaskTicks(one.out)) << "file " << k << " " << args[0];
      EXPECT_EQ(two.code, one.code);
      EXPECT_EQ(one.err, "");
      // An intact file of some MiB is always walked by two threads; a
      // damaged one may stop before the second has begun.
      if (k % 4 == 0) {
        EXPECT_EQ(two.err, "aside\n") << "file " << k;
      } else {
        EXPECT_TRUE(two.err.empty() || two.err == "aside\n") << two.err;
      }
    }
  }
}

// No second thread to be had (the user's limit on threads is reached):
// the walk goes on alone, and the lines are one thread's.
TEST(Views, SplitWithoutThread) {
  if (geteuid() != 0) GTEST_SKIP() << "a user of the test's own needs root";
  const std::string dir = TempDir();  // an intact file: its half is due
  std::mt19937_64 g(3);
  WriteFile(dir + "/a.ztm", Damage::Make(g, 7, Damage::kText, 5000, 2048).bytes);
  chmod(dir.c_str(), 0755);
  chmod((dir + "/a.ztm").c_str(), 0644);
  const std::vector<std::string> args = {"-t", "-e", "a.ztm"};
  TRun one = RunFake(dir, args, [](FaultSys& s) { s.cores = 1; });
  TRun held = RunFake(dir, args, [](FaultSys& s) {
    s.cores = 2;
    Rdr::viewBytes = 64 << 10;
    Rdr::splitBytes = 256 << 10;
    // The threads the run has now, a sanitizer's, and its signal thread.
    rlim_t n = 1;
    if (DIR* d = opendir("/proc/self/task")) {
      n = 0;
      while (const dirent* e = readdir(d))
        n += e->d_name[0] != '.';
      closedir(d);
    }
    n += 1 + kToolThreads;
    const struct rlimit l = {n, n};
    if (setrlimit(RLIMIT_NPROC, &l) != 0 || setgid(54321) != 0 || setuid(54321) != 0) {
      Plat::Exit(202);
    }
  });
  EXPECT_EQ(held.sig, 0);
  EXPECT_EQ(MaskTicks(held.out), MaskTicks(one.out));
  EXPECT_EQ(held.code, one.code);
  EXPECT_EQ(held.err, "");
}

// A view that fails under either thread (the file shrank, as the system
// tells it): the half is dropped or the walk reads on; the lines are the
// reading's.
TEST(Views, SplitWithFailedView) {
  const std::string dir = DamagedFile(7, 7, Damage::kText, 5000);
  const std::vector<std::string> args = {"-t", "-e", "a.ztm"};
  TRun reading = RunFake(dir, args, [](FaultSys& s) { s.noViews = true; });
  for (int fail = 1; fail <= 8; ++fail) {
    TRun r = RunFake(dir, args, [fail](FaultSys& s) {
      s.cores = 2;
      s.failView = fail;
      Rdr::viewBytes = 256 << 10;
      Rdr::splitBytes = 1 << 20;
    });
    EXPECT_EQ(MaskTicks(r.out), MaskTicks(reading.out)) << "view " << fail;
    EXPECT_EQ(r.code, reading.code);
  }
}

}  // namespace
