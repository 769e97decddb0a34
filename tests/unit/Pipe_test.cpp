// The pipeline: what a run writes, the copies it makes and how it ends are
// the one thread's, in every mode, whatever the files hold (compressed,
// faulty, refused, large) and whichever thread a file falls to.
#include <sys/stat.h>
#include <sys/time.h>
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "Child.h"
#include "Damage.h"
#include "Packed.h"
#include "Pipe.h"
#include "FaultSys.h"
#include "FNames.h"
#include "Plat.h"
#include "RunFake.h"

namespace {

// A run on two processors (its worker's opens told on standard error once,
// as "aside"), with every file the listing tells ahead left to the worker
// (so that some surely are its, told from their recordings); the same,
// with the driver checking what it can itself (Shared); and on one.
TRun Two(const std::string& dir, const std::vector<std::string>& args,
         const std::function<void(FaultSys&)>& more = [](FaultSys&) {}, bool only = true) {
  return RunFake(dir, args, [&more, only](FaultSys& s) {
    Pipe::workersOnly = only;
    s.cores = 2;
    s.onOpenAside = [] {
      static std::atomic<bool> said{false};
      if (!said.exchange(true)) Plat::Native().Write(Plat::kErr, "aside\n", 6);
    };
    more(s);
  });
}
TRun Shared(const std::string& dir, const std::vector<std::string>& args,
            const std::function<void(FaultSys&)>& more = [](FaultSys&) {}) {
  return Two(dir, args, more, false);
}
TRun One(const std::string& dir, const std::vector<std::string>& args,
         const std::function<void(FaultSys&)>& more = [](FaultSys&) {}) {
  return RunFake(dir, args, [&more](FaultSys& s) {
    s.cores = 1;
    more(s);
  });
}

// The output with its elapsed time masked: the Ticks line, or the last
// JSON record's milliseconds.
std::string Masked(const std::string& out) {
  // Not std::regex: GCC 12 warns inside it under the sanitizers.
  std::string s = MaskTicks(out);
  const std::string key = "{\"ms\":";
  const std::size_t at = s.rfind(key);
  if (at == std::string::npos || s.size() < at + key.size() + 3) return s;
  const std::size_t end = s.size() - 2;  // the record's "}\n"
  if (s.compare(end, 2, "}\n") != 0) return s;
  for (std::size_t k = at + key.size(); k < end; ++k) {
    if (s[k] < '0' || s[k] > '9') return s;
  }
  return s.substr(0, at) + "{\"ms\":N}\n";
}

// The entries of dir in the order a listing hands them out.
std::vector<std::string> Listed(const std::string& dir) {
  std::vector<std::string> v;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') v.push_back(e->d_name);
  }
  closedir(d);
  return v;
}

// A directory of small files of every kind the reader tells apart: intact
// ones of the three formats (some with no telegram), cut ones, a bad
// length, a byte past the end, an unknown code, an empty one, a code only, gzip's magic on
// garbage, one too large for the second thread, a directory, and (in a
// subdirectory) more of the same for -r.
std::string Mixed() {
  const std::string dir = TempDir();
  std::mt19937_64 g(41);
  const std::uint8_t fmts[] = {3, 7, 8};
  int n = 0;
  auto name = [&n](const std::string& d, const char* kind) {
    return d + "/" + kind + std::to_string(n++) + ".ztm";
  };
  mkdir((dir + "/sub").c_str(), 0755);
  for (const std::string& d : {dir, dir + "/sub"}) {
    for (int k = 0; k < 24; ++k) {
      const std::uint8_t fmt = fmts[k % 3];
      Damage::TFile f = Damage::Make(g, fmt, Damage::kRandom, 1 + k * 7, k % 2 ? 64 : 2048);
      WriteFile(name(d, "ok"), f.bytes);
      if (k % 4 == 0) {
        std::string cut = f.bytes;
        cut.resize(cut.size() - 1 - k % 3);
        WriteFile(name(d, "cut"), cut);
      }
      if (k % 5 == 2) {  // a byte past the last telegram: half a field
        WriteFile(name(d, "tail"), f.bytes + std::string(1, '\x01'));
      }
      if (k % 6 == 1) {
        std::string bad = f.bytes;
        bad[1] = 0;
        bad[2] = 0;
        WriteFile(name(d, "len"), bad);
      }
    }
    WriteFile(name(d, "code"), std::string("\x05\x02\x00" "ab", 5));
    WriteFile(name(d, "empty"), "");
    WriteFile(name(d, "only"), std::string("\x07", 1));
    WriteFile(name(d, "gz"), std::string("\x1f\x8b\x08\x00junkjunk", 12));
    Damage::TFile big = Damage::Make(g, 3, Damage::kText, 400, 2048);  // past a block
    WriteFile(name(d, "big"), big.bytes);
    // Compressed: intact, and cut or damaged in the compressed layer.
    for (Packed::TCodec c : Packed::kCodecs) {
      const std::string z = Packed::Pack(c, Damage::Make(g, 7, Damage::kRandom, 300, 512).bytes);
      WriteFile(name(d, "z") + Packed::Suffix(c), z);
      WriteFile(name(d, "zcut") + Packed::Suffix(c), z.substr(0, z.size() * 2 / 3));
      std::string flip = z;
      flip[flip.size() / 2] = static_cast<char>(flip[flip.size() / 2] ^ 0x10);
      WriteFile(name(d, "zflip") + Packed::Suffix(c), flip);
    }
    mkdir((d + "/dir.ztm").c_str(), 0755);
  }
  return dir;
}

TEST(Pipe, AsOneThread) {
  const std::string dir = Mixed();
  const std::vector<std::vector<std::string>> modes = {
      {"*.ztm"},
      {"-v", "*.ztm"},
      {"-s", "-e", "*.ztm"},
      {"-q", "-s", "*.ztm"},
      {"-t", "-e", "*.ztm"},
      {"-j", "-t", "*.ztm"},
      {"-r", "-s", "-v", "*.ztm"},
      {"-r", "-j", "-t", "-e", "*.ztm"},
      {"-m", "-s", "ok0.ztm", "sub/*.ztm", "nothing.ztm"},
      // What used to be read by the driver alone: compressed files, the
      // telegram lines, the raw bytes at faults.
      {"-s", "-t", "*.ztm*"},
      {"-j", "-e", "*.ztm*"},
      {"-d", "*.ztm"},
      {"-p", "-s", "*.ztm*"},
      {"-p", "-j", "--tel=2-3", "*.ztm"},
      {"-d", "-r", "--pos=0x10-", "-s", "*.ztm"},
  };
  for (const auto& args : modes) {
    const std::string what = ::testing::PrintToString(args);
    TRun two = Two(dir, args);
    TRun one = One(dir, args);
    TRun shared = Shared(dir, args);
    EXPECT_EQ(Masked(two.out), Masked(one.out)) << what;
    EXPECT_EQ(two.code, one.code) << what;
    EXPECT_EQ(Masked(shared.out), Masked(one.out)) << what;
    EXPECT_EQ(shared.code, one.code) << what;
    EXPECT_EQ(one.err, "") << what;
    EXPECT_EQ(two.err, "aside\n") << what;  // the second thread took files
  }
}

// A list of names (find ... | ZtmScn -l -) and names given one by one
// (-m): each name of one file is read ahead of its turn and goes to a
// worker; a name that is anything else (a pattern, a directory, one not
// there, one passed by, a broken line) is expanded in its turn, and the
// names after it are read ahead again once it is behind.  Every line is
// the one thread's, with lines of every ending, empty ones, CR LF and
// NUL-ended names, and refused opens (a stop in the plain run).
TEST(Pipe, NamesOfAListAsOneThread) {
  const std::string dir = Mixed();
  std::vector<std::string> names;
  for (const std::string& n : Listed(dir)) {
    if (n != "dir.ztm" && n != "sub") names.push_back(n);
  }
  ASSERT_GT(names.size(), 40u);
  // Runs of single names between the others, some names twice.
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < names.size(); ++k) {
    lines.push_back(names[k]);
    if (k == 3) lines.push_back("nothing.ztm");
    if (k == 9) lines.push_back("sub/*.ztm");
    if (k == 14) lines.push_back("dir.ztm");
    if (k == 19) lines.push_back("sub/" + Listed(dir + "/sub")[0]);
    if (k == 24) lines.push_back(names[2]);
    if (k == 29) lines.push_back(std::string("bro\0ken.ztm", 9));
  }
  std::string lf, crlf, nul;
  for (const std::string& l : lines) {
    lf += l + "\n";
    crlf += l + (l.size() % 3 == 0 ? "\r\n\n" : "\r\n");
    if (l.find('\0') == std::string::npos) nul += l + std::string(1, '\0');
  }
  WriteFile(dir + "/lf.lst", lf);
  WriteFile(dir + "/crlf.lst", crlf);
  WriteFile(dir + "/nul.lst", nul);
  std::string only;  // single names alone: nothing but them for the worker
  for (const std::string& n : names)
    only += n + "\n";
  WriteFile(dir + "/only.lst", only);
  std::vector<std::string> many = {"-m", "-s", "-e"};
  for (const std::string& l : lines) {
    if (l.find('\0') == std::string::npos) many.push_back(l);
  }
  const std::vector<std::vector<std::string>> modes = {
      {"-l", "-s", "-e", "lf.lst"},
      {"-l", "-v", "crlf.lst"},
      {"-l", "-j", "-t", "lf.lst"},
      {"-l", "-0", "-s", "nul.lst"},
      {"-l", "-s", "--exclude=cut*", "lf.lst"},
      {"-l", "-s", "-e", "only.lst"},
      many,
  };
  const auto refused = [&names](FaultSys& s) {
    for (std::size_t k = 20; k < names.size(); k += 7) s.openFails[names[k]] = 13;
  };
  for (const auto& args : modes) {
    for (const bool refuse : {false, true}) {
      const std::function<void(FaultSys&)> more = [&](FaultSys& s) {
        if (refuse) refused(s);
      };
      const std::string what = ::testing::PrintToString(args) + (refuse ? " refused" : "");
      TRun two = Two(dir, args, more);
      TRun one = One(dir, args, more);
      TRun shared = Shared(dir, args, more);
      EXPECT_EQ(Masked(two.out), Masked(one.out)) << what;
      EXPECT_EQ(two.code, one.code) << what;
      EXPECT_EQ(Masked(shared.out), Masked(one.out)) << what;
      EXPECT_EQ(shared.code, one.code) << what;
      EXPECT_EQ(one.err, "") << what;
      EXPECT_EQ(two.err, "aside\n") << what;  // names read ahead went to the worker
      EXPECT_EQ(one.out.find("nothing.ztm") == std::string::npos, args.back() == "only.lst") << what;
    }
  }
}

// Repaired copies: the same lines, the same copies, byte for byte, whether
// the files were checked on workers or not.
TEST(Pipe, CopiesAsOneThread) {
  const std::string dir = Mixed();
  for (const char* level : {"-c", "-x"}) {
    std::string copies[2];
    TRun runs[2];
    for (int k = 0; k < 2; ++k) {
      const std::string out = dir + "/out" + std::to_string(k);
      ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
      runs[k] = k == 0 ? Two(dir, {level, "*.ztm*", "out0"}) : One(dir, {level, "*.ztm*", "out1"});
      for (const std::string& n : Listed(out))
        copies[k] += n + ":" + ReadFile(out + "/" + n) + "\n";
      for (const std::string& n : Listed(out))
        unlink((out + "/" + n).c_str());
      rmdir(out.c_str());
    }
    std::string two = Masked(runs[0].out);
    for (std::size_t at; (at = two.find("out0")) != std::string::npos;)
      two.replace(at, 4, "out1");
    EXPECT_EQ(two, Masked(runs[1].out)) << level;
    EXPECT_EQ(runs[0].code, runs[1].code) << level;
    EXPECT_EQ(runs[0].code, 1) << level;  // faulty files, every copy made or nothing to keep
    EXPECT_EQ(copies[0], copies[1]) << level;
    EXPECT_NE(copies[0], "") << level;
  }
}

// The system refuses files, or their status, to either thread: the one
// thread's lines (the second thread never tells a refusal; the reader
// meets it again and tells it).
TEST(Pipe, RefusalsAsOneThread) {
  const std::string dir = Mixed();
  const std::vector<std::string> names = Listed(dir);
  const std::vector<std::pair<const char*, std::function<void(FaultSys&)>>> cases = {
      {"open refused", [&names](FaultSys& s) {
         for (std::size_t k = 0; k < names.size(); k += 5) s.openFails[names[k]] = 13;
       }},
      {"status refused", [&names](FaultSys& s) {
         for (std::size_t k = 1; k < names.size(); k += 4) s.attrFails[names[k]] = 13;
       }},
      {"read fails part way", [](FaultSys& s) {
         s.failReadName = "ok1";
         s.failReadAt = 9;
         s.err = 5;
       }},
      {"dates unknown", [](FaultSys& s) { s.failTime = true; s.err = 22; }},
      // The listing fails part way at entries met one, two, three and four
      // ahead of the file read (its failure told in its turn).
      {"listing fails at 9", [&names](FaultSys& s) { s.listFails[names[9]] = 5; }},
      {"listing fails at 10", [&names](FaultSys& s) { s.listFails[names[10]] = 5; }},
      {"listing fails at 11", [&names](FaultSys& s) { s.listFails[names[11]] = 5; }},
      {"listing fails at 12", [&names](FaultSys& s) { s.listFails[names[12]] = 5; }},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-s", "-e", "*.ztm"}, {"-v", "*.ztm"}}) {
      TRun two = Two(dir, args, c.second);
      TRun one = One(dir, args, c.second);
      TRun shared = Shared(dir, args, c.second);
      EXPECT_EQ(Masked(two.out), Masked(one.out)) << c.first << " " << args[0];
      EXPECT_EQ(two.code, one.code) << c.first << " " << args[0];
      EXPECT_EQ(Masked(shared.out), Masked(one.out)) << c.first << " " << args[0];
      EXPECT_EQ(shared.code, one.code) << c.first << " " << args[0];
    }
  }
}

// A listing longer than what is read ahead of it, several times over: the
// entries read ahead are taken in their turn however far the reading is
// ahead, and what stops the read-ahead (a name excluded, a date that stops
// the plain run, a listing that fails part way) does so wherever it falls.
TEST(Pipe, LongListingAsOneThread) {
  const std::string dir = TempDir();
  std::mt19937_64 g(7);
  const int n = 3 * FNames::kAhead + 7;
  for (int k = 0; k < n; ++k) {
    std::string b = Damage::Make(g, k % 2 ? 3 : 7, Damage::kRandom, 1 + k % 5, 64).bytes;
    if (k % 9 == 4) b.resize(b.size() - 1);
    WriteFile(dir + "/f" + std::to_string(k) + ".ztm", b);
  }
  const std::vector<std::string> names = Listed(dir);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(n));
  const auto late = static_cast<std::size_t>(2 * FNames::kAhead + 5);
  const std::vector<std::pair<std::vector<std::string>, std::function<void(FaultSys&)>>> cases = {
      {{"-s", "-e", "*.ztm"}, [](FaultSys&) {}},
      {{"-v", "*.ztm"}, [](FaultSys&) {}},
      {{"-s", "--exclude=f*3.ztm", "*.ztm"}, [](FaultSys&) {}},
      {{"-s", "-e", "*.ztm"}, [&](FaultSys& s) { s.listFails[names[late]] = 5; }},
      {{"-v", "*.ztm"}, [&](FaultSys& s) { s.listFails[names[FNames::kAhead + 1]] = 5; }},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.first);
    TRun two = Two(dir, c.first, c.second);
    TRun one = One(dir, c.first, c.second);
    TRun shared = Shared(dir, c.first, c.second);
    EXPECT_EQ(Masked(two.out), Masked(one.out)) << what;
    EXPECT_EQ(two.code, one.code) << what;
    EXPECT_EQ(Masked(shared.out), Masked(one.out)) << what;
    EXPECT_EQ(shared.code, one.code) << what;
    EXPECT_EQ(two.err, "aside\n") << what;
  }
  // A date that stops the plain run, far into the listing: every file
  // before it told, in order, then the stop.
  const struct timeval old[2] = {{157766400, 0}, {157766400, 0}};  // 1975
  ASSERT_EQ(utimes((dir + "/" + names[late]).c_str(), old), 0);
  TRun two = Two(dir, {"-v", "*.ztm"});
  TRun one = One(dir, {"-v", "*.ztm"});
  TRun shared = Shared(dir, {"-v", "*.ztm"});
  EXPECT_EQ(Masked(two.out), Masked(one.out));
  EXPECT_EQ(Masked(shared.out), Masked(one.out));
  EXPECT_EQ(one.code, 255);
  EXPECT_EQ(two.code, 255);
  EXPECT_EQ(shared.code, 255);
  EXPECT_NE(one.out.find("src \"" + names[late - 1] + "\""), std::string::npos);
}

// A plain run stops at an entry whose date cannot be packed.  When that
// entry was read ahead (for the second thread, up to four entries ahead,
// its files taken or not) while the files before it were being checked,
// the stop still comes after their lines: the lines of every file before
// it, then the stop.
TEST(Pipe, DateStopInItsTurn) {
  for (int at = 3; at <= 11; ++at) {
    const bool cut = at % 2 == 0;  // else intact, the second thread's answers taken
    const std::string dir = TempDir();
    std::mt19937_64 g(at);
    for (int k = 0; k < 14; ++k) {
      std::string b = Damage::Make(g, 3, Damage::kRandom, 5, 64).bytes;
      if (cut) b.resize(b.size() - 1);
      WriteFile(dir + "/f" + std::to_string(k) + ".ztm", b);
    }
    const std::vector<std::string> names = Listed(dir);
    const struct timeval old[2] = {{157766400, 0}, {157766400, 0}};  // 1975
    ASSERT_EQ(utimes((dir + "/" + names[static_cast<std::size_t>(at)]).c_str(), old), 0);
    TRun two = Two(dir, {"-v", "*.ztm"});
    TRun one = One(dir, {"-v", "*.ztm"});
    EXPECT_EQ(Masked(two.out), Masked(one.out)) << "entry " << at;
    if (!cut && at > 4) {
      EXPECT_EQ(two.err, "aside\n") << "entry " << at;
    }
    EXPECT_EQ(two.code, one.code);
    EXPECT_EQ(one.code, 255);
    // Every file listed before it was told (the plain run's stop: no option
    // of ours, -v only shows the names).
    for (int k = 0; k < at; ++k) {
      EXPECT_NE(one.out.find("src \"" + names[static_cast<std::size_t>(k)] + "\""), std::string::npos)
          << names[static_cast<std::size_t>(k)];
    }
    EXPECT_NE(one.out.find("FileTimeToDosDateTime failed"), std::string::npos);
  }
}

}  // namespace
