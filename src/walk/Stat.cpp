// The figures of -t over runs of telegrams, joined at their seams.
#include "Stat.h"

namespace Stat {

bool bins = false;

namespace {
bool done = false;
}  // namespace

void TAgg::Append(const TAgg& b) {
  if (b.cnt == 0) return;
  if (cnt == 0) {
    *this = b;
    return;
  }
  if (b.rmin <= b.rmax) {  // b has references (format 7)
    Next(b.rfirst);         // the seam: b's first follows this run's last
    down += b.down;
    same += b.same;
    step = b.step > step ? b.step : step;
    rlast = b.rlast;
    rmin = b.rmin < rmin ? b.rmin : rmin;
    rmax = b.rmax > rmax ? b.rmax : rmax;
  }
  Merge(b);
}

void TAgg::Merge(const TAgg& b) {
  cnt += b.cnt;
  pay += b.pay;
  lmin = b.lmin < lmin ? b.lmin : lmin;
  lmax = b.lmax > lmax ? b.lmax : lmax;
  if (bins) {
    for (int k = 0; k < kBins; ++k)
      bin[k] += b.bin[k];
  }
}

std::uint64_t AvgTenths(std::uint64_t pay, std::uint64_t cnt) {
  const std::uint64_t whole = pay / cnt;
  const std::uint64_t rem = pay % cnt;
  // rem / cnt in tenths, half up: (20 rem + cnt) / (2 cnt), without
  // overflow for any count a file can hold (rem < cnt < 2^59).
  return whole * 10 + (20 * rem + cnt) / (2 * cnt);
}

void InitModule() {
  if (done) return;
  done = true;
}

}  // namespace Stat
