// The reader through views against the reader reading, in this process on
// the system's own backend: natively, and built as a Windows program
// (ztmunit.exe) under Wine, where the views are the Windows backend's.  Over
// intact, damaged and cut files of both layouts, with views large and
// small, a second half on another thread, and a view that fails (the fault
// backend's) under the walk, the half or the digest: the same lines, the
// same result, figures and digest.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Damage.h"
#include "FaultSys.h"
#include "Rdr.h"
#include "Scratch.h"
#include "TextSink.h"

namespace {

struct TSetting {
  const char* name;
  std::uint32_t view;   // bytes of a view
  std::uint64_t split;  // a second half from this size on (0: none)
  std::uint32_t cores;
  int failView;         // the view that fails, 1 the first (0: none)
};

// What the reader told and came to, the figures and digest with it.
struct TTold {
  std::string text;
  int viewRuns = 0;
  bool aside = false;  // a view was made on another thread (the half)
};

std::string Figures(const Rdr::TResult& r) {
  const Stat::TAgg& a = r.stats;
  std::string s = ResultText(r) + "cnt " + std::to_string(a.cnt) + " first " +
                  std::to_string(a.rfirst) + " last " + std::to_string(a.rlast) + " rmin " +
                  std::to_string(a.rmin) + " rmax " + std::to_string(a.rmax) + " same " +
                  std::to_string(a.same) + " step " + std::to_string(a.step) + " digest " +
                  r.digest + "\n";
  return s;
}

TTold Check(const std::string& path, bool views, const TSetting& s, bool stats, bool digest) {
  Rdr::InitModule();
  FaultSys f(*Plat::sys);
  f.noViews = !views;
  f.failView = views ? s.failView : 0;
  f.cores = s.cores;
  Plat::TSys* const old = Plat::sys;
  const std::uint32_t view = Rdr::viewBytes;
  const std::uint64_t split = Rdr::splitBytes;
  Plat::sys = &f;
  Rdr::viewBytes = s.view;
  Rdr::splitBytes = s.split;
  TTold t;
  {
    TRecorder rec;
    const Rdr::TMemoryPtr mem = Rdr::NewMemory();
    Rdr::TOptions o;
    o.stats = stats;
    o.digest = digest;
    const Rdr::TResult res = CheckFile(rec, *mem, path, o);
    t.text = rec.s + Figures(res);
  }
  t.viewRuns = f.viewRuns;
  t.aside = f.viewedAside;
  Plat::sys = old;
  Rdr::viewBytes = view;
  Rdr::splitBytes = split;
  return t;
}

TEST(ReaderViews, AsReading) {
  const TScratchDir dir;
  std::mt19937_64 g(7);
  std::vector<std::string> files;
  {
    Damage::TFile seven = Damage::Make(g, 7, Damage::kText, 3000, 2048);  // some 3 MiB
    files.push_back(dir.Put("intact7.ztm", seven.bytes));
    Damage::TFile three = Damage::Make(g, 3, Damage::kRandom, 3000, 2048);
    for (int k = 0; k < 4; ++k)
      Damage::Apply(g, three, Damage::kOverwrite);
    files.push_back(dir.Put("damaged3.ztm", three.bytes));
    files.push_back(dir.Put("cut7.ztm", seven.bytes.substr(0, seven.bytes.size() * 3 / 4 + 5)));
  }
  const TSetting settings[] = {
      {"large views", 4u << 20, 0, 1, 0},
      {"small views", 128u << 10, 0, 1, 0},
      {"two halves", 128u << 10, 1u << 20, 2, 0},
      {"first view fails", 128u << 10, 0, 1, 1},
      {"a later view fails", 128u << 10, 0, 1, 4},
      {"a view of the halves fails", 128u << 10, 1u << 20, 2, 3},
  };
  for (const std::string& path : files) {
    for (const TSetting& s : settings) {
      for (const bool digest : {false, true}) {
        const bool stats = !digest;
        const TTold reading = Check(path, false, s, stats, digest);
        const TTold viewed = Check(path, true, s, stats, digest);
        EXPECT_EQ(reading.viewRuns, 0);
        EXPECT_GT(viewed.viewRuns, 0) << path << ", " << s.name;  // the views were used
        if (s.split != 0 && !digest) {
          EXPECT_TRUE(viewed.aside) << path << ", " << s.name;  // and the half
        }
        EXPECT_EQ(viewed.text, reading.text) << path << ", " << s.name << (digest ? ", digest" : "");
      }
    }
  }
}

}  // namespace
