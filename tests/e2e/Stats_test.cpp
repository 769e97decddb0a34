// Statistics (-t), end to end: files built here from lists of telegrams,
// each file's figures worked out from its list (not by walking its bytes),
// held against the program's stats lines and JSON records, the totals too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

struct TTel {
  std::uint32_t len;
  std::uint32_t ref;
};

struct TStatCase {
  const char* name;
  int fmt;                   // -1: an empty file
  std::vector<TTel> tels;    // whole telegrams, counted
  std::string tail;          // bytes after them (a cut or a bad field)
};

// The file: its code, its telegrams (payload bytes 0x41...), the tail.
std::string Bytes(const TStatCase& c) {
  if (c.fmt < 0) return "";
  std::string b(1, static_cast<char>(c.fmt));
  for (const TTel& t : c.tels) {
    const std::uint32_t field = c.fmt == 7 ? t.len + 4 : t.len;
    b += static_cast<char>(field & 0xFF);
    b += static_cast<char>(field >> 8);
    if (c.fmt == 7) {
      for (int k = 0; k < 4; ++k)
        b += static_cast<char>(t.ref >> (8 * k));
    }
    b += std::string(t.len, 'A');
  }
  return b + c.tail;
}

// The figures of the list, as the text line writes them after "stats ".
std::string Figures(const TStatCase& c) {
  const std::string bytes = Bytes(c);
  std::uint64_t pay = 0, lmin = 0, lmax = 0, down = 0, same = 0, step = 0;
  std::uint32_t rmin = 0, rmax = 0;
  for (std::size_t k = 0; k < c.tels.size(); ++k) {
    const TTel& t = c.tels[k];
    pay += t.len;
    lmin = k == 0 || t.len < lmin ? t.len : lmin;
    lmax = k == 0 || t.len > lmax ? t.len : lmax;
    rmin = k == 0 || t.ref < rmin ? t.ref : rmin;
    rmax = k == 0 || t.ref > rmax ? t.ref : rmax;
    if (k > 0) {
      const std::uint32_t before = c.tels[k - 1].ref;
      down += t.ref < before;
      same += t.ref == before;
      if (t.ref > before && t.ref - before > step) step = t.ref - before;
    }
  }
  std::string s = "size " + std::to_string(bytes.size()) + " pay " + std::to_string(pay);
  if (c.tels.empty()) return s;
  const std::uint64_t n = c.tels.size();
  const std::uint64_t tenths = (pay * 100 / n + 5) / 10;  // exact for these small sums
  s += " len min " + std::to_string(lmin) + " max " + std::to_string(lmax) + " avg " +
       std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  if (c.fmt != 7) return s;
  return s + " ref first " + std::to_string(c.tels.front().ref) + " last " +
         std::to_string(c.tels.back().ref) + " min " + std::to_string(rmin) + " max " +
         std::to_string(rmax) + " down " + std::to_string(down) + " same " +
         std::to_string(same) + " step " + std::to_string(step);
}

const std::vector<TStatCase> kCases = {
    {"Empty", -1, {}, ""},
    {"CodeOnly", 3, {}, ""},
    {"OneTelegram", 8, {{5, 0}}, ""},
    {"Many", 3, {{1, 0}, {2048, 0}, {7, 0}, {7, 0}, {3, 0}}, ""},
    {"CutInLast", 3, {{10, 0}, {20, 0}}, std::string("\x05\x00" "AB", 4)},
    {"AvgHalfUp", 8, {{1, 0}, {2, 0}, {2, 0}, {2, 0}}, ""},  // 7/4 = 1.75 -> 1.8
    {"RefsRiseRepeatFall", 7, {{1, 10}, {2, 20}, {3, 20}, {4, 5}, {5, 400}, {6, 401}}, ""},
    {"RefsWrap", 7, {{1, 0xFFFFFFF0u}, {1, 0xFFFFFFFFu}, {1, 0x10}, {1, 0x11}}, ""},
    {"RefTooSmallField", 7, {{3, 1}, {4, 2}}, std::string("\x03\x00\x00\x00", 4)},
    {"RefsNoneCounted", 7, {}, std::string("\x09\x00\x01\x00", 4)},
    {"Unsupported", 5, {{2, 0}, {1, 0}}, ""},
};

class Stats : public ::testing::TestWithParam<TStatCase> {};

// One file: its stats line after its verdict, in text; its record's
// "stats" in JSON, the same figures.
TEST_P(Stats, LineAndRecord) {
  const TStatCase& c = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/f.ztm", Bytes(c));
  TRun r = RunExe({"-t", "f.ztm"}, dir);
  const std::string line = "ZtmScn: stats " + Figures(c) + " src \"f.ztm\"\r\n";
  const std::size_t verdict = r.out.find("src \"f.ztm\"\r\n");
  ASSERT_NE(verdict, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(verdict + 13, line.size()), line) << r.out;
  // The total of one file: its figures without the references.
  std::string total = Figures(c);
  total = total.substr(0, total.find(" ref "));
  EXPECT_NE(r.out.find("ZtmScn: stats total " + total + "\r\nTicks: "), std::string::npos)
      << r.out;
  r = RunExe({"-t", "-j", "f.ztm"}, dir);
  // The record's keys and numbers, as the text line's words.
  const std::size_t at = r.out.find("\"stats\":{");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string rec = r.out.substr(at + 9, r.out.find('}', at) - at - 9);
  std::string words;
  for (const char* k : {"\"size\":", "\"pay\":", "\"len_min\":", "\"len_max\":", "\"len_avg\":",
                        "\"ref_first\":", "\"ref_last\":", "\"ref_min\":", "\"ref_max\":",
                        "\"ref_down\":", "\"ref_same\":", "\"ref_step\":"}) {
    const std::size_t p = rec.find(k);
    if (p == std::string::npos) continue;
    const std::size_t e = rec.find(',', p);
    words += " " + rec.substr(p + std::string(k).size(),
                              (e == std::string::npos ? rec.size() : e) - p - std::string(k).size());
  }
  std::string want;
  // The text's numbers in order.
  const std::string f = Figures(c);
  for (std::size_t k = 0; k < f.size();) {
    const std::size_t e = f.find(' ', k);
    const std::string word = f.substr(k, e == std::string::npos ? std::string::npos : e - k);
    if (!word.empty() && (word[0] >= '0' && word[0] <= '9')) want += " " + word;
    if (e == std::string::npos) break;
    k = e + 1;
  }
  EXPECT_EQ(words, want) << rec;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Stats, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<TStatCase>& i) { return std::string(i.param.name); });

// Many files: the total over all of them (sizes and payloads added, the
// smallest and largest length, the average of all telegrams); -q drops an
// intact file's stats line with its verdict; the plain run has none.
TEST(StatsTotal, AllFilesQuietAndPlain) {
  const std::string dir = TempDir();
  WriteFile(dir + "/a.ztm", Bytes(kCases[3]));  // Many: intact
  WriteFile(dir + "/b.ztm", Bytes(kCases[4]));  // CutInLast: faulty
  WriteFile(dir + "/c.ztm", Bytes(kCases[6]));  // format 7: intact
  TRun r = RunExe({"-t", "-e", "?.ztm"}, dir);
  // 5 + 2 + 6 telegrams of 2066 + 30 + 21 bytes: 2117 / 13 = 162.8.
  const std::string total =
      "ZtmScn: stats total size " +
      std::to_string(Bytes(kCases[3]).size() + Bytes(kCases[4]).size() + Bytes(kCases[6]).size()) +
      " pay 2117 len min 1 max 2048 avg 162.8\r\n";
  EXPECT_NE(r.out.find(TotalLine(3, 2, 1, 13) + total), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-t", "-q", "?.ztm"}, dir);
  EXPECT_EQ(r.out.find("src \"a.ztm\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ZtmScn: stats " + Figures(kCases[4]) + " src \"b.ztm\"\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(total), std::string::npos) << r.out;
  r = RunExe({"-v", "?.ztm"}, dir);
  EXPECT_EQ(r.out.find("stats"), std::string::npos);
  r = RunExe({"-j", "-t", "?.ztm"}, dir);
  EXPECT_NE(r.out.find("{\"files\":3,\"ok\":2,\"bad\":1,\"cnt\":13,\"stats\":{\"size\":"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(",\"pay\":2117,\"len_min\":1,\"len_max\":2048,\"len_avg\":162.8}}"),
            std::string::npos)
      << r.out;
}

}  // namespace
