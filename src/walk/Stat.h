// Stat: what the telegrams of a file hold (-t), gathered by the walk that
// checks it: counts, payload sizes and, in format 7, the run of references.
//
// A TAgg holds the figures of a run of telegrams in file order.  Two runs
// that follow each other join with Append, so that the walk's chains, each
// over its own part of a block, add up to exactly what one walk from the
// first telegram would have: the references' neighbours across the seam
// are counted as any others.
#ifndef ZTMSCN_STAT_H
#define ZTMSCN_STAT_H

#include <cstdint>

namespace Stat {

// Payload lengths by their binary magnitude (--report): bin b counts the
// lengths from 2^b to 2^(b+1) - 1 (b = 11: 2048).
constexpr int kBins = 12;
// Whether the walks count them (a run that writes a report): off, the
// telegram costs nothing more.
extern bool bins;

// The bin of each length below 4096, made by the compiler.
struct TBinTable {
  std::uint8_t t[4096];
};
constexpr TBinTable MakeBinTable() {
  TBinTable r{};
  for (std::uint32_t l = 0; l < 4096; ++l) {
    int b = 0;
    while (b + 1 < kBins && (l >> (b + 1)) != 0)
      ++b;
    r.t[l] = static_cast<std::uint8_t>(b);
  }
  return r;
}
inline constexpr TBinTable kBinTable = MakeBinTable();

struct TAgg {
  std::uint64_t cnt = 0;  // telegrams
  std::uint64_t pay = 0;  // payload bytes (format 7: without the reference)
  std::uint32_t lmin = 0xFFFFFFFFu;
  std::uint32_t lmax = 0;
  // References, format 7 only: the first and last, the smallest and
  // largest; neighbours where it went down, stayed the same; the largest
  // rise between neighbours.
  std::uint32_t rfirst = 0;
  std::uint32_t rlast = 0;
  std::uint32_t rmin = 0xFFFFFFFFu;
  std::uint32_t rmax = 0;
  std::uint64_t down = 0;
  std::uint64_t same = 0;
  std::uint32_t step = 0;
  std::uint64_t bin[kBins] = {};

  // One more telegram of payload length l.
  inline void Add(std::uint32_t l) {
    ++cnt;
    pay += l;
    lmin = l < lmin ? l : lmin;
    lmax = l > lmax ? l : lmax;
    if (bins) ++bin[Bin(l)];
  }
  // The bin of a length from 1 to 2048: a table, as branches on random
  // lengths would each be mispredicted half the time.
  static inline int Bin(std::uint32_t l) { return kBinTable.t[l & 4095]; }
  // One more telegram of payload length l and reference r.
  inline void Add(std::uint32_t l, std::uint32_t r) {
    if (cnt == 0) {
      rfirst = r;
    } else {
      Next(r);
    }
    rlast = r;
    rmin = r < rmin ? r : rmin;
    rmax = r > rmax ? r : rmax;
    Add(l);
  }
  // The run b follows this one.
  void Append(const TAgg& b);
  // Another file's figures, for the total: counts and lengths only.
  void Merge(const TAgg& b);

 private:
  // r follows rlast.
  inline void Next(std::uint32_t r) {
    if (r < rlast) {
      ++down;
    } else if (r == rlast) {
      ++same;
    } else if (r - rlast > step) {
      step = r - rlast;
    }
  }
};

// pay / cnt in tenths, rounded half up (integers only, so that every
// platform writes the same digits); cnt is not 0.
std::uint64_t AvgTenths(std::uint64_t pay, std::uint64_t cnt);

void InitModule();

}  // namespace Stat

#endif
