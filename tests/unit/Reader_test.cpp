// The reader as an object, in this process: each reader tells its file to
// the sink it was handed and keeps nothing of another's, so two readers on
// two threads tell exactly what one reader tells of the same files one
// after the other (lines, results, the selection's telegram lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "Dig.h"
#include "Expect.h"
#include "FaultSys.h"
#include "Packed.h"
#include "Rdr.h"
#include "Refs.h"
#include "Rep.h"
#include "TextSink.h"

namespace {

// Files of every kind the walk meets: intact in the three formats, faults
// of the length field, the reference, the payload, an unknown code, an
// empty file, one missing, and one larger than a block.
std::vector<std::string> Files(const std::string& dir) {
  std::string big = Hex("07");
  for (std::uint32_t k = 0; k < 40000; ++k) {
    const std::uint32_t n = 1 + k % 90;
    big += std::string(1, static_cast<char>((n + 4) & 0xFF)) + std::string(1, static_cast<char>((n + 4) >> 8));
    big += std::string(reinterpret_cast<const char*>(&k), 4) + std::string(n, static_cast<char>('a' + k % 26));
  }
  const std::vector<std::string> bytes = {
      Hex("03 0100 41 0200 4243"), Hex("07 0600 2A000000 4142"), Hex("08 0100 43 0100 44"),
      Hex("03 0100 41 0000"),      Hex("07 0200 2A00"),          Hex("03 0500 4142"),
      Hex("05 0100 41"),           "",                           big,
      big.substr(0, big.size() - 7)};
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    paths.push_back(dir + "/f" + std::to_string(k) + ".ztm");
    WriteFile(paths.back(), bytes[k]);
  }
  paths.push_back(dir + "/missing.ztm");
  return paths;
}

// What one reader over each file in turn tells, with or without a
// selection of telegram lines.
std::string CheckAll(const std::vector<std::string>& paths, std::size_t from, std::size_t step,
                     const Rdr::TSelection* sel) {
  TRecorder rec;
  const Rdr::TMemoryPtr mem = Rdr::NewMemory();
  Rdr::TOptions o;
  o.stats = true;
  o.raws = true;
  o.codecs = true;
  std::string s;
  for (std::size_t k = from; k < paths.size(); k += step) {
    const Rdr::TResult res = CheckFile(rec, *mem, paths[k], o, sel);
    s += rec.s + ResultText(res);
    rec.s.clear();
  }
  return s;
}

// Splits one reader's account by file (each ends with its result line).
std::vector<std::string> ByFile(const std::string& s) {
  std::vector<std::string> v;
  std::size_t k = 0;
  for (std::size_t at; (at = s.find("\nbad ", k)) != std::string::npos;) {
    const std::size_t end = s.find('\n', at + 1) + 1;
    v.push_back(s.substr(k, end - k));
    k = end;
  }
  return v;
}

TEST(ReaderObject, TwoThreadsTellWhatOneTells) {
  Rdr::InitModule();
  const std::string dir = TempDir();
  const std::vector<std::string> paths = Files(dir);
  Rdr::TSelection sel;
  sel.telLo = 2;
  sel.telHi = 3;
  const Rdr::TSelection* const kinds[] = {nullptr, &sel};
  for (const Rdr::TSelection* s : kinds) {
    const std::vector<std::string> one = ByFile(CheckAll(paths, 0, 1, s));
    ASSERT_EQ(one.size(), paths.size());
    std::string even, odd;
    std::thread a([&] { even = CheckAll(paths, 0, 2, s); });
    std::thread b([&] { odd = CheckAll(paths, 1, 2, s); });
    a.join();
    b.join();
    const std::vector<std::string> e = ByFile(even), o = ByFile(odd);
    ASSERT_EQ(e.size() + o.size(), one.size());
    for (std::size_t k = 0; k < one.size(); ++k)
      EXPECT_EQ(k % 2 == 0 ? e[k / 2] : o[k / 2], one[k]) << paths[k];
  }
}

// A result and its lines are the file's own: the faulty file's raw bytes
// and fault, the intact file's count, whatever the reader read before.
TEST(ReaderObject, NothingCarriesOver) {
  Rdr::InitModule();
  const std::string dir = TempDir();
  const std::vector<std::string> paths = Files(dir);
  const std::vector<std::string> alone = ByFile(CheckAll(paths, 0, 1, nullptr));
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::vector<std::string> first = ByFile(CheckAll({paths[k]}, 0, 1, nullptr));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], alone[k]) << paths[k];
  }
  EXPECT_NE(alone[3].find("fault Read: tel len is zero 0 0 4 6\nraw 4 "), std::string::npos)
      << alone[3];
  EXPECT_NE(alone[0].find("close 2 8\nbad 0 fmt 3 cnt 2 top 8"), std::string::npos) << alone[0];
}

// --state: the digest covers every byte as stored, once and in order,
// however the check got at them: one block, views of a large file (whose
// halves would otherwise go to two threads), a walk that stopped at a fault
// early or late, a file cut inside a telegram, compressed data (its own
// bytes, not what they decode to).  Each against the digest of the whole
// file in one piece.
TEST(ReaderObject, DigestOfEveryByteAsStored) {
  Rdr::InitModule();
  const std::string dir = TempDir();
  std::vector<std::string> paths = Files(dir);
  paths.pop_back();  // the missing one has no bytes to digest
  const std::string big = ReadFile(paths[8]);
  std::string faultEarly = big, faultLate = big;
  faultEarly[5000] = 0;
  faultEarly[5001] = 0;
  faultLate.resize(faultLate.size() - 3000);
  faultLate += std::string(3000, '\0');
  const std::pair<const char*, std::string> more[] = {
      {"/early.ztm", faultEarly}, {"/late.ztm", faultLate},
      {"/big.ztm.gz", Packed::Gzip(big)}, {"/big.ztm.zst", Packed::Zstd(big)},
      {"/cut.ztm.xz", Packed::Xz(big).substr(0, 20000)}};
  for (const auto& m : more) {
    paths.push_back(dir + m.first);
    WriteFile(paths.back(), m.second);
  }
  const std::uint32_t view = Rdr::viewBytes;
  const std::uint64_t split = Rdr::splitBytes;
  Rdr::viewBytes = 2 * 65536;
  Rdr::splitBytes = 1 << 20;
  TRecorder rec;
  const Rdr::TMemoryPtr mem = Rdr::NewMemory();
  Rdr::TOptions o;
  o.codecs = true;
  o.digest = true;
  for (const std::string& path : paths) {
    const Rdr::TResult res = CheckFile(rec, *mem, path, o);
    const std::string bytes = ReadFile(path);
    Dig::TDigest whole;
    whole.Add(bytes.data(), bytes.size());
    char want[Dig::kHex + 1];
    whole.Hex(want);
    EXPECT_EQ(std::string(res.digest), want) << path;
    EXPECT_TRUE(res.timed) << path;
    EXPECT_EQ(res.fileSize, bytes.size()) << path;
  }
  Rdr::viewBytes = view;
  Rdr::splitBytes = split;
}

// A view that fails (the file shrank under it, as far as the reader can
// tell) under the walk or under the digest, whichever comes first: the
// digest is still the file's, made again by reading it.
TEST(ReaderObject, DigestWhenAViewFails) {
  Rdr::InitModule();
  const std::string dir = TempDir();
  const std::string path = Files(dir)[8];
  const std::string bytes = ReadFile(path);
  Dig::TDigest whole;
  whole.Add(bytes.data(), bytes.size());
  char want[Dig::kHex + 1];
  whole.Hex(want);
  const std::uint32_t view = Rdr::viewBytes;
  const std::uint64_t split = Rdr::splitBytes;
  Rdr::viewBytes = 2 * 65536;
  Rdr::splitBytes = 1 << 20;
  Plat::TSys* const old = Plat::sys;
  for (int fail = 1; fail <= 8; ++fail) {
    FaultSys f(*old);
    f.failView = fail;
    Plat::sys = &f;
    TRecorder rec;
    const Rdr::TMemoryPtr mem = Rdr::NewMemory();
    Rdr::TOptions o;
    o.digest = true;
    const Rdr::TResult res = CheckFile(rec, *mem, path, o);
    Plat::sys = old;
    EXPECT_EQ(std::string(res.digest), want) << "view " << fail;
    EXPECT_FALSE(res.bad) << "view " << fail;
  }
  Rdr::viewBytes = view;
  Rdr::splitBytes = split;
}

// --report: the references a format-7 file's walk takes for its plot are
// the file's own (each point's reference is that of the telegram its number
// names), numbered in order from the first telegram to the last, spread
// over the whole file, however the walk went: block by block, through views
// and a second half, compressed, stopped at a fault, a small file.
TEST(ReaderObject, ReferencesTakenAlongTheWalk) {
  Rdr::InitModule();
  const auto refOf = [](std::uint32_t k) { return k * 2654435761u; };  // falls often
  const auto file = [&](std::uint32_t count) {
    std::string b = Hex("07");
    for (std::uint32_t k = 1; k <= count; ++k) {
      const std::uint32_t n = 1 + k % 90;
      const std::uint32_t r = refOf(k);
      b += std::string(1, static_cast<char>((n + 4) & 0xFF)) + std::string(1, static_cast<char>((n + 4) >> 8));
      b += std::string(reinterpret_cast<const char*>(&r), 4) + std::string(n, 'x');
    }
    return b;
  };
  const std::string dir = TempDir();
  const std::string big = file(120000);  // about 6 MiB
  std::string fault = big;
  fault.resize(fault.size() / 3 * 2);
  fault += std::string(10, '\0');
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t cnt;     // telegrams walked
    std::size_t atLeast;   // points
    std::uint64_t spread;  // no gap wider than so many times the mean
  } cases[] = {
      {"/big.ztm", big, 120000, 150, 3},
      {"/big.ztm.zst", Packed::Zstd(big), 120000, 100, 3},
      // A walk that stops at a fault offers nothing from its last meeting
      // of chains on: a gap before the last telegram.
      {"/fault.ztm", fault, 0, 100, 8},
      {"/small.ztm", file(300), 300, 2, 3},
      {"/one.ztm", file(1), 1, 1, 3},
  };
  const std::uint32_t view = Rdr::viewBytes;
  const std::uint64_t split = Rdr::splitBytes;
  Rdr::viewBytes = 2 * 65536;
  Rdr::splitBytes = 1 << 20;
  for (const auto& c : cases) {
    const std::string path = dir + c.name;
    WriteFile(path, c.bytes);
    TRecorder rec;
    const Rdr::TMemoryPtr mem = Rdr::NewMemory();
    Rdr::TOptions o;
    o.stats = true;
    o.codecs = true;
    o.refs = true;
    const Rdr::TResult res = CheckFile(rec, *mem, path, o);
    if (c.cnt != 0) {
      EXPECT_EQ(res.cnt, c.cnt) << c.name;
    }
    ASSERT_TRUE(res.refs) << c.name;
    const Rec::TRefPoints& p = *res.refs;
    ASSERT_GE(p.size(), c.atLeast) << c.name;
    EXPECT_LE(p.size(), Rec::kRefPoints) << c.name;
    EXPECT_EQ(p.front().first, 1u) << c.name;
    EXPECT_EQ(p.back().first, res.cnt) << c.name;
    std::uint64_t gap = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
      EXPECT_EQ(p[k].second, refOf(static_cast<std::uint32_t>(p[k].first))) << c.name << " " << p[k].first;
      if (k > 0) {
        EXPECT_LT(p[k - 1].first, p[k].first) << c.name;
        gap = std::max(gap, p[k].first - p[k - 1].first);
      }
    }
    // Evenly (telegrams are of about one size all along).
    if (p.size() > 2) {
      EXPECT_LE(gap, c.spread * res.cnt / (p.size() - 1)) << c.name;
    }
  }
  // Without the option, or for another format, none are taken.
  for (const char* name : {"/big.ztm", "/f0.ztm"}) {
    const std::string path = dir + name;
    if (std::string(name) == "/f0.ztm") WriteFile(path, Hex("03 0100 41 0200 4243"));
    TRecorder rec;
    const Rdr::TMemoryPtr mem = Rdr::NewMemory();
    Rdr::TOptions o;
    o.stats = true;
    o.refs = std::string(name) == "/f0.ztm";
    const Rdr::TResult res = CheckFile(rec, *mem, path, o);
    EXPECT_FALSE(res.refs) << name;
  }
  Rdr::viewBytes = view;
  Rdr::splitBytes = split;
}

// Points offered densely in one stretch and sparsely in another, more than
// are kept (thinned as they come): those chosen for a plot are at most its
// number, evenly spread by telegram number, the first and last among them.
TEST(Refs, EvenlyByNumberWhateverTheDensity) {
  Refs::TSampler s(0);
  for (std::uint32_t k = 1; k <= 20000; ++k)  // dense
    s.Offer(k, k + 7);
  for (std::uint32_t k = 20100; k <= 1000000; k += 100)  // sparse
    s.Offer(k, k + 7);
  const Rec::TRefPoints p = s.Points(Rec::kRefPoints, 1000050, 5);
  ASSERT_GE(p.size(), Rec::kRefPoints - 20);
  ASSERT_LE(p.size(), Rec::kRefPoints);
  EXPECT_EQ(p.front(), std::make_pair(std::uint64_t{1}, std::uint32_t{8}));
  EXPECT_EQ(p.back(), std::make_pair(std::uint64_t{1000050}, std::uint32_t{5}));
  const std::uint64_t even = 1000049 / (Rec::kRefPoints - 1);
  for (std::size_t k = 1; k < p.size(); ++k) {
    EXPECT_LT(p[k - 1].first, p[k].first);
    EXPECT_LE(p[k].first - p[k - 1].first, 2 * even + 2 * 100) << k;
    if (k + 1 < p.size()) {
      EXPECT_EQ(p[k].second, p[k].first + 7);
    }
  }
}

// The digest is XXH3's 128 bits as xxhsum -H2 prints them.
TEST(Digest, KnownValues) {
  const struct {
    std::string in;
    const char* hex;
  } kCases[] = {{"", "99aa06d3014798d86001c324468d497f"},
                {"abc", "06b05ab6733a618578af5f94892f3950"}};
  for (const auto& c : kCases) {
    Dig::TDigest d;
    for (char ch : c.in)
      d.Add(&ch, 1);  // a byte at a time is the same as all at once
    char hex[Dig::kHex + 1];
    d.Hex(hex);
    EXPECT_EQ(std::string(hex), c.hex) << c.in;
  }
}

}  // namespace
