// Tables (--table=tsv, --table=csv) end to end: the rows read back by a CSV
// and a TSV reader of the test's own hold, field for field, what the JSON
// records of the same files say; standard output holds the table alone,
// everything else goes to standard error; -q leaves out intact files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"
#include "Json.h"
#include "Packed.h"

namespace {

using TRow = std::vector<std::string>;

// RFC 4180: fields split at commas, quoted fields with doubled quotes and
// line ends inside; records end with CR LF or LF.
std::vector<TRow> ReadCsv(const std::string& t, std::string& err) {
  std::vector<TRow> rows;
  TRow row;
  std::string f;
  std::size_t i = 0;
  bool quoted = false;
  while (i < t.size()) {
    const char c = t[i];
    if (f.empty() && !quoted && c == '"' ) {
      quoted = true;
      ++i;
      for (;;) {
        if (i >= t.size()) {
          err = "unterminated quote";
          return rows;
        }
        if (t[i] == '"') {
          if (i + 1 < t.size() && t[i + 1] == '"') {
            f += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f += t[i++];
      }
      continue;
    }
    if (c == ',') {
      row.push_back(f);
      f.clear();
      quoted = false;
      ++i;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r') {
        if (i + 1 >= t.size() || t[i + 1] != '\n') {
          err = "a CR without LF";
          return rows;
        }
        ++i;
      }
      row.push_back(f);
      rows.push_back(row);
      row.clear();
      f.clear();
      quoted = false;
      ++i;
    } else {
      if (quoted) {
        err = "text after a closing quote";
        return rows;
      }
      f += c;
      ++i;
    }
  }
  if (!row.empty() || !f.empty()) err = "no line end after the last record";
  return rows;
}

// text/tab-separated-values with \t, \n, \r, \\ in fields.
std::vector<TRow> ReadTsv(const std::string& t, std::string& err) {
  std::vector<TRow> rows;
  TRow row;
  std::string f;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\\') {
      const char e = i + 1 < t.size() ? t[++i] : 0;
      if (e == 't') {
        f += '\t';
      } else if (e == 'n') {
        f += '\n';
      } else if (e == 'r') {
        f += '\r';
      } else if (e == '\\') {
        f += '\\';
      } else {
        err = "a bad escape";
        return rows;
      }
    } else if (c == '\t') {
      row.push_back(f);
      f.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && (i + 1 >= t.size() || t[++i] != '\n')) {
        err = "a CR without LF";
        return rows;
      }
      row.push_back(f);
      rows.push_back(row);
      row.clear();
      f.clear();
    } else {
      f += c;
    }
  }
  if (!row.empty() || !f.empty()) err = "no line end after the last record";
  return rows;
}

std::string HexOf(std::uint64_t x) {
  char t[24];
  std::snprintf(t, sizeof t, "%llX", static_cast<unsigned long long>(x));
  return t;
}

std::string Num(const JVal& v) {
  return v.kind == JVal::kNum ? std::to_string(v.n) : v.kind == JVal::kStr ? v.s : "";
}

// The row a JSON record of -j -t stands for.
TRow FromRecord(const JVal& r) {
  const bool bad = r["status"].s == "bad";
  const JVal& st = r["stats"];
  TRow row = {r["path"].s,
              r["status"].s,
              bad ? r["fault"]["text"].s : "",
              bad && r["fault"].Has("pos") ? HexOf(r["fault"]["pos"].n) : "",
              bad ? (r["fault"].Has("top") ? HexOf(r["fault"]["top"].n) : "")
                  : HexOf(r["top"].n),
              Num(r["cnt"]),
              Num(r["fmt"]),
              r["compressed"].s,
              Num(st["size"]),
              Num(st["packed"])};
  for (const char* k : {"pay", "len_min", "len_max", "len_avg", "ref_first", "ref_last",
                        "ref_min", "ref_max", "ref_down", "ref_same", "ref_step"})
    row.push_back(Num(st[k]));
  return row;
}

// The records of -j output, len_avg taken as a string (the test's reader
// knows whole numbers only).
std::vector<JVal> Records(const std::string& out) {
  std::vector<JVal> v;
  std::size_t k = 0;
  for (std::size_t e; (e = out.find('\n', k)) != std::string::npos; k = e + 1) {
    std::string line = out.substr(k, e - k);
    const std::string key = "\"len_avg\":";
    const std::size_t at = line.find(key);
    if (at != std::string::npos) {
      const std::size_t from = at + key.size();
      const std::size_t to = line.find_first_of(",}", from);
      line = line.substr(0, from) + "\"" + line.substr(from, to - from) + "\"" + line.substr(to);
    }
    JVal r;
    std::string err;
    if (!ParseJson(line, r, err)) {
      ADD_FAILURE() << err << ": " << line;
      continue;
    }
    if (r.Has("path")) v.push_back(r);
  }
  return v;
}

// A directory of every kind of file: intact in three formats, compressed,
// faults of several kinds, empty, and names that need quoting.
std::string Mixed() {
  const std::string dir = TempDir();
  WriteFile(dir + "/a3.ztm", Hex("03 0100 41 0200 4243"));
  WriteFile(dir + "/b7.ztm", Hex("07 0600 2A000000 4142 0500 2B000000 43"));
  WriteFile(dir + "/c8.ztm", Hex("08 0100 43"));
  WriteFile(dir + "/d0.ztm", Hex("03"));
  WriteFile(dir + "/e.ztm", "");
  WriteFile(dir + "/f.ztm", Hex("03 0100 41 0000"));
  WriteFile(dir + "/g.ztm.gz", Packed::Gzip(Hex("07 0600 2A000000 4142")));
  WriteFile(dir + "/h.ztm", Hex("05 0100 41"));
  WriteFile(dir + "/i.ztm.zst", Packed::Zstd(Hex("03 0100 41")).substr(0, 9));
  WriteFile(dir + "/n,1.ztm", Hex("03 0100 41"));
  if (!kWin) {  // names Windows cannot hold
    WriteFile(dir + "/q\"t.ztm", Hex("03 0100 41"));
    WriteFile(dir + "/t\tb.ztm", Hex("03 0100 41"));
    WriteFile(dir + "/l\nf.ztm", Hex("03 0000"));
    WriteFile(dir + "/s\\b.ztm", Hex("03 0100 41"));
  }
  mkdir((dir + "/sub").c_str(), 0755);
  return dir;
}

struct TTableCase {
  const char* label;
  const char* table;
};

class Tables : public ::testing::TestWithParam<TTableCase> {};

TEST_P(Tables, RowsAsTheRecordsSay) {
  const TTableCase& c = GetParam();
  const bool csv = std::string(c.table) == "--table=csv";
  const std::string dir = Mixed();
  const TRun json = RunExe({"-j", "-t", "-e", "*.ztm*"}, dir);
  const std::vector<JVal> records = Records(json.out);
  ASSERT_GE(records.size(), 10u) << json.out;
  const TRun t = RunExe({c.table, "-e", "*.ztm*"}, dir);
  EXPECT_EQ(t.code, json.code);
  std::string err;
  const std::vector<TRow> rows = csv ? ReadCsv(t.out, err) : ReadTsv(t.out, err);
  ASSERT_EQ(err, "") << t.out;
  ASSERT_EQ(rows.size(), records.size() + 1) << t.out;
  EXPECT_EQ(rows[0], (TRow{"path", "status", "fault", "pos", "top", "cnt", "fmt", "codec",
                           "size", "packed", "pay", "len_min", "len_max", "len_avg",
                           "ref_first", "ref_last", "ref_min", "ref_max", "ref_down",
                           "ref_same", "ref_step"}));
  for (std::size_t k = 0; k < records.size(); ++k)
    EXPECT_EQ(rows[k + 1], FromRecord(records[k])) << k;
  // Rows end as the records do.
  const std::string end = kWin ? "\r\n" : "\n";
  EXPECT_EQ(t.out.compare(t.out.size() - end.size(), end.size(), end), 0);
  EXPECT_EQ(t.out.find(kWin ? "\n" : "\r"), kWin ? t.out.find("\r\n") + 1 : std::string::npos);
  // Standard error: the fault lines, the total and Ticks, nothing of a row.
  EXPECT_NE(t.err.find("ZtmScn: files " + std::to_string(records.size())), std::string::npos)
      << t.err;
  EXPECT_NE(t.err.find("ZtmScn: stats total size"), std::string::npos) << t.err;
  EXPECT_NE(MaskTicks(t.err).find("Ticks: N\r\n"), std::string::npos) << t.err;
  EXPECT_NE(t.err.find("Rdr.Err: Read: tel len is zero, pos 4 top 6"), std::string::npos);
  EXPECT_EQ(t.err.find("ZtmScn: ok cnt"), std::string::npos) << t.err;
  // -q: the faulty files' rows alone.
  const TRun q = RunExe({"-q", c.table, "*.ztm*"}, dir);
  const std::vector<TRow> bad = csv ? ReadCsv(q.out, err) : ReadTsv(q.out, err);
  std::size_t faulty = 0;
  for (const JVal& r : records)
    faulty += r["status"].s == "bad";
  ASSERT_EQ(bad.size(), faulty + 1) << q.out;
  for (std::size_t k = 1; k < bad.size(); ++k)
    EXPECT_EQ(bad[k][1], "bad");
}

INSTANTIATE_TEST_SUITE_P(Forms, Tables,
                         ::testing::Values(TTableCase{"Csv", "--table=csv"},
                                           TTableCase{"Tsv", "--table=tsv"}),
                         [](const ::testing::TestParamInfo<TTableCase>& i) {
                           return std::string(i.param.label);
                         });

// With -j, or a form it does not know, the command line is refused; on
// standard error, as every error.
TEST(TablesRefused, WithJsonOrUnknownForm) {
  const std::string dir = TempDir();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--table=csv", "-j", "x.ztm"}, {"-j", "--table=tsv", "x.ztm"}}) {
    const TRun r = RunExe(args, dir);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error: Conflicting options"), std::string::npos) << r.err;
    EXPECT_EQ(r.code, 255);
  }
  const TRun r = RunExe({"--table=xls", "x.ztm"}, dir);
  EXPECT_NE(r.err.find("Error: Invalid option: '--table=xls'"), std::string::npos) << r.err;
  EXPECT_EQ(r.code, 255);
}

}  // namespace
