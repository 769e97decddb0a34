// The report page of a run of 100,000 files, in this process: whatever the
// names and directories, the page and what the collector keeps stay within
// the caps (at most 2 MiB of page).
#include <gtest/gtest.h>

#include <string>

#include "Report.h"
#include "TextSink.h"

namespace {

TEST(ReportPage, BoundedFor100000Files) {
  TRecorder inner;
  Report::TCollector c(inner);
  const std::string longName(300, 'n');
  Rep::TCopy none;
  for (int k = 0; k < 100000; ++k) {
    // Each in a directory of its own, every other one faulty, all of
    // format 7 with references that went down.
    const std::string path = "archive/d" + std::to_string(k) + "/" + longName + ".ztm";
    Rep::TFileResult r = {};
    r.bad = k % 2 == 0;
    r.text = "Read: tel len too large";
    r.fmt = 7;
    r.cnt = 1000;
    r.size = 1 << 20;
    r.stats.Add(10, 5);
    r.stats.Add(10, 3);
    c.Verdict(path.c_str(), static_cast<std::uint32_t>(path.size() + 1), r, none);
  }
  Stat::TAgg all;
  c.Total(100000, 50000, 50000, 100000000, 100000ull << 20, all, nullptr);
  EXPECT_EQ(c.Plots().size(), Report::kPlots);
  for (Report::TPlot& p : c.Plots()) {
    for (std::uint64_t n = 1; n <= Report::kPoints; ++n)
      p.points.emplace_back(n, static_cast<std::uint32_t>(n * 7919 % 100000));
  }
  Report::TRunInfo run;
  run.version = "ZtmScn 6";
  run.command = "ZtmScn -r --report=r.html archive";
  const std::string page = c.Page(run);
  EXPECT_LE(page.size(), 2u << 20);
  EXPECT_NE(page.find("And 49\xE2\x80\x89" "000 more faulty entries, not listed."), std::string::npos);
  EXPECT_NE(page.find("And 99\xE2\x80\x89" "980 more such files, not drawn."), std::string::npos);
  EXPECT_NE(page.find("the rest (more than "), std::string::npos);
  // Names are cut in their middle, not left out.
  EXPECT_NE(page.find("archive/d0/nnn"), std::string::npos);
  EXPECT_EQ(page.find(longName), std::string::npos);
}

// A plot's points at their places, each to the nearest tenth: a carry
// into the units, a whole number, the ends of both axes.
TEST(ReportPage, PlotPointsToTheTenth) {
  TRecorder inner;
  Report::TCollector c(inner);
  Rep::TCopy none;
  Rep::TFileResult r = {};
  r.fmt = 7;
  r.cnt = 7000;
  r.size = 1 << 20;
  r.stats.Add(10, 300);
  r.stats.Add(10, 100);
  const std::string path = "day/refs.ztm";
  c.Verdict(path.c_str(), static_cast<std::uint32_t>(path.size() + 1), r, none);
  Stat::TAgg all;
  c.Total(1, 1, 0, 7000, 1 << 20, all, nullptr);
  ASSERT_EQ(c.Plots().size(), 1u);
  c.Plots()[0].points = {{1, 100}, {89, 201}, {3500, 250}, {7000, 300}};
  Report::TRunInfo run;
  const std::string page = c.Page(run);
  EXPECT_NE(page.find("points=\"70.1,150.0 77.0,79.3 345.0,45.0 620.0,10.0 \""), std::string::npos)
      << page.substr(page.find("<polyline"), 200);
}

}  // namespace
