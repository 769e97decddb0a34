// The many-chain walk against the one-chain walk over blocks built to make
// the guessed chains meet the true one, miss it, or stop on a bad field in
// any part: where it stops and the count must be the same, always.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Skim.h"

namespace {

// A block of telegrams of lengths in 1 .. maxLen (field values in the
// layout's range), with `bad` fields of invalid value put in at random
// places and `noise` runs of random bytes.
std::string Block(std::mt19937_64& g, bool fmt7, std::uint32_t size, std::uint32_t maxLen, int bad,
                  int noise) {
  std::string b;
  while (b.size() < size) {
    const std::uint32_t l = 1 + static_cast<std::uint32_t>(g() % maxLen);
    const std::uint32_t field = fmt7 ? l + 4 : l;
    b.push_back(static_cast<char>(field & 0xFF));
    b.push_back(static_cast<char>(field >> 8));
    for (std::uint32_t k = 0; k < (fmt7 ? l + 4 : l); ++k)
      b.push_back(static_cast<char>(g() % 3 == 0 ? g() : 1));  // many small lengths inside
  }
  b.resize(size);
  for (int k = 0; k < bad; ++k) {
    const std::size_t at = g() % (size - 1);
    b[at] = 0;
    b[at + 1] = static_cast<char>(0x90);
  }
  for (int k = 0; k < noise; ++k) {
    const std::size_t at = g() % size;
    for (std::size_t j = at; j < std::min<std::size_t>(size, at + g() % 3000); ++j)
      b[j] = static_cast<char>(g());
  }
  return b;
}

// The figures of a walk (-t), every one of them, as one comparable text.
std::string Figures(const Stat::TAgg& a) {
  std::string s;
  for (std::uint64_t v : {a.cnt, a.pay, std::uint64_t{a.lmin}, std::uint64_t{a.lmax},
                          std::uint64_t{a.rfirst}, std::uint64_t{a.rlast}, std::uint64_t{a.rmin},
                          std::uint64_t{a.rmax}, a.down, a.same, std::uint64_t{a.step}})
    s += std::to_string(v) + " ";
  s += "bins";
  for (std::uint64_t v : a.bin)
    s += " " + std::to_string(v);
  return s;
}

TEST(Skim, ChainsWalkAsOne) {
  std::mt19937_64 g(4);
  int stoppedEarly = 0;
  const bool binsBefore = Stat::bins;
  for (int k = 0; k < 3000; ++k) {
    // Half the walks count payload lengths by bin too (--report).
    Stat::bins = k % 4 < 2;
    const bool fmt7 = k % 2 == 1;
    const std::uint32_t lo = fmt7 ? 5 : 1, hi = fmt7 ? 2052 : 2048;
    const std::uint32_t maxLen = k % 3 == 0 ? 2048 : k % 3 == 1 ? 64 : 4;
    const std::uint32_t size = Skim::kChains * Skim::kTelSpan + static_cast<std::uint32_t>(g() % 400000);
    const std::string b = Block(g, fmt7, size, maxLen, static_cast<int>(g() % 3), static_cast<int>(g() % 3));
    const auto* d = reinterpret_cast<const std::uint8_t*>(b.data());
    // From the block's start and from places that are no telegram start.
    const std::uint32_t i = k % 4 == 0 ? 0 : static_cast<std::uint32_t>(g() % 64);
    std::uint64_t c1 = 7, c4 = 7;
    const std::uint32_t s1 = Skim::Serial(d, i, size, lo, hi, c1);
    const std::uint32_t s4 = Skim::Fast(d, i, size, lo, hi, c4, 0);
    ASSERT_EQ(s4, s1) << k;
    ASSERT_EQ(c4, c1) << k;
    // With figures: the same walk, and the chains' figures add up to the
    // one chain's, references' neighbours across every seam included.  A
    // walk appends to figures it is given.
    Stat::TAgg f1, f4;
    f1.Add(9, 5);
    f4.Add(9, 5);
    std::uint64_t d1 = 0, d4 = 0;
    ASSERT_EQ(Skim::SerialStats(d, i, size, lo, hi, d1, fmt7, f1), s1) << k;
    ASSERT_EQ(Skim::FastStats(d, i, size, lo, hi, d4, fmt7, f4, 0), s1) << k;
    ASSERT_EQ(d1 + 7, c1) << k;
    ASSERT_EQ(d4, d1) << k;
    ASSERT_EQ(Figures(f4), Figures(f1)) << k;
    if (Stat::bins) {
      std::uint64_t sum = 0;
      for (std::uint64_t v : f4.bin)
        sum += v;
      ASSERT_EQ(sum, f4.cnt) << k;
    }
    stoppedEarly += s1 + Skim::kTelSpan < size;
  }
  Stat::bins = binsBefore;
  // Both kinds of end were walked: a bad field inside, and the block's end.
  EXPECT_GT(stoppedEarly, 300);
  EXPECT_LT(stoppedEarly, 2700);
}

// A payload length's bin: 1, 2-3, 4-7, ..., 1024-2047, 2048.
TEST(Skim, BinOfALength) {
  const std::pair<std::uint32_t, int> cases[] = {{1, 0},    {2, 1},     {3, 1},     {4, 2},   {7, 2},
                                                 {8, 3},    {1023, 9},  {1024, 10}, {2047, 10},
                                                 {2048, 11}};
  for (const auto& c : cases)
    EXPECT_EQ(Stat::TAgg::Bin(c.first), c.second) << c.first;
}

// Blocks too short for the chains go the one-chain way; an empty walk and
// a walk that starts at the end stay where they are.
TEST(Skim, ShortAndEmpty) {
  const std::string b = std::string("\x01\x00" "A" "\x02\x00" "BC", 7);
  const auto* d = reinterpret_cast<const std::uint8_t*>(b.data());
  std::uint64_t c = 0;
  EXPECT_EQ(Skim::Fast(d, 0, 7, 1, 2048, c), 7u);
  EXPECT_EQ(c, 2u);
  EXPECT_EQ(Skim::Fast(d, 7, 7, 1, 2048, c), 7u);
  EXPECT_EQ(Skim::Fast(d, 3, 6, 1, 2048, c), 3u);  // the second telegram is not whole
  EXPECT_EQ(c, 2u);
}

}  // namespace
