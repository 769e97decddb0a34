// The state database in this process: the names users query (a table
// `files` with its columns), a row as it was written, and the databases a
// run refuses (none, another program's, a later schema, one another run
// holds), each with its cause.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Child.h"
#include "State.h"

namespace {

// The column names of a table of the database at path.
std::set<std::string> Columns(const std::string& path, const char* table) {
  sqlite3* db = nullptr;
  std::set<std::string> names;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    const std::string q = std::string("SELECT name FROM pragma_table_info('") + table + "')";
    if (sqlite3_prepare_v2(db, q.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW)
        names.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return names;
}

void Exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

Rec::TFileResult Result() {
  Rec::TFileResult r = {};
  r.bad = true;
  r.fmt = 7;
  r.cnt = 5;
  r.top = Types::Lrg(0x123456789ull);
  r.badPos = Types::Lrg(0x1000);
  r.badTop = Types::Lrg(0x1002);
  r.text = "Read: tel len too large";
  r.codec = "zstd";
  r.size = 40000;
  r.packed = 900;
  r.timed = true;
  r.fileSize = 900;
  r.mtimeNs = 1765000000123456789;
  r.stats.Add(10, 7);
  r.stats.Add(20, 3);
  r.stats.Add(30, 9);
  return r;
}

TEST(StateDb, ColumnsUsersQuery) {
  const std::string path = TempDir() + "/s.db";
  State::TDb db;
  std::string why;
  ASSERT_TRUE(db.Open(path.c_str(), 100, why)) << why;
  ASSERT_TRUE(db.Close(why)) << why;
  const std::set<std::string> want = {
      "path",      "size",      "mtime_ns", "digest",   "status",   "verdict",   "cnt",
      "fault",     "error",     "pos",      "top",      "fmt",      "codec",     "data_size",
      "packed",    "pay",       "len_min",  "len_max",  "len_avg",  "ref_first", "ref_last",
      "ref_min",   "ref_max",   "ref_down", "ref_same", "ref_step", "first_seen", "last_read",
      "last_run"};
  EXPECT_EQ(Columns(path, "files"), want);
}

// What Put wrote is what Look reads, the figures whole; a second Put of
// the same path replaces the row and keeps its first_seen.
TEST(StateDb, RowAsWritten) {
  const std::string path = TempDir() + "/s.db";
  State::TDb db;
  std::string why;
  ASSERT_TRUE(db.Open(path.c_str(), 100, why)) << why;
  const Rec::TFileResult r = Result();
  const char* digest = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(db.Put("a/b.ztm.zst", "new", r, true, digest, why)) << why;
  State::TRecord got;
  ASSERT_TRUE(db.Look("a/b.ztm.zst", got, why)) << why;
  EXPECT_TRUE(got.found);
  EXPECT_TRUE(got.hasDigest);
  EXPECT_TRUE(got.hasStats);
  EXPECT_EQ(got.digest, digest);
  EXPECT_EQ(got.size, 900u);
  EXPECT_EQ(got.mtimeNs, r.mtimeNs);
  EXPECT_EQ(got.status, "new");
  EXPECT_TRUE(got.bad);
  EXPECT_EQ(got.fault, r.text);
  EXPECT_EQ(got.pos, 0x1000u);
  EXPECT_EQ(got.top, 0x1002u);
  EXPECT_EQ(got.codec, "zstd");
  EXPECT_EQ(got.dataSize, 40000u);
  EXPECT_EQ(got.packed, 900u);
  const Stat::TAgg& a = got.stats;
  EXPECT_EQ(a.pay, 60u);
  EXPECT_EQ(a.lmin, 10u);
  EXPECT_EQ(a.lmax, 30u);
  EXPECT_EQ(a.rfirst, 7u);
  EXPECT_EQ(a.rlast, 9u);
  EXPECT_EQ(a.rmin, 3u);
  EXPECT_EQ(a.rmax, 9u);
  EXPECT_EQ(a.down, 1u);
  EXPECT_EQ(a.step, 6u);
  Rec::TFileResult ok = {};
  ok.timed = true;
  ok.fileSize = 3;
  ASSERT_TRUE(db.Put("a/b.ztm.zst", "changed", ok, false, nullptr, why)) << why;
  ASSERT_TRUE(db.Look("a/b.ztm.zst", got, why)) << why;
  EXPECT_FALSE(got.bad);
  EXPECT_FALSE(got.hasDigest);
  EXPECT_FALSE(got.hasStats);
  EXPECT_EQ(got.status, "changed");
  ASSERT_TRUE(db.Look("nothing.ztm", got, why)) << why;
  EXPECT_FALSE(got.found);
  ASSERT_TRUE(db.Close(why)) << why;
}

struct TRefusal {
  const char* label;
  const char* why;  // the start of the cause
};

TEST(StateDb, Refused) {
  const std::string dir = TempDir();
  WriteFile(dir + "/text.db", "no database, just a few words of text and more of them\n");
  Exec(dir + "/other.db", "CREATE TABLE t (x)");
  {
    State::TDb db;
    std::string why;
    ASSERT_TRUE(db.Open((dir + "/later.db").c_str(), 100, why)) << why;
    ASSERT_TRUE(db.Close(why)) << why;
  }
  Exec(dir + "/later.db", "PRAGMA user_version = 2");
  const TRefusal kCases[] = {{"text", "file is not a database"},
                             {"other", "a database of another program"},
                             {"later", "made by a later version (schema 2)"}};
  for (const TRefusal& c : kCases) {
    State::TDb db;
    std::string why;
    EXPECT_FALSE(db.Open((dir + "/" + c.label + ".db").c_str(), 100, why)) << c.label;
    EXPECT_EQ(why, c.why) << c.label;
  }
  // Nothing of a refused file was changed.
  EXPECT_EQ(ReadFile(dir + "/text.db"), "no database, just a few words of text and more of them\n");
}

// One run holds a state: a second one waits, then is refused; once the
// first lets go, it is had.
TEST(StateDb, OneRunAtATime) {
  const std::string path = TempDir() + "/s.db";
  State::TDb first;
  std::string why;
  ASSERT_TRUE(first.Open(path.c_str(), 100, why)) << why;
  {
    State::TDb second;
    EXPECT_FALSE(second.Open(path.c_str(), 200, why));
    EXPECT_EQ(why.rfind("in use by another run", 0), 0u) << why;
  }
  ASSERT_TRUE(first.Close(why)) << why;
  State::TDb third;
  EXPECT_TRUE(third.Open(path.c_str(), 100, why)) << why;
  EXPECT_TRUE(third.Close(why)) << why;
}

}  // namespace
