// The status line's text: units that keep numbers short, the rate in MiB a
// second, how far into a file only when its size is known.
#include "Prog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct TTextCase {
  std::uint64_t bytes, rate, at, size;
  const char* want;
};

class ProgText : public ::testing::TestWithParam<TTextCase> {};

TEST_P(ProgText, Words) {
  const TTextCase& c = GetParam();
  char t[128];
  const std::uint32_t n = Prog::Text(t, sizeof t, 12, 3, c.bytes, c.rate, c.at, c.size);
  EXPECT_EQ(std::string(t, n), std::string("ZtmScn: progress files 12 bad 3 read ") + c.want);
}

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = kMiB << 10;

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgText,
    ::testing::Values(TTextCase{0, 0, 0, 0, "0.0 KiB 0 MiB/s"},
                      TTextCase{1023, 0, 0, 0, "0.9 KiB 0 MiB/s"},
                      TTextCase{1024 * 1023, 0, 0, 0, "1023.0 KiB 0 MiB/s"},
                      TTextCase{kMiB, 3 * kMiB - 1, 0, 0, "1.0 MiB 2 MiB/s"},
                      TTextCase{kGiB + kGiB / 2, 900 * kMiB, 0, 0, "1.5 GiB 900 MiB/s"},
                      TTextCase{5000 * kGiB, 0, 0, 0, "4.8 TiB 0 MiB/s"},
                      // How far into a file of known size; past its end (it grew) 100.
                      TTextCase{kMiB, 0, 37, 100, "1.0 MiB 0 MiB/s file 37%"},
                      TTextCase{kMiB, 0, 0, 100, "1.0 MiB 0 MiB/s file 0%"},
                      TTextCase{kMiB, 0, 150, 100, "1.0 MiB 0 MiB/s file 100%"}));

}  // namespace
