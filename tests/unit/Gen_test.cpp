// The test-file generator (ztmgen, ztmbench and the equivalence tests use
// it), held against the plain byte-at-a-time reading of RefReader.h.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Gen.h"
#include "RefReader.h"

namespace {

// The generator: by default exactly SIZE bytes, the last telegram cut
// unless it ends there; with `whole` intact files of whole telegrams only,
// as many as fit, and the count it reports is the reader's.
TEST(Generator, SizesCountsAndWholeTelegrams) {
  std::mt19937_64 rng(7);
  for (int k = 0; k < 40; ++k) {
    const std::uint8_t fmt = k % 2 == 0 ? 7 : 3;
    const std::uint64_t size = 1 + rng() % 20000;
    const std::uint32_t maxLen = 1 + static_cast<std::uint32_t>(rng() % 2048);
    for (bool whole : {false, true}) {
      std::uint64_t n = 0;
      const std::string b = Gen::Make({size, fmt, 1, maxLen, rng(), whole}, &n);
      const std::string trace = Ref::Expected(b);
      const std::string end = "C " + std::to_string(n) + " ";
      ASSERT_NE(trace.rfind(end), std::string::npos) << trace.substr(trace.size() - 80);
      if (whole) {
        EXPECT_LE(b.size(), size);
        EXPECT_EQ(trace.find("Rdr.Err"), std::string::npos) << k;
        EXPECT_EQ(trace.substr(trace.rfind(end)), end + Ref::Hx(b.size()) + "\n");
      } else {
        EXPECT_EQ(b.size(), size);
      }
    }
  }
}

}  // namespace
