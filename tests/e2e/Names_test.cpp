// Names as the system spells them, end to end: names beyond ASCII (and
// beyond any one code page) found by a pattern and typed as an argument,
// each file its own verdict, the output in UTF-8; a name cut inside a
// character reported as a file that does not exist; a walk into a folder
// of such a name.  The same table on POSIX, where names are bytes already.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

const std::string kIntact = Hex("03 0100 41");
const std::string kFaulty = Hex("03 0000");

std::string Ok(const std::string& path) {
  return "ZtmScn: ok cnt 1 top 4 src \"" + path + "\"";
}

struct TNameCase {
  const char* label;
  std::string name;  // UTF-8
};

class UnicodeName : public ::testing::TestWithParam<TNameCase> {};

// Found by a pattern and typed whole: the file itself, its name in UTF-8.
TEST_P(UnicodeName, PatternAndArgument) {
  const TNameCase& c = GetParam();
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
  WriteFile(dir + "/d/" + c.name, kIntact);
  const std::string want =
      Lines({Ok(P("d/" + c.name)), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks;
  TRun r = RunExe({"-s", "-e", P("d/*.ztm")}, dir);
  EXPECT_EQ(MaskTicks(r.out), want) << c.label;
  EXPECT_EQ(r.code, 0);
  r = RunExe({"-s", "-e", P("d/" + c.name)}, dir);
  EXPECT_EQ(MaskTicks(r.out), want) << c.label;
  EXPECT_EQ(r.code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnicodeName,
    ::testing::Values(TNameCase{"Ascii", "plain.ztm"}, TNameCase{"Latin", "caf\xC3\xA9.ztm"},
                      TNameCase{"Umlaut", "M\xC3\xBCller.ztm"},
                      TNameCase{"Cyrillic", "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.ztm"},
                      TNameCase{"Chinese", "\xE6\x95\xB0\xE6\x8D\xAE.ztm"},
                      TNameCase{"Emoji",
                                "\xF0\x9F\x93\xA6"
                                "box.ztm"}),
    [](const ::testing::TestParamInfo<TNameCase>& i) { return std::string(i.param.label); });

// A fullwidth letter beside its ASCII twin: two files, each its own
// verdict, never one read twice.
TEST(UnicodeNames, FullwidthTwinIsAnotherFile) {
  const std::string dir = TempDir();
  const std::string full =
      "\xEF\xBD\x84"
      "ata.ztm";  // U+FF44, then "ata.ztm"
  WriteFile(dir + "/data.ztm", kIntact);
  WriteFile(dir + "/" + full, kFaulty);
  TRun r = RunExe({"-s", "-e", "*ata.ztm"}, dir);
  std::vector<std::string> got;
  for (std::size_t at = 0, e; (e = r.out.find("\r\n", at)) != std::string::npos; at = e + 2)
    got.push_back(r.out.substr(at, e - at));
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), 5u) << r.out;
  EXPECT_EQ(got[0], "Rdr.Err: Read: tel len is zero, pos 1 top 3");
  EXPECT_EQ(got[2], "ZtmScn: bad cnt 0 pos 1 top 3 src \"" + full + "\"");
  EXPECT_EQ(got[3], "ZtmScn: files 2 ok 1 bad 1 cnt 1");
  EXPECT_EQ(got[4], Ok("data.ztm"));
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-s", full}, dir);  // typed: that file, not its twin
  EXPECT_EQ(MaskTicks(r.out).substr(0, 44), "Rdr.Err: Read: tel len is zero, pos 1 top 3\r");
}

// A path whose 128th byte falls inside a character: cut there, it names
// nothing; the line shows the bytes kept.
TEST(UnicodeNames, CutInsideACharacter) {
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/name").c_str(), 0755), 0);
  std::string name;
  for (int k = 0; k < 62; ++k)
    name += "\xD0\xB4";  // 124 bytes
  name += ".ztm";
  WriteFile(dir + "/name/" + name, kIntact);
  TRun r = RunExe({"-s", P("name/*.ztm")}, dir);
  const std::string cut = (P("name/") + name).substr(0, 128);
  ASSERT_EQ(static_cast<unsigned char>(cut.back()), 0xD0u);  // half a character
  EXPECT_EQ(MaskTicks(r.out), "Rdr.Err: Open: files does not exist, pos 0 top 0\r\n" +
                                  ("ZtmScn: bad cnt 0 pos 0 top 0 src \"" + cut).substr(0, 128) +
                                  "\r\n" + TotalLine(1, 0, 1, 0) + kTicks);
}

// A walk into a folder whose name is beyond ASCII.
TEST(UnicodeNames, WalkIntoFolder) {
  const std::string dir = TempDir();
  const std::string folder = "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";
  ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0755), 0);
  WriteFile(dir + "/" + folder + "/x.ztm", kIntact);
  TRun r = RunExe({"-r", "-s", "-e", "*.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({Ok(P(folder + "/x.ztm")), "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) + kTicks);
  EXPECT_EQ(r.code, 0);
}

}  // namespace
