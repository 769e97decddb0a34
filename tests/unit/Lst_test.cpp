// Lists of names read through the memory backend: a line of 4 GiB and
// more is one line too long to name a file, never a shorter name.
#include "Lst.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// What Peek tells ahead is what Next hands out in its turn, whatever the
// list's line ends, empty lines, marks and the sizes its reads come in:
// each name Peek(k) gives is the (k+1)-th Next from there, whole and not
// broken.  A broken line and a UTF-16 list are never told ahead.
struct TPeekCase {
  const char* name;
  std::string bytes;
  std::uint32_t chunk;  // the most bytes a read delivers (a pipe's pieces)
  bool nul;
  bool some;  // names are told ahead
};

class LstPeek : public ::testing::TestWithParam<TPeekCase> {};

TEST_P(LstPeek, TellsWhatNextHandsOut) {
  const TPeekCase c = GetParam();
  const TRun r = RunFn([&] {
    static MemSys m;
    Plat::sys = &m;
    m.source = [&c](std::uint64_t off, std::uint8_t* d, std::uint32_t n) {
      if (off >= c.bytes.size()) return std::uint32_t{0};
      const auto k = static_cast<std::uint32_t>(
          std::min<std::uint64_t>({n, c.chunk, c.bytes.size() - off}));
      std::memcpy(d, c.bytes.data() + off, k);
      return k;
    };
    Lst::InitModule();
    if (!Lst::Open("-", 2, c.nul)) Plat::Exit(3);
    std::vector<std::string> next;                     // what Next handed out, "!" when broken
    std::vector<std::pair<std::size_t, std::string>> told;  // (the Next it names, the name)
    for (;;) {
      // Further and further ahead, as the read-ahead asks, then back.
      for (std::size_t k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 3, 19, 0}) {
        std::string t;
        if (Lst::Peek(k, t)) told.emplace_back(next.size() + k, t);
      }
      std::string t;
      bool broken = false;
      if (!Lst::Next(t, broken)) break;
      next.push_back((broken ? "!" : "") + t);
    }
    std::string out = std::to_string(told.size()) + ":";
    for (const auto& p : told) {
      if (p.first >= next.size() || next[p.first] != p.second) {
        out += " told " + p.second + " for " + std::to_string(p.first);
      }
    }
    Plat::Native().Write(Plat::kOut, out.data(), out.size());
    Plat::Exit(0);
  });
  ASSERT_EQ(r.code, 0) << r.err;
  const std::size_t colon = r.out.find(':');
  ASSERT_NE(colon, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(colon), ":") << r.out;  // nothing told that Next did not hand out
  EXPECT_EQ(std::stoul(r.out.substr(0, colon)) > 0, c.some) << r.out;
}

// `count` names, each ended by `end`, some followed by an empty line.
std::string Lines(const std::string& end, int count = 40) {
  std::string s;
  for (int k = 0; k < count; ++k)
    s += "dir/f" + std::to_string(k) + ".ztm" + (k % 7 == 3 ? end : "") + end;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LstPeek,
    ::testing::Values(
        TPeekCase{"Lf", Lines("\n"), 65536, false, true},
        TPeekCase{"LfInPieces", Lines("\n"), 40, false, true},
        TPeekCase{"LongerThanOneRead", Lines("\n", 9000), 65536, false, true},  // 110 KB
        TPeekCase{"LfInSmallPieces", Lines("\n"), 7, false, false},  // never two lines read
        TPeekCase{"CrLf", Lines("\r\n") + "last", 13, false, true},
        TPeekCase{"Bom", "\xEF\xBB\xBF" + Lines("\n"), 65536, false, true},
        TPeekCase{"NulEnded", Lines(std::string(1, '\0')) + std::string("a\0\0b\r\0", 6), 65536, true,
                  true},
        TPeekCase{"BrokenLine", "a.ztm\nb" + std::string(1, '\0') + "c\nd.ztm\n", 65536, false,
                  true},
        TPeekCase{"OnlyCrs", "\r\n\r\n\r\n", 65536, false, false},
        TPeekCase{"NoEnd", "a.ztm", 65536, false, false},
        TPeekCase{"Utf16", std::string("\xFF\xFE" "a\0.\0z\0\n\0b\0\n\0", 14), 65536, false,
                  false}),
    [](const ::testing::TestParamInfo<TPeekCase>& i) { return std::string(i.param.name); });

}  // namespace
