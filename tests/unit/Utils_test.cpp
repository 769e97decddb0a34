// Hexadecimal output: telegram bytes and large positions.
#include "Utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The bytes in hex, spaced (debug lines) and whole (-p), written into an
// array of guard bytes: the text, and nothing stored more than two bytes
// past its end.
struct THexCase {
  std::vector<std::uint8_t> x;
  std::string spaced;
  std::string whole;
};

class HexTable : public ::testing::TestWithParam<THexCase> {};

TEST_P(HexTable, Dumps) {
  const THexCase& c = GetParam();
  const auto n = static_cast<std::uint32_t>(c.x.size());
  std::vector<char> s(3 * c.x.size() + 16, '#');
  char* e = Utils::HexSpaced(s.data(), c.x.data(), n);
  EXPECT_EQ(std::string(s.data(), e), c.spaced);
  EXPECT_EQ(std::string(e + 2, s.data() + s.size()), std::string(s.size() - (e + 2 - s.data()), '#'));
  std::fill(s.begin(), s.end(), '#');
  e = Utils::Hex(s.data(), c.x.data(), n);
  EXPECT_EQ(std::string(s.data(), e), c.whole);
  EXPECT_EQ(std::string(e, s.data() + s.size()), std::string(s.size() - (e - s.data()), '#'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexTable,
    ::testing::Values(THexCase{{1, 171, 255}, "01 AB FF", "01ABFF"}, THexCase{{}, "", ""},
                      THexCase{{0}, "00", "00"}, THexCase{{0x7F, 0x0A}, "7F 0A", "7F0A"},
                      THexCase{std::vector<std::uint8_t>(16, 0xEE),
                               "EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE",
                               "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"}));

std::string Lrg(std::uint32_t h, std::uint32_t l, bool f, char p = ' ') {
  char s[32];
  SO::TBuffer b;
  SO::Init(b, s);
  b.c.p = p;
  Utils::WrLrgHex(b, Types::TLrgCard{l, h}, f);
  return std::string(s, b.l);
}

TEST(WrLrgHex, PositionsWithoutFill) {
  EXPECT_EQ(Lrg(0, 0, false), "0");
  EXPECT_EQ(Lrg(0, 255, false), "FF");
  EXPECT_EQ(Lrg(0, 4660, false), "1234");
  EXPECT_EQ(Lrg(1, 0, false), "100000000");
  EXPECT_EQ(Lrg(0x12, 0x3456789A, false), "123456789A");
  EXPECT_EQ(Lrg(0xFFFFFFFF, 0xFFFFFFFF, false), "FFFFFFFFFFFFFFFF");
}

TEST(WrLrgHex, FillKeepsWidth) {
  EXPECT_EQ(Lrg(0, 4660, true), std::string(12, ' ') + "1234");
  EXPECT_EQ(Lrg(0, 4660, true, '0'), "0000000000001234");
  // Zero takes the same sixteen positions as any other number.
  EXPECT_EQ(Lrg(0, 0, true), std::string(15, ' ') + "0");
}

TEST(WrLrgHex, ReadsBytesLittleEndian) {
  const std::uint8_t x[3] = {0x01, 0x00, 0xA0};
  char s[16];
  SO::TBuffer b;
  SO::Init(b, s);
  Utils::WrLrgHex(b, x, 3, false);
  EXPECT_EQ(std::string(s, b.l), "A00001");
}

}  // namespace
