// The memory backend the fuzz targets and reader tests stand on: searches
// list a directory as a real one does, names that are not there fail as
// missing, and a call it cannot answer ends the test loudly.
#include "MemSys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lists what a search over the backend yields: each entry name in the order handed out, or a
// single "error N" taken from LastError when FindFirst fails, so results and failures compare
// alike; FindEnd runs only on success, leaving no handle open.
std::vector<std::string> Listed(MemSys& m, const char* pattern) {
  std::vector<std::string> names;
  Plat::TFindData w;
  const Plat::THandle h = m.FindFirst(pattern, &w);
  if (h == Plat::kInvalidHandle) return {"error " + std::to_string(m.LastError())};
  // A do-while, since FindFirst already filled w with the first entry.
  do
    names.push_back(w.name);
  while (m.FindNext(h, &w));
  m.FindEnd(h);
  return names;
}

TEST(MemSys, SearchesListLikeADirectory) {
  MemSys m;
  m.Add("d", {Plat::kAttrDirectory, "", true});
  m.Add("d/b.ztm", {Plat::kAttrNormal, "\x03", true});
  m.Add("d/a.ztm", {Plat::kAttrNormal, "\x03", true});
  m.Add("d/sub", {Plat::kAttrDirectory, "", false});
  // Entries follow "." and ".." in the order added, not sorted: b.ztm before a.ztm.
  EXPECT_EQ(Listed(m, "d/*"), (std::vector<std::string>{".", "..", "b.ztm", "a.ztm", "sub"}));
  EXPECT_EQ(Listed(m, "d/a*"), (std::vector<std::string>{"a.ztm"}));
  // A pattern matching nothing fails as a missing directory does, with 2.
  EXPECT_EQ(Listed(m, "d/x*"), (std::vector<std::string>{"error 2"}));
  EXPECT_EQ(Listed(m, "e/*"), (std::vector<std::string>{"error 2"}));
  // A subdirectory added with false as its third field cannot be searched and gives 13.
  EXPECT_EQ(Listed(m, "d/sub/*"), (std::vector<std::string>{"error 13"}));
  EXPECT_EQ(m.OpenHandles(), 0u);
}

TEST(MemSys, FilesOpenFromTheTreeOrTheDataFile) {
  MemSys m;
  m.Add("t.ztm", {Plat::kAttrNormal, "abc", true});
  m.Add("d", {Plat::kAttrDirectory, "", true});
  m.Bytes("xyz!");
  char buf[8];
  std::uint32_t got = 0;
  const Plat::THandle t = m.OpenRead("t.ztm");
  ASSERT_TRUE(m.ReadBlock(t, buf, sizeof buf, got));
  EXPECT_EQ(std::string(buf, got), "abc");
  // The data set by Bytes opens under m.name; reading two of its four bytes gives "xy".
  const Plat::THandle d = m.OpenRead(m.name.c_str());
  ASSERT_TRUE(m.ReadBlock(d, buf, 2, got));
  EXPECT_EQ(std::string(buf, got), "xy");
  // Opening a directory fails with 21, a name never added with 2.
  EXPECT_EQ(m.OpenRead("d"), Plat::kInvalidHandle);
  EXPECT_EQ(m.LastError(), 21u);
  EXPECT_EQ(m.OpenRead("none"), Plat::kInvalidHandle);
  EXPECT_EQ(m.LastError(), 2u);
  EXPECT_TRUE(m.CloseFile(t));
  EXPECT_TRUE(m.CloseFile(d));
  EXPECT_EQ(m.OpenHandles(), 0u);
}

TEST(MemSysDeathTest, CallsItCannotAnswerAbort) {
  MemSys m;
  char buf[4];
  std::uint32_t got = 0;
  Plat::TFindData w;
  // Handle 99 was never given out, so each call aborts with a message naming the call and the
  // value.
  EXPECT_DEATH(m.ReadBlock(99, buf, sizeof buf, got), "ReadBlock: a handle not given out: 99");
  EXPECT_DEATH(m.FindNext(99, &w), "FindNext on a handle not given out: 99");
  EXPECT_DEATH(m.Arg(5), "Arg out of range: 5");
}

}  // namespace
