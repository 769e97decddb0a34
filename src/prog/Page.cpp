// Page: the report page's collector, its sampled references, and its writing.
#include "Page.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "Config.h"
#include "Con.h"
#include "FIO2.h"
#include "Lib3.h"
#include "Plat.h"
#include "Rdr.h"
#include "Report.h"
#include "SO.h"
#include "Stat.h"

namespace Page {

namespace {

std::unique_ptr<Report::TCollector> collector;
std::chrono::steady_clock::time_point began;
std::string startUtc;

// A reader's lines, dropped: the file was told already.
class TQuiet final : public Rep::TReaderSink {
 public:
  void Open(std::uint32_t, const char*, std::uint32_t, std::uint8_t) override {}
  void Telegram(std::uint64_t, const Types::TLrgCard&, std::uint16_t, std::uint8_t, std::uint32_t,
                const std::uint8_t*) override {}
  void Fault(const char*, bool, std::uint32_t, const Types::TLrgCard&,
             const Types::TLrgCard&) override {}
  void Raw(const Types::TLrgCard&, const std::uint8_t*, std::uint32_t) override {}
  void Close(std::uint32_t, std::uint64_t, const Types::TLrgCard&) override {}
};

// Fewer points than this from the walk (and than telegrams): the file is
// read again for its plot.
constexpr std::uint64_t kFew = 64;

// The references of a file worth a plot, read again: one telegram in
// `stride`, and the last.
void Sample(Report::TPlot& p) {
  const std::uint64_t stride =
      p.cnt <= Report::kPoints ? 1 : (p.cnt + Report::kPoints - 2) / (Report::kPoints - 1);
  TQuiet quiet;
  const Rdr::TMemoryPtr mem = Rdr::NewMemory();
  Rdr::TOptions o;
  o.codecs = true;
  std::atomic<std::uint32_t> opened{0};
  o.opened = &opened;
  Rdr::TReader r(quiet, *mem, o);
  r.Open(p.path.c_str(), p.path.c_str(), static_cast<std::uint32_t>(p.path.size() + 1),
         FIO2::TPolicy::kPerFile);
  // Telegram by telegram: the walk's jumps would map a view and read a
  // block for each point.
  std::uint64_t next = 1;
  for (r.Read(); r.Ok(); r.Read()) {
    if (r.Cnt() == next || r.Cnt() == p.cnt) {
      p.points.emplace_back(r.Cnt(), r.Ref());
      next += stride;
    }
  }
  r.Close();
}

// The command line as typed: the system's text where it has one, else the
// arguments, each quoted when it holds a space.
std::string Command() {
  Plat::TSys& sys = *Plat::sys;
  if (sys.CommandLine() != nullptr) return sys.CommandLine();
  std::string c;
  for (int k = 0; k < sys.ArgCount(); ++k) {
    const std::string a = sys.Arg(k);
    if (k > 0) c += ' ';
    c += a.find_first_of(" \t'\"") == std::string::npos ? a : "'" + a + "'";
  }
  return c;
}

}  // namespace

bool On() {
  return collector != nullptr;
}

void Start() {
  if (Config::reportFile.empty()) return;
  began = std::chrono::steady_clock::now();
  const std::time_t now = std::time(nullptr);
  char t[32] = "";
  if (const std::tm* u = std::gmtime(&now)) std::strftime(t, sizeof t, "%Y-%m-%d %H:%M:%S", u);
  startUtc = t;
  Stat::bins = true;
  collector.reset(new Report::TCollector(*Rep::rep));
  Rep::rep = collector.get();
}

bool Finish() {
  if (!collector) return true;
  // Files whose references the walk did not take (a record of the
  // state's, --quick), or took few of (a small file, walked one telegram at
  // a time), are read again.
  for (Report::TPlot& p : collector->Plots()) {
    if (p.points.size() < (p.cnt < kFew ? p.cnt : kFew)) {
      p.points.clear();
      Sample(p);
    }
  }
  Report::TRunInfo run;
  const Rec::TDataDesc& d = Config::data;
  run.version = std::string(d.prg) + " " + std::to_string(d.ver) + " (" + d.ext + ")";
  run.command = Command();
  run.start = startUtc;
  run.ms = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - began)
                                          .count());
  const std::string page = collector->Page(run);
  std::uint32_t err = 0;
  if (Report::WritePage(Config::reportFile.c_str(), page, err)) return true;
  Con::Flush();
  char text[512];
  SO::TBuffer b;
  SO::Init(b, text);
  SO::WrStr(b, "Error: Report \"");
  SO::WrName(b, Config::reportFile.c_str(), 256);
  SO::WrStr(b, "\": cannot write, error ");
  SO::WrLngCard(b, err, 1);
  Con::WrLine(Plat::kErr, text, sizeof text);
  return false;
}

}  // namespace Page
