// The reader against a plain byte-at-a-time reading of the same bytes,
// written here from the format's rules: every telegram, fault and position
// must agree, at block boundaries too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Damage.h"
#include "Gen.h"
#include "InReader.h"
#include "RefReader.h"

namespace {

using Ref::Expected;

// A file of random telegrams with one random mutation.
std::string RandomFile(std::mt19937_64& rng) {
  static const std::uint8_t kFmts[] = {3, 7, 8, 3, 7, 8, 5, 0};
  const std::uint8_t fmt = kFmts[rng() % 8];
  const std::uint32_t maxLen = rng() % 4 == 0 ? 2048 : 1 + rng() % 300;
  const std::uint64_t size = rng() % 5 == 0 ? rng() % 64 : rng() % (300 << 10);
  std::string b = Gen::Make({size, fmt == 7 ? std::uint8_t{7} : fmt, 1, maxLen, rng()});
  if (b.empty()) return b;
  switch (rng() % 6) {
    case 0:
      break;  // as made (its last telegram may be cut)
    case 1:
      b.resize(rng() % b.size());
      break;
    case 2:
      b += static_cast<char>(rng());
      break;
    default: {
      // Overwrite two bytes somewhere with a telling length value.
      static const std::uint16_t kLens[] = {0, 1, 3, 4, 5, 2048, 2049, 2052, 2053, 65535};
      const std::uint16_t v = kLens[rng() % 10];
      if (b.size() > 3) {
        const std::size_t k = 1 + rng() % (b.size() - 2);
        b[k] = static_cast<char>(v & 0xFF);
        b[k + 1] = static_cast<char>(v >> 8);
      }
    }
  }
  return b;
}

// What the reads of a file return at most: whole blocks, blocks of the
// sizes the reader was tried with, or short reads of a few bytes, so that
// telegrams stand inside a block, across its end, and split anywhere.
std::vector<std::uint32_t> Cuts(int batch, std::mt19937_64& rng) {
  switch (batch % 4) {
    case 0:
      return {};
    case 1:
      return {65536};
    case 2:
      return {131072};
    default: {
      std::vector<std::uint32_t> c(1 + rng() % 7);
      for (auto& k : c)
        k = 1 + static_cast<std::uint32_t>(rng() % (rng() % 2 == 0 ? 7 : 3000));
      return c;
    }
  }
}

TEST(Equivalence, RandomFilesAgreeWithByteAtATimeReading) {
  std::mt19937_64 rng(20261211);
  for (int batch = 0; batch < 12; ++batch) {
    std::vector<std::string> files;
    std::string want;
    std::vector<std::vector<std::uint32_t>> cuts;
    for (int k = 0; k < 50; ++k) {
      files.push_back(RandomFile(rng));
      cuts.push_back(Cuts(batch, rng));
      want += "F\n" + Expected(files.back());
    }
    // The real reader over the same bytes, in a child: the same trace.
    const std::string got = InReader([&](MemSys& m) {
      std::string s;
      for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string& f = files[k];
        m.cuts = cuts[k];
        m.Bytes(f);
        s += "F\n" + ReaderTrace(m, f.size());
      }
      return s;
    });
    ASSERT_EQ(got.size(), want.size()) << "batch " << batch;
    if (got != want) {
      std::size_t k = 0;
      while (got[k] == want[k])
        ++k;
      FAIL() << "batch " << batch << " differs at " << k
             << ":\n got: " << got.substr(k > 200 ? k - 200 : 0, 400)
             << "\nwant: " << want.substr(k > 200 ? k - 200 : 0, 400);
    }
  }
}

// The scan's walk (Rdr::Skim) over the same kinds of files, and over
// damaged files of several MiB: the same faults, positions, count and top
// as the byte-at-a-time reading, whatever the reads return, through views
// of the file (full blocks) or not.
TEST(Equivalence, SkimAgreesWithByteAtATimeReading) {
  std::mt19937_64 rng(20261213);
  for (int batch = 0; batch < 8; ++batch) {
    std::vector<std::string> files;
    std::string want;
    std::vector<std::vector<std::uint32_t>> cuts;
    for (int k = 0; k < 40; ++k) {
      if (k < 4) {
        // Several MiB, damaged in a few places (or cut only).
        const std::uint8_t fmt = "\x03\x07\x08"[k % 3];
        Damage::TFile f = Damage::Make(rng, fmt, static_cast<Damage::TPayload>(rng() % 3),
                                       2000 + rng() % 4000, k % 2 ? 2048 : 1 + rng() % 2048);
        for (std::uint64_t d = rng() % 3; d > 0; --d)
          Damage::Apply(rng, f, static_cast<Damage::TKind>(rng() % 5));
        files.push_back(f.bytes);
      } else {
        files.push_back(RandomFile(rng));
      }
      cuts.push_back(Cuts(batch, rng));
      want += "F\n" + WithoutTelegrams(Expected(files.back()));
    }
    const std::string got = InReader([&](MemSys& m) {
      // Views of a few blocks, or as the program has them.
      if (batch == 0) Rdr::viewBytes = 128 << 10;
      std::string s;
      for (std::size_t k = 0; k < files.size(); ++k) {
        m.cuts = cuts[k];
        m.Bytes(files[k]);
        s += "F\n" + SkimTrace(m);
        if (m.mapped != 0) s += "BROKEN view left mapped\n";
      }
      return s;
    });
    EXPECT_EQ(got, want) << "batch " << batch;
  }
}

// The figures of -t from the reading one telegram at a time (debug mode)
// and from the scan's walk (its chains, views of the file, blocks read
// in any cuts) against the byte-at-a-time reading's: size, count, payload
// bytes, lengths and, in format 7, every figure of the references.
TEST(Equivalence, FiguresAgreeWithByteAtATimeReading) {
  std::mt19937_64 rng(20261214);
  for (int batch = 0; batch < 6; ++batch) {
    std::vector<std::string> files;
    std::string want;
    std::vector<std::vector<std::uint32_t>> cuts;
    for (int k = 0; k < 30; ++k) {
      if (k < 3) {
        const std::uint8_t fmt = "\x07\x03\x08"[k % 3];
        Damage::TFile f = Damage::Make(rng, fmt, static_cast<Damage::TPayload>(rng() % 3),
                                       2000 + rng() % 4000, k % 2 ? 2048 : 1 + rng() % 64);
        for (std::uint64_t d = rng() % 2; d > 0; --d)
          Damage::Apply(rng, f, static_cast<Damage::TKind>(rng() % 5));
        files.push_back(f.bytes);
      } else {
        files.push_back(RandomFile(rng));
      }
      cuts.push_back(Cuts(batch, rng));
      std::string fig;
      Expected(files.back(), &fig);
      want += fig + fig;
    }
    const std::string got = InReader([&](MemSys& m) {
      if (batch == 0) Rdr::viewBytes = 128 << 10;
      Config::data.stt = true;
      std::string s;
      for (std::size_t k = 0; k < files.size(); ++k) {
        m.cuts = cuts[k];
        m.Bytes(files[k]);
        ReaderTrace(m, files[k].size(), false);
        s += FiguresOfLast();
        m.Bytes(files[k]);
        SkimTrace(m);
        s += FiguresOfLast();
      }
      return s;
    });
    EXPECT_EQ(got, want) << "batch " << batch;
  }
}

}  // namespace
