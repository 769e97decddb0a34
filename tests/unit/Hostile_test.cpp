// Damaged, changing and huge input through the memory backend: the reader
// never breaks and always reports the faults and positions that the bytes
// it saw call for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"
#include "Gen.h"
#include "InReader.h"

namespace {

std::string Mismatch(const std::string& what, const std::string& got, const std::string& want) {
  return what + "\ngot:\n" + got.substr(0, 2000) + "\nwant:\n" + want.substr(0, 2000);
}

TEST(Hostile, EveryPrefixOfValidFiles) {
  const std::string out = InReader([](MemSys& m) -> std::string {
    const std::vector<std::string> files = {
        Gen::Make({400, 3, 1, 40, 1}), Gen::Make({400, 7, 1, 40, 2}), Gen::Make({400, 8, 1, 40, 3}),
        Gen::Make({300, 5, 1, 40, 4}), Gen::Make({9000, 7, 2040, 2048, 5})};
    for (const std::string& f : files) {
      for (std::size_t k = 0; k <= f.size(); ++k) {
        const std::string prefix = f.substr(0, k);
        m.Bytes(prefix);
        const std::string got = ReaderTrace(m, k);
        const std::string want = Ref::Expected(prefix);
        if (got != want) return Mismatch("prefix " + std::to_string(k), got, want);
      }
    }
    return "ok";
  });
  EXPECT_EQ(out, "ok");
}

// The file holds `before` bytes of some content until the reader's first
// read, then `after` bytes of the same content.
std::string Changing(std::uint64_t before, std::uint64_t after) {
  return InReader([=](MemSys& m) -> std::string {
    const std::string c = Gen::Make({std::max(before, after), 3, 1, 300, 7});
    std::uint64_t size = before;
    m.source = [&](std::uint64_t off, std::uint8_t* d, std::uint32_t n) -> std::uint32_t {
      const std::uint64_t now = size;
      size = after;  // changes right after the first read
      if (off >= now) return 0;
      const std::uint64_t k = std::min<std::uint64_t>(n, now - off);
      std::memcpy(d, c.data() + off, static_cast<std::size_t>(k));
      return static_cast<std::uint32_t>(k);
    };
    // Reads of at most 64 KiB, whatever the reader asks for.  What it can
    // have seen: its first read of the first size, then on to the end of
    // the second (nothing, if that lies behind it already).
    m.cuts = {65536};
    const std::uint64_t first = std::min<std::uint64_t>(before, 65536);
    const std::uint64_t seen = std::max(first, after);
    const std::string got = ReaderTrace(m, std::max(before, after));
    const std::string want = Ref::Expected(c.substr(0, seen));
    return got == want ? "ok" : Mismatch("changing file", got, want);
  });
}

TEST(Hostile, FileGrowsWhileRead) {
  EXPECT_EQ(Changing(70000, 150000), "ok");
  EXPECT_EQ(Changing(1000, 150000), "ok");  // a short read is no end
}

TEST(Hostile, FileShrinksWhileRead) {
  EXPECT_EQ(Changing(150000, 70000), "ok");
  EXPECT_EQ(Changing(150000, 100), "ok");  // below what was read already
}

// A virtual format-3 file past 4 GiB: telegrams of 2048 bytes, then a last
// one cut short, whose fault carries positions of nine hex digits.
TEST(Hostile, PositionsBeyondFourGiB) {
  const std::string out = InReader([](MemSys& m) -> std::string {
    const std::uint64_t kTel = 2050;
    const std::uint64_t tels = ((1ull << 32) + kTel - 1) / kTel;
    const std::uint64_t last = 1 + tels * kTel;  // first offset past 2^32
    const std::uint64_t size = last + 2 + 10;
    std::string period(kTel, 0);
    period[0] = 0x00;
    period[1] = 0x08;
    for (std::size_t k = 2; k < kTel; ++k)
      period[k] = static_cast<char>(k * 7);
    m.Periodic(3, period, size);
    const std::string got = ReaderTrace(m, size, false);
    // Only the end matters here: the count, the fault and the last top.
    const std::string fault = Ref::Fault("Read: cannot read tel", last, last + 2);
    const std::string tail = "C " + std::to_string(tels) + " " + Ref::Hx(last + 2) + "\n";
    if (got.find(fault) == std::string::npos || got.size() < tail.size() ||
        got.compare(got.size() - tail.size(), tail.size(), tail) != 0 ||
        got.find("BROKEN") != std::string::npos) {
      return "unexpected end: " + got.substr(got.size() > 300 ? got.size() - 300 : 0);
    }
    return fault;
  });
  EXPECT_EQ(out, "Rdr.Err: Read: cannot read tel, pos 100000005 top 100000007\r\n");
}

}  // namespace
