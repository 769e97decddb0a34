// libFuzzer target: the scan's four-chain walk against the one-chain walk
// over arbitrary bytes.  The input, repeated to fill a block big enough for
// four chains (and of a length it chooses), is walked from an offset it
// chooses in both layouts; where the walks stop and their counts must be
// the same.  Anything else aborts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RefReader.h"
#include "Skim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t h = Ref::Fnv(data, size);
  const std::size_t want = 4 * Skim::kTelSpan + h % 40000;
  std::string b;
  while (b.size() < want)
    b.append(reinterpret_cast<const char*>(data), size);
  b.resize(std::max(want, size));
  const auto* d = reinterpret_cast<const std::uint8_t*>(b.data());
  const auto n = static_cast<std::uint32_t>(b.size());
  const std::uint32_t i = static_cast<std::uint32_t>(h >> 20) % 64;
  for (const bool fmt7 : {false, true}) {
    const std::uint32_t lo = fmt7 ? 5 : 1, hi = fmt7 ? 2052 : 2048;
    std::uint64_t c1 = 0, c4 = 0;
    const std::uint32_t s1 = Skim::Serial(d, i, n, lo, hi, c1);
    const std::uint32_t s4 = Skim::Fast(d, i, n, lo, hi, c4, 0);
    if (s1 != s4 || c1 != c4) {
      std::fprintf(stderr, "skim: four chains stop at %u after %llu, one at %u after %llu\n", s4,
                   static_cast<unsigned long long>(c4), s1, static_cast<unsigned long long>(c1));
      std::abort();
    }
  }
  return 0;
}
