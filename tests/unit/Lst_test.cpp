// Lists of names read through the memory backend: a line of 4 GiB and
// more is one line too long to name a file, never a shorter name.
#include "Lst.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Child.h"
#include "MemSys.h"

namespace {

// The names of a list whose bytes come from src, each ended by "|"; a name
// kept at its longest (a line longer than any path) as "<full>", a broken
// one with "!" before it.
std::string Names(
    const std::function<std::uint32_t(std::uint64_t, std::uint8_t*, std::uint32_t)>& src) {
  const TRun r = RunFn([&] {
    static MemSys m;
    Plat::sys = &m;
    m.source = src;
    Lst::InitModule();
    if (!Lst::Open("-", 2)) Plat::Exit(3);
    std::string out;
    std::string t;
    bool broken = false;
    while (Lst::Next(t, broken)) {
      out += std::string(broken ? "!" : "") + (t.size() == Lst::kKeep ? "<full>" : t) + "|";
    }
    Plat::Native().Write(Plat::kOut, out.data(), out.size());
    Plat::Exit(0);
  });
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

// 2^32 + k bytes of 'x', then LF and "a.ztm": the long line counts whole,
// whatever its length modulo 2^32.
TEST(LstLongLine, LengthIn64Bits) {
  for (std::uint64_t extra : {0ull, 5ull}) {
    const std::uint64_t len = (1ull << 32) + extra;
    const std::string tail = "\na.ztm\n";
    const std::string got = Names([&](std::uint64_t off, std::uint8_t* d, std::uint32_t n) {
      std::uint32_t k = 0;
      if (off < len) {
        k = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, len - off));
        std::memset(d, 'x', k);
      }
      while (k < n && off + k - len < tail.size() + 0 && off + k >= len) {
        d[k] = static_cast<std::uint8_t>(tail[off + k - len]);
        ++k;
      }
      return k;
    });
    EXPECT_EQ(got, "<full>|a.ztm|") << extra;
  }
}

}  // namespace
