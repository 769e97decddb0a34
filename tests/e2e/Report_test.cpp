// --report=FILE end to end, natively and under Wine: the page holds the
// run's numbers as its JSON records tell them, stays within its caps, shows
// any name as text, fetches nothing, and a page that cannot be written is
// an error after every verdict, the old page left whole.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"
#include "Json.h"
#include "Packed.h"

namespace {

// Numbers on the page are grouped by thin spaces.
std::string Grouped(std::uint64_t x) {
  std::string d = std::to_string(x), o;
  for (std::size_t k = 0; k < d.size(); ++k) {
    if (k > 0 && (d.size() - k) % 3 == 0) o += "\xE2\x80\x89";
    o += d[k];
  }
  return o;
}

std::string HexUp(std::uint64_t x) {
  char b[24];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(x));
  return b;
}

std::string Escaped(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&#39;"; break;
      default: o += c;
    }
  }
  return o;
}

std::vector<JVal> Records(const std::string& out) {
  std::vector<JVal> v;
  std::size_t k = 0;
  for (std::size_t e; (e = out.find('\n', k)) != std::string::npos; k = e + 1) {
    JVal j;
    std::string err;
    std::string line = out.substr(k, e - k);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (ParseJson(line, j, err)) v.push_back(j);
  }
  return v;
}

// What no page may hold: anything run or fetched.
void NothingActive(const std::string& page) {
  for (const char* bad : {"<script", "<link", "<img", "<iframe", "<object", "src=", "href=",
                          "url(", "@import", "http:", "https:"})
    EXPECT_EQ(page.find(bad), std::string::npos) << bad;
}

class Report : public ::testing::Test {
 protected:
  std::string dir = TempDir();
  void Archive(const std::string& top) {
    ASSERT_EQ(mkdir((top + "/day1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((top + "/day2").c_str(), 0755), 0);
    WriteFile(top + "/day1/ok.ztm", Hex("03 0100 41 0200 4243"));
    WriteFile(top + "/day1/zero.ztm", Hex("03 0100 41 0000 41"));
    WriteFile(top + "/day1/code.ztm", Hex("05 0100 41"));
    // Format 7 whose references go down, compressed, and a damaged one.
    std::string seven = Hex("07");
    for (std::uint32_t k = 0; k < 600; ++k) {
      const std::uint32_t r = k % 200 == 150 ? 5 : 1000 + k;
      seven += Hex("0900");
      seven += std::string(reinterpret_cast<const char*>(&r), 4) + "abcde";
    }
    WriteFile(top + "/day2/refs.ztm.gz", Packed::Gzip(seven));
    std::string cut = seven;
    cut[1 + 11 * 300] = 0;
    cut[2 + 11 * 300] = 0;
    WriteFile(top + "/day2/damaged.ztm", cut);
  }
};

TEST_F(Report, NumbersAsTheRecordsTellThem) {
  Archive(dir);
  const std::vector<std::string> args = {"-r", "-j", "-x", "--report=r.html", P("*")};
  const TRun r = RunExe(args, dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  const std::string page = ReadFile(dir + "/r.html");
  ASSERT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  NothingActive(page);
  const std::vector<JVal> recs = Records(r.out);
  ASSERT_GE(recs.size(), 3u);
  std::map<std::string, int> faults;
  int bad = 0;
  for (const JVal& j : recs) {
    if (j.Has("files")) {
      // The totals' row: files, ok, bad, telegrams.
      const std::string row = "<td class=\"n\">" + Grouped(static_cast<std::uint64_t>(j["files"].n)) +
                              "</td><td class=\"n\">" + Grouped(static_cast<std::uint64_t>(j["ok"].n)) +
                              "</td><td class=\"n\">" + Grouped(static_cast<std::uint64_t>(j["bad"].n)) +
                              "</td><td class=\"n\">" + Grouped(static_cast<std::uint64_t>(j["cnt"].n)) +
                              "</td>";
      EXPECT_NE(page.find(row), std::string::npos) << row;
      continue;
    }
    if (!j.Has("status") || j["status"].s != "bad") continue;
    ++bad;
    const JVal& f = j["fault"];
    ++faults[f["text"].s];
    // Its row: path, fault, pos and top in hex.
    const std::string row = "<tr><td class=\"p\">" + Escaped(j["path"].s) + "</td><td>" +
                            Escaped(f["text"].s) + "</td><td class=\"n\">" +
                            HexUp(static_cast<std::uint64_t>(f["pos"].n)) + "</td><td class=\"n\">" +
                            HexUp(static_cast<std::uint64_t>(f["top"].n)) + "</td>";
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
  EXPECT_EQ(bad, 3);
  for (const auto& f : faults) {
    const std::string row = "<tr><td>" + Escaped(f.first) + "</td><td class=\"n\">" +
                            Grouped(static_cast<std::uint64_t>(f.second)) + "</td></tr>";
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
  // The copy written, the references of both format-7 files drawn.
  EXPECT_NE(page.find(Escaped(P("day2/damaged.fix.ztm"))), std::string::npos);
  // Both directories, each with its files and faulty ones.
  EXPECT_NE(page.find("<tr><td>day1</td><td class=\"n\">3</td>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>day2</td><td class=\"n\">2</td>"), std::string::npos);
  std::size_t plots = 0;
  for (std::size_t k = 0; (k = page.find("<polyline", k)) != std::string::npos; ++k)
    ++plots;
  EXPECT_EQ(plots, 2u);
  // Standard output is the run's without the page.
  const std::string again = TempDir();
  Archive(again);
  const TRun plain = RunExe({"-r", "-j", "-x", P("*")}, again);
  const auto noMs = [](const std::string& s) { return s.substr(0, s.rfind("{\"ms\":")); };
  EXPECT_EQ(noMs(r.out), noMs(plain.out));
  EXPECT_EQ(r.code, plain.code);
}

// A thousand faulty files' rows, a hundred strips, then a line of how many
// more; the page stays small.
TEST_F(Report, Caps) {
  for (int k = 0; k < 1005; ++k)
    WriteFile(dir + "/f" + std::to_string(k) + ".ztm", Hex("03 0000"));
  const TRun r = RunExe({"-s", "--report=r.html", "*.ztm"}, dir);
  EXPECT_EQ(r.code, 0);
  const std::string page = ReadFile(dir + "/r.html");
  std::size_t rows = 0, strips = 0;
  for (std::size_t k = 0; (k = page.find("<tr><td class=\"p\">", k)) != std::string::npos; ++k)
    ++rows;
  for (std::size_t k = 0; (k = page.find("<svg width=\"600\" height=\"34\"", k)) != std::string::npos; ++k)
    ++strips;
  EXPECT_EQ(rows, 1000u);
  EXPECT_EQ(strips, 100u);
  EXPECT_NE(page.find("And 5 more faulty entries, not listed."), std::string::npos);
  EXPECT_LT(page.size(), 512u << 10);
}

// Names are text, never markup.
TEST_F(Report, HostileNames) {
  std::vector<std::string> names = {"a&b.ztm", "it's.ztm", "x&#39;y.ztm"};
  if (!kWin) {
    names.push_back("<script>alert(1)<!--.ztm");
    names.push_back("\"q\".ztm");
    names.push_back("b\xFF.ztm");  // no UTF-8
  }
  for (const std::string& n : names)
    WriteFile(dir + "/" + n, Hex("03 0000"));
  const TRun r = RunExe({"-s", "--report=r.html", "*.ztm"}, dir);
  EXPECT_EQ(r.code, 0);
  const std::string page = ReadFile(dir + "/r.html");
  NothingActive(page);
  for (const std::string& n : names) {
    if (n == "b\xFF.ztm") {
      EXPECT_NE(page.find("b\\xFF.ztm"), std::string::npos);
      continue;
    }
    EXPECT_NE(page.find(Escaped(n)), std::string::npos) << n;
  }
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

struct TWriteCase {
  const char* label;
  const char* report;  // the --report value
  void (*prepare)(const std::string& dir);
};

class ReportWrite : public Report, public ::testing::WithParamInterface<TWriteCase> {};

// The verdicts all out first, then the error naming the page, exit 255;
// no temporary left.
TEST_P(ReportWrite, FailsAfterTheVerdicts) {
  const TWriteCase& c = GetParam();
  WriteFile(dir + "/a.ztm", Hex("03 0100 41"));
  c.prepare(dir);
  const TRun r = RunExe({"-s", "--report=" + P(c.report), "a.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Lines({"ZtmScn: ok cnt 1 top 4 src \"a.ztm\"",
                                     "ZtmScn: files 1 ok 1 bad 0 cnt 1"}) +
                                  kTicks)
      << c.label;
  const std::string head = "Error: Report \"" + P(c.report) + "\": cannot write, error ";
  EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 2), "\r\n");
  EXPECT_EQ(r.code, 255) << c.label;
  EXPECT_NE(access((dir + "/" + c.report + ".ztmscn-tmp").c_str(), F_OK), 0) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportWrite,
    ::testing::Values(
        TWriteCase{"ADirectoryInTheWay", "d",
                   [](const std::string& dir) { ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0); }},
        TWriteCase{"NoDirectory", "none/r.html", [](const std::string&) {}}),
    [](const ::testing::TestParamInfo<TWriteCase>& i) { return std::string(i.param.label); });

#ifndef ZTMSCN_WINE  // Wine runs as the user who owns its prefix: nothing is refused it
// A directory the run may not write: the old page stays whole.
TEST_F(Report, OldPageKeptWhenRefused) {
  ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
  WriteFile(dir + "/a.ztm", Hex("03 0100 41"));
  WriteFile(dir + "/out/r.html", "yesterday's page");
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  TExec nobody;
  nobody.unprivileged = true;
  const TRun r = RunExeWith({"-s", "--report=out/r.html", "a.ztm"}, dir, nobody);
  if (r.code == 201 || r.code == 202) GTEST_SKIP() << "user 65534 cannot reach " << dir;
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err.rfind("Error: Report \"out/r.html\": cannot write, error 13\r\n", 0), 0u) << r.err;
  EXPECT_EQ(ReadFile(dir + "/out/r.html"), "yesterday's page");
}
#endif

// A page written anew over last night's.
TEST_F(Report, WrittenOverThePageBefore) {
  WriteFile(dir + "/a.ztm", Hex("03 0100 41"));
  WriteFile(dir + "/r.html", "yesterday's page");
  const TRun r = RunExe({"-s", "--report=r.html", "a.ztm"}, dir);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadFile(dir + "/r.html").rfind("<!DOCTYPE html>\n", 0), 0u);
}

}  // namespace
