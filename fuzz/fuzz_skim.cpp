// libFuzzer target: the scan's many-chain walk against the one-chain walk
// over arbitrary bytes.  The input, repeated to fill a block big enough for
// the chains (and of a length it chooses), is walked from an offset it
// chooses in both layouts; where the walks stop and their counts must be
// the same, and so must every figure of -t (and the bins of --report); in format 7 every reference the
// chains offer for a plot (--report) must be that of the telegram its
// number names, their numbers rising.  Anything else aborts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RefReader.h"
#include "Skim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t h = Ref::Fnv(data, size);
  const std::size_t want = Skim::kChains * Skim::kTelSpan + h % 40000;
  std::string b;
  while (b.size() < want)
    b.append(reinterpret_cast<const char*>(data), size);
  b.resize(std::max(want, size));
  const auto* d = reinterpret_cast<const std::uint8_t*>(b.data());
  const auto n = static_cast<std::uint32_t>(b.size());
  const std::uint32_t i = static_cast<std::uint32_t>(h >> 20) % 64;
  Stat::bins = (h >> 10) % 2 == 0;  // half the inputs count lengths by bin (--report)
  for (const bool fmt7 : {false, true}) {
    const std::uint32_t lo = fmt7 ? 5 : 1, hi = fmt7 ? 2052 : 2048;
    std::uint64_t c1 = 0, c4 = 0;
    const std::uint32_t s1 = Skim::Serial(d, i, n, lo, hi, c1);
    const std::uint32_t s4 = Skim::Fast(d, i, n, lo, hi, c4, 0);
    if (s1 != s4 || c1 != c4) {
      std::fprintf(stderr, "skim: the chains stop at %u after %llu, one at %u after %llu\n", s4,
                   static_cast<unsigned long long>(c4), s1, static_cast<unsigned long long>(c1));
      std::abort();
    }
    // With figures (-t): the same walk, and every figure the same.
    Stat::TAgg f1, f4;
    std::uint64_t d1 = 0, d4 = 0;
    const std::uint32_t t1 = Skim::SerialStats(d, i, n, lo, hi, d1, fmt7, f1);
    const std::uint32_t t4 = Skim::FastStats(d, i, n, lo, hi, d4, fmt7, f4, 0);
    const bool same = t1 == s1 && t4 == s1 && d1 == c1 && d4 == c1 && f1.cnt == f4.cnt &&
                      f1.pay == f4.pay && f1.lmin == f4.lmin && f1.lmax == f4.lmax &&
                      f1.rfirst == f4.rfirst && f1.rlast == f4.rlast && f1.rmin == f4.rmin &&
                      f1.rmax == f4.rmax && f1.down == f4.down && f1.same == f4.same &&
                      f1.step == f4.step && std::equal(f1.bin, f1.bin + Stat::kBins, f4.bin);
    if (!same) {
      std::fprintf(stderr, "skim: the figures of the chains differ from one chain's\n");
      std::abort();
    }
    if (fmt7) {
      std::vector<std::uint32_t> refs;  // the one chain's, by number from 1
      for (std::uint32_t p = i; p < s1;) {
        refs.push_back(static_cast<std::uint32_t>(d[p + 2]) | static_cast<std::uint32_t>(d[p + 3]) << 8 |
                       static_cast<std::uint32_t>(d[p + 4]) << 16 | static_cast<std::uint32_t>(d[p + 5]) << 24);
        p += 2 + (static_cast<std::uint32_t>(d[p]) | static_cast<std::uint32_t>(d[p + 1]) << 8);
      }
      Refs::TSampler samp(0);
      Stat::TAgg fr;
      std::uint64_t dr = 0;
      const std::uint32_t tr = Skim::FastRefs(d, i, n, lo, hi, dr, fr, samp, 0);
      if (tr != s1 || dr != c1 || fr.rlast != f1.rlast) {
        std::fprintf(stderr, "skim: the walk that takes references walks otherwise\n");
        std::abort();
      }
      std::uint64_t before = 0;  // numbers rise
      for (const auto& q : samp.Points(Refs::kKeep + 1, dr, fr.rlast)) {
        if (q.first <= before || q.first > refs.size() || refs[q.first - 1] != q.second) {
          std::fprintf(stderr, "skim: reference of telegram %llu taken wrong\n",
                       static_cast<unsigned long long>(q.first));
          std::abort();
        }
        before = q.first;
      }
    }
  }
  return 0;
}
