// The pattern matching of the POSIX search and the memory backend: "?" and
// "*" take whole characters (a well-formed UTF-8 sequence, any other byte
// alone), so that a pattern finds on POSIX what it finds on Windows.
#include <gtest/gtest.h>

#include <string>

#include "Plat.h"

namespace {

struct TMatchCase {
  const char* pat;
  std::string name;
  bool match;
};

class MatchTable : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(MatchTable, Matches) {
  const TMatchCase& c = GetParam();
  EXPECT_EQ(Plat::Match(c.pat, c.name.c_str()), c.match) << c.pat << " / " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTable,
    ::testing::Values(TMatchCase{"*.ztm", "a.ztm", true}, TMatchCase{"*.ztm", "a.ztmx", false},
                      TMatchCase{"?.ztm", "a.ztm", true}, TMatchCase{"?.ztm", "ab.ztm", false},
                      TMatchCase{"A.ztm", "a.ztm", false},              // case counts here
                      TMatchCase{"caf?.ztm", "caf\xC3\xA9.ztm", true},  // two bytes, one character
                      TMatchCase{"??.ztm", "\xE6\x95\xB0\xE6\x8D\xAE.ztm",
                                 true},  // two of three bytes
                      TMatchCase{"?.ztm", "\xE6\x95\xB0\xE6\x8D\xAE.ztm", false},
                      TMatchCase{"???.ztm", "\xE6\x95\xB0\xE6\x8D\xAE.ztm", false},
                      TMatchCase{"?.ztm", "\xF0\x9F\x98\x80.ztm", true},  // four bytes
                      TMatchCase{"?.ztm", "\xFF.ztm", true},              // not UTF-8: a byte alone
                      TMatchCase{"??.ztm", "\xE6\x95.ztm", true},  // a cut sequence: two bytes
                      TMatchCase{"*??", "\xE6\x95\xB0", false},    // one character, not two
                      TMatchCase{"*?b",
                                 "\xE6\x95\xB0"
                                 "ab",
                                 true},
                      TMatchCase{"a*?", "a", false}, TMatchCase{"*", "", true},
                      TMatchCase{"?", "", false}),
    [](const ::testing::TestParamInfo<TMatchCase>& i) { return std::to_string(i.index); });

}  // namespace
