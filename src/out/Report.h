// Report: the page that shows a run at a glance (--report=FILE): one HTML5
// file, UTF-8, inline CSS and SVG, no script and nothing fetched.  A
// collector stands in front of the run's reporter: it passes every call on
// unchanged and keeps what the page shows, bounded by the page's caps (the
// faulty files' rows, strips, directories, the reference plots), never by
// the number of files or telegrams.
#ifndef ZTMSCN_REPORT_H
#define ZTMSCN_REPORT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Rep.h"

namespace Report {

// The page's caps.
constexpr std::size_t kRows = 1000;        // faulty files listed
constexpr std::size_t kStrips = 100;       // faulty files drawn as a strip
constexpr std::size_t kDirs = 50;          // directories shown, the rest summed
constexpr std::size_t kDirsKept = 1024;    // directories told apart at all
constexpr std::size_t kPlots = 20;         // format-7 files whose references are drawn
constexpr std::size_t kPoints = Rec::kRefPoints;  // points of each
constexpr std::size_t kRanges = 64;        // parts of a strip (-x)
constexpr std::uint32_t kRise = 1000000;   // a rise between neighbours worth a plot

// What the page says of the run besides what the reporter is told.
struct TRunInfo {
  std::string version;  // "ZtmScn 6 (2026-10-06)"
  std::string command;  // the command line as typed
  std::string start;    // UTC, "YYYY-MM-DD HH:MM:SS"
  std::uint32_t ms = 0;
};

// A format-7 file whose references are worth a plot: its path and, once
// sampled by the caller, (telegram number, reference) points.
struct TPlot {
  std::string path;
  std::uint64_t cnt = 0;
  std::uint64_t down = 0;
  std::uint32_t step = 0;
  Rec::TRefPoints points;
};

class TCollector final : public Rep::TReporter {
 public:
  explicit TCollector(Rep::TReporter& inner);
  ~TCollector() override;
  TCollector(const TCollector&) = delete;
  TCollector& operator=(const TCollector&) = delete;

  void HelpLine(const char* text, std::uint32_t cap) override;
  void Configuration(const Rec::TDataDesc& d) override;
  void Open(std::uint32_t opn, const char* path, std::uint32_t cap, std::uint8_t fmt) override;
  void Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len, std::uint8_t fmt,
                std::uint32_t ref, const std::uint8_t* tel) override;
  void Fault(const char* text, bool sys, std::uint32_t err, const Types::TLrgCard& pos,
             const Types::TLrgCard& top) override;
  void Raw(const Types::TLrgCard& pos, const std::uint8_t* data, std::uint32_t n) override;
  void Close(std::uint32_t opn, std::uint64_t cnt, const Types::TLrgCard& top) override;
  void Verdict(const char* path, std::uint32_t cap, const Rep::TFileResult& r,
               const Rep::TCopy& copy) override;
  void NotEntered(const char* why, const char* path, std::uint32_t cap) override;
  void NotListed(const char* path, std::uint32_t cap, std::uint32_t err) override;
  void NoMatch(const char* name, std::uint32_t cap) override;
  void Missing(const char* path, std::uint32_t cap) override;
  void NoInput(const char* pattern, std::uint32_t cap) override;
  void Total(std::uint32_t files, std::uint32_t ok, std::uint32_t bad, std::uint64_t cnt,
             std::uint64_t size, const Stat::TAgg& stats, const Rec::TStateCounts* st) override;
  void Opened(std::uint32_t opn) override;
  void Elapsed(std::uint32_t ms) override;
  void Fatal(const char* text, std::uint32_t cap) override;
  void Signal(const char* text) override;
  [[noreturn]] void LastSignal(const char* text, std::chrono::steady_clock::time_point until,
                               std::uint8_t code) override;

  // The format-7 files worth a plot, for the caller to sample.
  std::vector<TPlot>& Plots();
  // The page, whole.
  std::string Page(const TRunInfo& run) const;

  struct TState;

 private:
  Rep::TReporter& inner;
  TState* s;
};

// Writes page to a temporary beside file, then renames it over file: the
// old page stays whole until the new one is.  False with the system's
// error number when it could not.
bool WritePage(const char* file, const std::string& page, std::uint32_t& err);

}  // namespace Report

#endif
