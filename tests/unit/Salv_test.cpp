// The salvage walk: -c keeps exactly what the reader delivers before the
// first fault; -x keeps every telegram that chains again past the damage,
// held to figures measured over simulated damaged files; the window slides
// over big files without changing what is kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Child.h"
#include "Damage.h"
#include "RefReader.h"
#include "Salv.h"

namespace {

// The bytes of a string, handed out in chunks of the sizes `chunk` gives;
// a read fails (error 5) once failAt bytes were handed out.
class TStrSource : public Salv::TSource {
 public:
  explicit TStrSource(const std::string& b) : bytes(b) {}
  std::function<std::uint32_t()> chunk;
  std::uint64_t failAt = ~0ull;
  bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got, std::uint32_t& err) override {
    got = 0;
    if (at >= failAt) {
      err = 5;
      return false;
    }
    std::uint64_t k = std::min<std::uint64_t>(n, bytes.size() - at);
    if (chunk) k = std::min<std::uint64_t>(k, chunk());
    k = std::min<std::uint64_t>(k, failAt - at);
    bytes.copy(reinterpret_cast<char*>(d), static_cast<std::size_t>(k), static_cast<std::size_t>(at));
    at += k;
    got = static_cast<std::uint32_t>(k);
    return true;
  }

 private:
  const std::string& bytes;
  std::uint64_t at = 0;
};

// What was written; a write fails once room bytes were taken.
class TStrSink : public Salv::TSink {
 public:
  std::string bytes;
  std::uint64_t room = ~0ull;
  int writes = 0;
  bool Write(const std::uint8_t* d, std::uint32_t n) override {
    ++writes;
    if (bytes.size() + n > room) return false;
    bytes.append(reinterpret_cast<const char*>(d), n);
    return true;
  }
};

struct TKept {
  std::string bytes;
  Salv::TOutcome o;
};

TKept Walk(const std::string& file, Salv::TLevel level, bool trace = false,
           std::function<std::uint32_t()> chunk = nullptr) {
  TStrSource src(file);
  src.chunk = std::move(chunk);
  TStrSink sink;
  TKept k;
  Salv::Walk(src, sink, level, k.o, trace);
  k.bytes = sink.bytes;
  return k;
}

std::string Ranges(const std::vector<Salv::TRange>& v) {
  std::string s;
  for (const auto& r : v)
    s += "[" + std::to_string(r.from) + "," + std::to_string(r.to) + ")";
  return s;
}

// ---- Small files, every level -------------------------------------------

struct TSmallCase {
  const char* name;
  const char* file;  // hex
  // Per level (cut, rule, first-8): the bytes kept (hex) and the skipped ranges.
  const char* kept[3];
  const char* skipped[3];
};

class SalvSmall : public ::testing::TestWithParam<TSmallCase> {};

TEST_P(SalvSmall, KeptAndSkipped) {
  const TSmallCase& c = GetParam();
  const std::string file = Hex(c.file);
  const Salv::TLevel levels[3] = {Salv::TLevel::kCut, Salv::TLevel::kRule, Salv::TLevel::kFirst8};
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    const TKept k = Walk(file, levels[l]);
    EXPECT_EQ(k.bytes, Hex(c.kept[l]));
    EXPECT_EQ(Ranges(k.o.skipped), c.skipped[l]);
    EXPECT_EQ(k.o.kept, k.bytes.size());
    EXPECT_EQ(k.o.size, file.size());
    // What is kept and what is skipped make up the file.
    std::uint64_t left = 0;
    for (const auto& r : k.o.skipped)
      left += r.to - r.from;
    if (k.o.kept > 0) {
      EXPECT_EQ(k.o.kept + left, file.size());
    }
  }
}

// Ten telegrams of one byte, three bytes each.
#define TEN "0100 41 0100 42 0100 43 0100 44 0100 45 0100 46 0100 47 0100 48 0100 49 0100 4A"
#define NINE "0100 42 0100 43 0100 44 0100 45 0100 46 0100 47 0100 48 0100 49 0100 4A"

INSTANTIATE_TEST_SUITE_P(
    Walks, SalvSmall,
    ::testing::Values(
        TSmallCase{"Intact", "03" TEN, {"03" TEN, "03" TEN, "03" TEN}, {"", "", ""}},
        TSmallCase{"Empty", "", {"", "", ""}, {"", "", ""}},
        TSmallCase{"CodeOnly", "08", {"", "", ""}, {"", "", ""}},
        TSmallCase{"Unsupported", "05 0100 41", {"", "", ""}, {"", "", ""}},
        // The file ends inside a length: a cut, never searched past.
        TSmallCase{"CutInLength", "03 0100 41 01", {"03 0100 41", "03 0100 41", "03 0100 41"},
                   {"[4,5)", "[4,5)", "[4,5)"}},
        // Inside a payload, even when the rest would chain to the end.
        TSmallCase{"CutInPayload", "03 0100 41 FF00 0100 41 0100 42",
                   {"03 0100 41", "03 0100 41", "03 0100 41"}, {"[4,12)", "[4,12)", "[4,12)"}},
        // Format 7 cut in its reference.
        TSmallCase{"CutInReference", "07 0500 01000000 41 0500 0200",
                   {"07 0500 01000000 41", "07 0500 01000000 41", "07 0500 01000000 41"},
                   {"[8,12)", "[8,12)", "[8,12)"}},
        // A fault in the first telegram: -c keeps nothing, -x finds the two
        // telegrams that end exactly at the end of the file.
        TSmallCase{"FaultInFirst", "03 0000 0100 41 0100 42",
                   {"", "03 0100 41 0100 42", "03 0100 41 0100 42"},
                   {"[1,9)", "[1,3)", "[1,3)"}},
        // One telegram before the end is not enough to chain again.
        TSmallCase{"OneAfterFaultIsNotEnough", "03 0100 41 0000 0100 42",
                   {"03 0100 41", "03 0100 41", "03 0100 41"},
                   {"[4,9)", "[4,9)", "[4,9)"}},
        // A bridge: at 6 a length of 5 jumps over garbage and the true
        // telegram at 10 onto the one at 13.  The first start that chains
        // 8 is the bridge (one invented, one lost); the rule takes the true
        // start within its lookahead (same reach and count, later).
        TSmallCase{"BridgeOutOfGarbage", "03 0100 41 0000 0500 5A5A" TEN,
                   {"03 0100 41", "03 0100 41" TEN, "03 0100 41 0500 5A5A" TEN},
                   {"[4,40)", "[4,10)", "[4,6)"}},
        // A fault in format 7: a length below 5 (4 is a reference and no
        // payload), then the true chain.
        TSmallCase{"Format7", "07 0500 00000000 41 0400 00000000 0500 01000000 42 0500 02000000 43",
                   {"07 0500 00000000 41", "07 0500 00000000 41 0500 01000000 42 0500 02000000 43",
                    "07 0500 00000000 41 0500 01000000 42 0500 02000000 43"},
                   {"[8,28)", "[8,14)", "[8,14)"}}),
    [](const ::testing::TestParamInfo<TSmallCase>& i) { return std::string(i.param.name); });

// ---- -c over simulated damage --------------------------------------------

// The position of the reader's first fault in its reading, or -1.
std::int64_t FirstFault(const std::string& file) {
  const std::string r = Ref::Expected(file);
  const std::size_t f = r.find(", pos ");
  if (f == std::string::npos) return -1;
  return static_cast<std::int64_t>(std::stoull(r.substr(f + 6), nullptr, 16));
}

// -c keeps exactly the bytes before the first fault, and nothing when no
// telegram precedes it.
TEST(SalvCut, BytesBeforeTheFirstFault) {
  std::mt19937_64 g(20261213);
  int checked = 0;
  for (int k = 0; k < 600; ++k) {
    const std::uint8_t fmt = "\x03\x07\x08"[k % 3];
    Damage::TFile f = Damage::Make(g, fmt, static_cast<Damage::TPayload>(k / 3 % 3), 40,
                                   k % 2 ? 2048 : 40);
    Damage::Apply(g, f, static_cast<Damage::TKind>(k / 9 % 5));
    const std::int64_t pos = FirstFault(f.bytes);
    const TKept c = Walk(f.bytes, Salv::TLevel::kCut);
    SCOPED_TRACE(k);
    if (pos < 0) {
      EXPECT_EQ(c.bytes, f.bytes);  // intact: the walk keeps it all
      continue;
    }
    ++checked;
    const std::string before = f.bytes.substr(0, static_cast<std::size_t>(pos));
    EXPECT_EQ(c.bytes, pos > 1 ? before : "");
    if (pos > 1 && static_cast<std::size_t>(pos) < f.bytes.size()) {
      ASSERT_EQ(c.o.skipped.size(), 1u);
      EXPECT_EQ(c.o.skipped[0].from, static_cast<std::uint64_t>(pos));
      EXPECT_EQ(c.o.skipped[0].to, f.bytes.size());
    }
  }
  EXPECT_GT(checked, 400);  // most damage is seen
}

// ---- -x over simulated damage: the figures --------------------------------

struct TTally {
  std::uint64_t files = 0, lost = 0, invented = 0;
  double Lost() const { return files ? static_cast<double>(lost) / files : 0; }
  double Invented() const { return files ? static_cast<double>(invented) / files : 0; }
};

// Walks f at the level and counts the intact telegrams left out and the
// telegrams kept that are not intact ones.
void Count(const Damage::TFile& f, const std::set<std::pair<std::uint64_t, std::uint64_t>>& intact,
           Salv::TLevel level, TTally& t) {
  const TKept k = Walk(f.bytes, level, true);
  std::set<std::pair<std::uint64_t, std::uint64_t>> kept;
  for (const auto& r : k.o.telegrams)
    kept.insert({r.from, r.to});
  ++t.files;
  for (const auto& i : intact)
    t.lost += kept.count(i) == 0;
  for (const auto& r : kept)
    t.invented += intact.count(r) == 0;
}

const char* const kKinds[] = {"overwrite", "zero fill", "delete", "insert", "several", "truncate"};

// Damaged files of every kind, format and payload on a fixed seed; the
// rule is held to its figures, beside first-start-of-8 and cut (printed for
// the README's table).
TEST(SalvFigures, RuleAgainstFirst8AndCut) {
  std::mt19937_64 g(31);
  TTally all[3];
  TTally byKind[6][3];
  const Salv::TLevel levels[3] = {Salv::TLevel::kRule, Salv::TLevel::kFirst8, Salv::TLevel::kCut};
  const int kPer = 15;  // files per kind, format, payload and length
  for (int kind = 0; kind < 6; ++kind) {
    for (std::uint8_t fmt : {3, 7, 8}) {
      for (int pay = 0; pay < 3; ++pay) {
        for (std::uint32_t maxLen : {64u, 2048u}) {
          for (int n = 0; n < kPer; ++n) {
            Damage::TFile f = Damage::Make(g, fmt, static_cast<Damage::TPayload>(pay), 300, maxLen);
            if (kind == 4) {
              for (int d = 0; d < 3; ++d)
                Damage::Apply(g, f, static_cast<Damage::TKind>(g() % 4));
            } else {
              Damage::Apply(g, f, static_cast<Damage::TKind>(kind == 5 ? 4 : kind));
            }
            const auto intact = Damage::Intact(f);
            if (intact.size() == f.tels.size() && FirstFault(f.bytes) < 0) continue;  // undamaged
            for (int l = 0; l < 3; ++l) {
              Count(f, intact, levels[l], byKind[kind][l]);
              Count(f, intact, levels[l], all[l]);
            }
          }
        }
      }
    }
  }
  std::printf("%-10s %6s | %-15s | %-15s | %-15s\n", "damage", "files", "rule lost/inv",
              "first-8 lost/inv", "cut lost/inv");
  for (int kind = 0; kind <= 6; ++kind) {
    const TTally* t = kind < 6 ? byKind[kind] : all;
    std::printf("%-10s %6llu | %6.2f %6.2f   | %6.2f %6.2f   | %7.1f %6.2f\n",
                kind < 6 ? kKinds[kind] : "all", static_cast<unsigned long long>(t[0].files),
                t[0].Lost(), t[0].Invented(), t[1].Lost(), t[1].Invented(), t[2].Lost(),
                t[2].Invented());
  }
  // A truncated file: nothing lost, nothing invented, at every level.
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(byKind[5][l].lost, 0u) << l;
    EXPECT_EQ(byKind[5][l].invented, 0u) << l;
  }
  // The rule loses no more than the first start of 8, and far less than a cut.
  EXPECT_LE(all[0].lost, all[1].lost);
  EXPECT_LE(all[0].invented, all[1].invented);
  EXPECT_LT(all[0].Lost() * 20, all[2].Lost());
  EXPECT_LT(all[0].Lost(), 3.0);
  EXPECT_LT(all[0].Invented(), 2.0);
}

// ---- A big file through a sliding window ---------------------------------

// A file of some 3 MiB with damage in several places, read in chunks of 1
// to 7 bytes, is kept exactly as when read whole.
TEST(SalvWindow, TinyReadsKeepWhatWholeReadsKeep) {
  std::mt19937_64 g(7);
  Damage::TFile f = Damage::Make(g, 8, Damage::kText, 3000, 2048);
  for (int d = 0; d < 6; ++d)
    Damage::Apply(g, f, static_cast<Damage::TKind>(d % 4));
  ASSERT_GT(f.bytes.size(), 2u * 1024 * 1024);
  const TKept whole = Walk(f.bytes, Salv::TLevel::kRule, true);
  std::uint32_t c = 0;
  const TKept tiny = Walk(f.bytes, Salv::TLevel::kRule, true, [&] { return 1 + c++ % 7; });
  EXPECT_EQ(tiny.bytes, whole.bytes);
  EXPECT_EQ(Ranges(tiny.o.skipped), Ranges(whole.o.skipped));
  EXPECT_EQ(tiny.o.cnt, whole.o.cnt);
  EXPECT_EQ(tiny.o.size, f.bytes.size());
  // The kept telegrams are those of the trace, in order, byte for byte.
  std::string again(1, '\x08');
  for (const auto& t : whole.o.telegrams)
    again += f.bytes.substr(t.from, t.to - t.from);
  EXPECT_EQ(again, whole.bytes);
  EXPECT_EQ(whole.o.cnt, whole.o.telegrams.size());
  EXPECT_GE(whole.o.skipped.size(), 3u);
}

// ---- Failures of the source and the sink ---------------------------------

// A read refused part way ends the walk with the error (the copy is not
// made then: what follows the refusal is unknown); a write refused stops
// the walk at once.
TEST(SalvFailures, ReadAndWrite) {
  const std::string file = Hex("03" TEN);
  TStrSource src(file);
  src.failAt = 10;
  TStrSink sink;
  Salv::TOutcome o;
  Salv::Walk(src, sink, Salv::TLevel::kRule, o);
  EXPECT_TRUE(o.readFailed);
  EXPECT_EQ(o.err, 5u);
  EXPECT_EQ(o.size, 10u);

  TStrSource src2(file);
  TStrSink full;
  full.room = 3;
  Salv::Walk(src2, full, Salv::TLevel::kRule, o);
  EXPECT_TRUE(o.writeFailed);
  EXPECT_FALSE(o.readFailed);
  EXPECT_EQ(full.writes, 2);  // the code byte, then the run that did not fit
}

}  // namespace
