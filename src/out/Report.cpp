// Report: what the page keeps of a run, and the page itself (HTML5, inline CSS and SVG).
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "Plat.h"
#include "Types.h"

namespace Report {

namespace {

// A faulty file's row (and strip).
struct TBad {
  // The path as Shown() makes it: up to kShown bytes, with the middle replaced when longer, so it
  // may not match the real path.
  std::string path;
  // The fault text, with ", error N" added for a system fault; the same text is the key counted in
  // TState::faults.
  std::string fault;
  // Offset of the first fault, from Types::Big(r.badPos); 0 for entries that are not files, which
  // is one of the three zeros that suppress a strip.
  std::uint64_t pos = 0;
  std::uint64_t top = 0;
  // Telegrams counted in the file up to its verdict.
  std::uint64_t cnt = 0;
  std::uint64_t size = 0;  // the data's bytes, for the strip
  std::string copy;        // the copy written, if any
  std::vector<Rec::TRange> skipped;  // -x: what the copy left out (at most kRanges)
  // Set when the copy had more ranges than kRanges; the strip's caption then says only the first
  // kRanges are shown.
  bool moreRanges = false;
};

// Tallies of one directory for the Directories table; bytes are stored bytes, the packed size of a
// compressed file.
struct TDir {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bad = 0;
};

// A name of at most cap bytes, to its NUL.
std::string Str(const char* p, std::uint32_t cap) {
  // Stops at cap even without a NUL, so a name that fills its whole buffer needs no terminator.
  std::size_t n = 0;
  while (n < cap && p[n] != 0) ++n;
  return std::string(p, n);
}

// Displayed names are cut to this many bytes (the middle left out): a page
// of a thousand rows stays small whatever the paths.
constexpr std::size_t kShown = 240;

// Text as HTML: markup characters escaped, and bytes that are no UTF-8
// shown as \xNN, so that any name is text and the page is valid UTF-8.
void Esc(std::string& o, const std::string& s) {
  std::size_t k = 0;
  // Each step asks Utf8Len how long a valid sequence starting here is; a lead byte of 0x80 or more
  // with a length above 1 is copied whole, and anything else consumes exactly one byte.
  while (k < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    const std::uint32_t u = Plat::Utf8Len(reinterpret_cast<const unsigned char*>(s.data()) + k,
                                          static_cast<std::uint32_t>(s.size() - k));
    if (c >= 0x80 && u > 1) {
      o.append(s, k, u);
      k += u;
      continue;
    }
    ++k;
    // All five markup characters become entities, quotes included, so the result fits both element
    // text and quoted attribute values.
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&#39;"; break;
      default:
        // Control bytes, DEL and any high byte that starts no valid sequence become \xNN with two
        // upper-case hex digits, e.g. byte 0x1B gives the four characters \x1B.
        if (c < 0x20 || c >= 0x7F) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02X", c);
          o += b;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
}

std::string Shown(const std::string& s) {
  // Example: a 300-byte name keeps bytes 0 to 119 and 180 to 299, joined by one three-byte UTF-8
  // character; the head moves back and the tail forward past continuation bytes (10xxxxxx).
  if (s.size() <= kShown) return s;
  // Cut on a character's boundary: never inside a UTF-8 sequence.
  std::size_t head = kShown / 2;
  while (head > 0 && (static_cast<unsigned char>(s[head]) & 0xC0) == 0x80) --head;
  std::size_t tail = s.size() - kShown / 2;
  while (tail < s.size() && (static_cast<unsigned char>(s[tail]) & 0xC0) == 0x80) ++tail;
  return s.substr(0, head) + "\xE2\x80\xA6" + s.substr(tail);
}

std::string Num(std::uint64_t x) {
  // Thousands apart by a thin space: readable, and still one token.
  std::string d = std::to_string(x);
  std::string o;
  // A separator goes before each digit with a multiple of three digits after it: 1234567 has seven
  // digits, so separators come before the digits at k = 1 and k = 4, giving 1 234 567.
  for (std::size_t k = 0; k < d.size(); ++k) {
    if (k > 0 && (d.size() - k) % 3 == 0) o += "\xE2\x80\x89";
    o += d[k];
  }
  return o;
}

std::string Hex(std::uint64_t x) {
  char b[24];
  // Upper-case hex without prefix or padding; 0 gives "0".
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(x));
  return b;
}

// The directory part of a shown path, or "." for none.
std::string DirOf(const std::string& p) {
  std::size_t k = p.size();
  while (k > 0 && !Plat::IsSep(p[k - 1])) --k;
  // Example: "a/b/c" gives "a/b", "c" gives ".", and "/x" gives "/" because a separator at index 0
  // is kept as the root.
  return k == 0 ? "." : p.substr(0, k - 1 == 0 ? 1 : k - 1);
}

// The print rules set A4 pages and keep a strip, a plot or a table row from splitting across a
// page break.
const char kStyle[] =
    "body{font-family:sans-serif;font-size:10pt;margin:1.5em;max-width:180mm;color:#000}"
    "h1{font-size:15pt}h2{font-size:12pt;margin-top:1.6em;border-bottom:1px solid #888}"
    "table{border-collapse:collapse;margin:.4em 0}"
    "td,th{border:1px solid #aaa;padding:1px 5px;text-align:left;vertical-align:top}"
    "td.n,th.n{text-align:right;white-space:nowrap}td.p{word-break:break-all}"
    "svg{display:block;margin:.2em 0}svg text{font-family:sans-serif;font-size:9px}"
    ".note{color:#444}"
    "@page{size:A4;margin:12mm}@media print{body{margin:0}h2{break-after:avoid}"
    "svg,tr{break-inside:avoid}}";

}  // namespace

// Everything the page needs, gathered as calls pass through the collector; the totals and state
// counts are filled only by Total.
struct TCollector::TState {
  std::uint32_t files = 0, ok = 0, bad = 0;
  std::uint64_t cnt = 0, size = 0, pay = 0;
  bool totalSeen = false;
  bool hasStates = false;
  // Copied only when Total receives non-null state counts; hasStates then shows the states table.
  Rec::TStateCounts st = {};
  // Per-bin telegram counts summed over every verdict, good and bad files alike.
  std::uint64_t bins[Stat::kBins] = {};
  std::map<std::string, std::uint64_t> faults;  // fault text: files
  // At most kRows rows; faulty entries past that only raise moreRows.
  std::vector<TBad> rows;
  std::uint64_t moreRows = 0;
  // At most kDirsKept distinct directories, keyed by DirOf of the full path.
  std::map<std::string, TDir> dirs;
  TDir otherDirs;  // beyond the directories told apart
  // Raised once per entry folded into otherDirs, so it counts entries rather than directories.
  std::uint64_t otherDirCount = 0;
  // At most kPlots plots; morePlots counts the qualifying files past that.
  std::vector<TPlot> plots;
  std::uint64_t morePlots = 0;

  void Entry(const std::string& path, std::uint64_t bytes, bool faulty) {
    const std::string d = DirOf(path);
    auto it = dirs.find(d);
    // The kept directories are the first kDirsKept seen in order of arrival; a directory already
    // held keeps counting after that, and only new ones go to otherDirs.
    if (it == dirs.end() && dirs.size() >= kDirsKept) {
      ++otherDirs.files;
      otherDirs.bytes += bytes;
      otherDirs.bad += faulty ? 1 : 0;
      ++otherDirCount;
      return;
    }
    TDir& x = dirs[d];
    ++x.files;
    x.bytes += bytes;
    x.bad += faulty ? 1 : 0;
  }

  // A faulty entry of `bytes`: counted, and its row while there is room
  // (nullptr past it).
  TBad* Bad(const std::string& path, const std::string& fault, std::uint64_t bytes) {
    // Every faulty entry is counted by its text, also past kRows, so the Faults table covers the
    // whole run.
    ++faults[fault];
    Entry(path, bytes, true);
    // Once kRows rows exist the entry is still counted in faults and directories, but the caller
    // gets nullptr and must not fill a row.
    if (rows.size() >= kRows) {
      ++moreRows;
      return nullptr;
    }
    rows.emplace_back();
    rows.back().path = Shown(path);
    rows.back().fault = fault;
    return &rows.back();
  }
};

// The collector owns s and deletes it in its destructor; TState stays inside this file.
TCollector::TCollector(Rep::TReporter& i) : inner(i), s(new TState) {}
TCollector::~TCollector() {
  delete s;
}

// Calls that add nothing to the page pass straight to the wrapped reporter, so its output is the
// same with or without the collector.
void TCollector::HelpLine(const char* text, std::uint32_t cap) {
  inner.HelpLine(text, cap);
}
void TCollector::Configuration(const Rec::TDataDesc& d) {
  inner.Configuration(d);
}
void TCollector::Open(std::uint32_t opn, const char* path, std::uint32_t cap, std::uint8_t fmt) {
  inner.Open(opn, path, cap, fmt);
}
void TCollector::Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len,
                          std::uint8_t fmt, std::uint32_t ref, const std::uint8_t* tel) {
  inner.Telegram(n, pos, len, fmt, ref, tel);
}
void TCollector::Fault(const char* text, bool sys, std::uint32_t err, const Types::TLrgCard& pos,
                       const Types::TLrgCard& top) {
  inner.Fault(text, sys, err, pos, top);
}
void TCollector::Raw(const Types::TLrgCard& pos, const std::uint8_t* data, std::uint32_t n) {
  inner.Raw(pos, data, n);
}
void TCollector::Close(std::uint32_t opn, std::uint64_t cnt, const Types::TLrgCard& top) {
  inner.Close(opn, cnt, top);
}

void TCollector::Verdict(const char* path, std::uint32_t cap, const Rep::TFileResult& r,
                         const Rep::TCopy& copy) {
  // The wrapped reporter goes first, so its lines come out before any of the collector's
  // bookkeeping.
  inner.Verdict(path, cap, r, copy);
  const std::string p = Str(path, cap);
  // The bytes charged to the directory: the packed size of a compressed file, otherwise its size.
  const std::uint64_t stored = r.codec != nullptr ? r.packed : r.size;
  for (int k = 0; k < Stat::kBins; ++k)
    s->bins[k] += r.stats.bin[k];
  // A plot is kept only for a format-7 file with more than one telegram whose references went down
  // at least once or rose by more than kRise between neighbours.
  if (r.fmt == 7 && r.stats.cnt > 1 && (r.stats.down > 0 || r.stats.step > kRise)) {
    if (s->plots.size() < kPlots) {
      TPlot t;
      t.path = p;
      t.cnt = r.cnt;
      t.down = r.stats.down;
      t.step = r.stats.step;
      // Points are copied only when r.refs is given; a plot left without points is skipped on the
      // page.
      if (r.refs) t.points = *r.refs;
      s->plots.push_back(t);
    } else {
      ++s->morePlots;
    }
  }
  // A good file only adds to its directory's tallies.
  if (!r.bad) {
    s->Entry(p, stored, false);
    return;
  }
  std::string fault = r.text != nullptr ? r.text : "";
  // With the error number attached, one fault text with two different errors becomes two rows of
  // the Faults table.
  if (r.sys) fault += ", error " + std::to_string(r.err);
  // Decided before Bad appends: a row is drawn as a strip only when its index, the current row
  // count, is below kStrips, so ranges are kept only for those rows.
  const bool strip = s->rows.size() < kStrips;
  TBad* row = s->Bad(p, fault, stored);
  if (row == nullptr) return;
  TBad& b = *row;
  b.pos = Types::Big(r.badPos);
  b.top = Types::Big(r.badTop);
  b.cnt = r.cnt;
  b.size = r.size;
  // Only a copy actually written is shown; dry runs and refusals leave the cell empty.
  if (copy.kind == Rep::TCopy::kWritten && copy.path != nullptr) {
    b.copy = Shown(Str(copy.path, copy.cap));
  }
  if (copy.ranges != nullptr && strip) {
    for (const Rec::TRange& g : *copy.ranges) {
      // Keeps at most kRanges ranges and flags that more existed.
      if (b.skipped.size() == kRanges) {
        b.moreRanges = true;
        break;
      }
      b.skipped.push_back(g);
    }
  }
}

// An entry that is not a file gets a row with zero bytes, pos, top and count, which the page uses
// to skip its strip.
void TCollector::NotEntered(const char* why, const char* path, std::uint32_t cap) {
  inner.NotEntered(why, path, cap);
  s->Bad(Str(path, cap), std::string("dir not entered, ") + why, 0);
}
void TCollector::NotListed(const char* path, std::uint32_t cap, std::uint32_t err) {
  inner.NotListed(path, cap, err);
  s->Bad(Str(path, cap),
         "dir not listed whole, error " + std::to_string(err), 0);
}
void TCollector::NoMatch(const char* name, std::uint32_t cap) {
  inner.NoMatch(name, cap);
  s->Bad(Str(name, cap), "no match", 0);
}
void TCollector::Missing(const char* path, std::uint32_t cap) {
  inner.Missing(path, cap);
  s->Bad(Str(path, cap), "missing", 0);
}
// No row is made: an absent input is reported by the wrapped reporter only.
void TCollector::NoInput(const char* pattern, std::uint32_t cap) {
  inner.NoInput(pattern, cap);
}
void TCollector::Total(std::uint32_t files, std::uint32_t ok, std::uint32_t bad,
                       std::uint64_t cnt, std::uint64_t size, const Stat::TAgg& stats,
                       const Rec::TStateCounts* st) {
  inner.Total(files, ok, bad, cnt, size, stats, st);
  // A later call overwrites the earlier snapshot.
  s->totalSeen = true;
  s->files = files;
  s->ok = ok;
  s->bad = bad;
  s->cnt = cnt;
  s->size = size;
  s->pay = stats.pay;
  if (st != nullptr) {
    s->hasStates = true;
    s->st = *st;
  }
}
void TCollector::Opened(std::uint32_t opn) {
  inner.Opened(opn);
}
void TCollector::Elapsed(std::uint32_t ms) {
  inner.Elapsed(ms);
}
void TCollector::Fatal(const char* text, std::uint32_t cap) {
  inner.Fatal(text, cap);
}
void TCollector::Signal(const char* text) {
  inner.Signal(text);
}
void TCollector::LastSignal(const char* text, std::chrono::steady_clock::time_point until,
                            std::uint8_t code) {
  inner.LastSignal(text, until, code);
  Plat::Exit(code);  // never reached: the inner reporter ends the process
}

// Hands out the kept plots mutably, so callers can change them before Page.
std::vector<TPlot>& TCollector::Plots() {
  return s->plots;
}

namespace {

// Cell text is pasted unescaped, so callers pass E(...) or numbers; a true flag right-aligns the
// cell through class n.
void Row(std::string& o, std::initializer_list<std::pair<std::string, bool>> cells) {
  o += "<tr>";
  for (const auto& c : cells) {
    o += c.second ? "<td class=\"n\">" : "<td>";
    o += c.first;
    o += "</td>";
  }
  o += "</tr>\n";
}

std::string E(const std::string& s) {
  std::string o;
  Esc(o, s);
  return o;
}

// A strip: the file's length as a bar, what -x left out in grey, the
// first fault as a mark; labelled in text, so colour is never needed.
void Strip(std::string& o, const TBad& b) {
  const double w = 560;
  // The scale runs to the file size, or to pos + 1 when the fault lies at or beyond it, so the
  // mark stays on the bar; e.g. size 1000 and pos 250 put the mark at 20 + 560 × 250 / 1000 = 160.
  const double len = static_cast<double>(b.size > b.pos ? b.size : b.pos + 1);
  const auto X = [&](std::uint64_t v) { return 20 + w * static_cast<double>(v) / len; };
  char t[256];
  o += "<svg width=\"600\" height=\"34\" viewBox=\"0 0 600 34\" role=\"img\"><title>";
  Esc(o, b.path);
  o += "</title>";
  std::snprintf(t, sizeof t,
                "<rect x=\"20\" y=\"4\" width=\"%.1f\" height=\"12\" fill=\"#cfe8cf\" "
                "stroke=\"#000\"/>",
                w);
  o += t;
  for (const Rec::TRange& g : b.skipped) {
    // Each left-out range is drawn at least one unit wide, so a tiny gap stays visible.
    std::snprintf(t, sizeof t,
                  "<rect x=\"%.1f\" y=\"4\" width=\"%.1f\" height=\"12\" fill=\"#999\"/>", X(g.from),
                  std::max(1.0, X(g.to) - X(g.from)));
    o += t;
  }
  std::snprintf(t, sizeof t,
                "<line x1=\"%.1f\" y1=\"1\" x2=\"%.1f\" y2=\"19\" stroke=\"#c00\" "
                "stroke-width=\"2\"/>",
                X(b.pos), X(b.pos));
  o += t;
  // Positions and size are in hex to match the tables, while the count of bytes left out below is
  // decimal.
  o += "<text x=\"20\" y=\"30\">fault at " + Hex(b.pos) + " of " + Hex(b.size) + " bytes (hex)";
  if (!b.skipped.empty()) {
    std::uint64_t left = 0;
    for (const Rec::TRange& g : b.skipped)
      left += g.to - g.from;
    o += "; grey: " + Num(left) + " bytes left out of the copy" +
         (b.moreRanges ? " (first " + std::to_string(kRanges) + " parts)" : "");
  }
  o += "</text></svg>\n";
}

const char* const kBinNames[Stat::kBins] = {"1",       "2-3",       "4-7",    "8-15",
                                            "16-31",   "32-63",     "64-127", "128-255",
                                            "256-511", "512-1023", "1024-2047", "2048"};

void Histogram(std::string& o, const std::uint64_t* bins) {
  // Starting at 1 avoids dividing by zero when every bin is empty; all bars then have height 0.
  std::uint64_t most = 1;
  for (int k = 0; k < Stat::kBins; ++k)
    most = std::max(most, bins[k]);
  o += "<svg width=\"640\" height=\"200\" viewBox=\"0 0 640 200\" role=\"img\">"
       "<title>Payload lengths of all telegrams</title>\n";
  char t[320];
  for (int k = 0; k < Stat::kBins; ++k) {
    // Heights scale to the fullest bin: with a maximum of 200, a bin of 50 gets 35 units and its
    // top at y 125; bars step 52 units apart from x 10, so the twelfth ends at 622 of 640.
    const double h = 140.0 * static_cast<double>(bins[k]) / static_cast<double>(most);
    const double x = 10 + 52.0 * k;
    std::snprintf(t, sizeof t,
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"40\" height=\"%.1f\" fill=\"#7aa6d6\" "
                  "stroke=\"#000\"/><text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>"
                  "<text x=\"%.1f\" y=\"185\" text-anchor=\"middle\">%s</text>\n",
                  x, 160 - h, h, x + 20, 155 - h, Num(bins[k]).c_str(), x + 20, kBinNames[k]);
    o += t;
  }
  o += "</svg>\n";
}

// A coordinate to the nearest tenth (a tie up, where "%.1f" would make
// it even), without the C library's conversion of a double: the plots'
// points cost a run of large telegrams 2 % that way.  Coordinates are
// never negative.
void Tenths(std::string& o, double v) {
  // Example: 7.25 gives t = 73 and the text 7.3, where "%.1f" would print 7.2; a zero or negative
  // value gives 0.0.
  const std::uint64_t t = v > 0 ? static_cast<std::uint64_t>(v * 10 + 0.5) : 0;
  char b[24];
  char* e = b + sizeof b;
  char* q = e;
  *--q = static_cast<char>('0' + t % 10);
  *--q = '.';
  std::uint64_t w = t / 10;
  // The do-while writes at least one integer digit, so 0.04 becomes 0.0 and not .0.
  do {
    *--q = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w != 0);
  o.append(q, e);
}

void Plot(std::string& o, const TPlot& p) {
  // lo and hi are the smallest and largest reference; with no points the function returns before
  // using them.
  std::uint32_t lo = UINT32_MAX, hi = 0;
  for (const auto& q : p.points) {
    lo = std::min(lo, q.second);
    hi = std::max(hi, q.second);
  }
  if (p.points.empty()) return;
  // Equal references give span 1, so every point lies on the bottom line at y 150.
  const double span = hi > lo ? static_cast<double>(hi - lo) : 1.0;
  // x runs from 70 for telegram 0 to 620 for telegram cnt; last is at least 1 to avoid dividing by
  // zero.
  const double last = static_cast<double>(std::max<std::uint64_t>(p.cnt, 1));
  o += "<svg width=\"640\" height=\"190\" viewBox=\"0 0 640 190\" role=\"img\"><title>";
  Esc(o, Shown(p.path));
  o += "</title><rect x=\"70\" y=\"10\" width=\"550\" height=\"140\" fill=\"none\" "
       "stroke=\"#000\"/><polyline fill=\"none\" stroke=\"#06c\" points=\"";
  for (const auto& q : p.points) {
    Tenths(o, 70 + 550.0 * static_cast<double>(q.first) / last);
    o += ',';
    // y is inverted: the largest reference is drawn at y 10 and the smallest at 150.
    Tenths(o, 150 - 140.0 * static_cast<double>(q.second - lo) / span);
    o += ' ';
  }
  o += "\"/>";
  o += "<text x=\"66\" y=\"16\" text-anchor=\"end\">" + Num(hi) + "</text>";
  o += "<text x=\"66\" y=\"150\" text-anchor=\"end\">" + Num(lo) + "</text>";
  o += "<text x=\"70\" y=\"166\">telegram 1</text>";
  o += "<text x=\"620\" y=\"166\" text-anchor=\"end\">telegram " + Num(p.cnt) + "</text>";
  o += "<text x=\"70\" y=\"182\">reference against telegram number; went down " + Num(p.down) +
       " times, largest rise " + Num(p.step) + "</text></svg>\n";
}

}  // namespace

std::string TCollector::Page(const TRunInfo& run) const {
  const TState& x = *s;
  std::string o;
  // The page is built in one string, starting with 64 KiB reserved, and is only returned;
  // WritePage puts it on disk.
  o.reserve(64 << 10);
  o += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<title>ZtmScn report</title>\n<style>";
  o += kStyle;
  o += "</style>\n</head>\n<body>\n<h1>ZtmScn report</h1>\n";

  o += "<h2 id=\"run\">The run</h2>\n<table>\n";
  // Run details are escaped because the command line and version may hold any bytes.
  Row(o, {{"program", false}, {E(run.version), false}});
  Row(o, {{"command", false}, {"<code>" + E(run.command) + "</code>", false}});
  Row(o, {{"start (UTC)", false}, {E(run.start), false}});
  Row(o, {{"duration", false}, {Num(run.ms) + " ms", false}});
  o += "</table>\n<table id=\"totals\">\n<tr><th>files</th><th>ok</th><th>bad</th>"
       "<th>telegrams</th><th>bytes</th><th>payload</th></tr>\n";
  Row(o, {{Num(x.files), true},
          {Num(x.ok), true},
          {Num(x.bad), true},
          {Num(x.cnt), true},
          {Num(x.size), true},
          {Num(x.pay), true}});
  o += "</table>\n";
  if (x.hasStates) {
    o += "<table id=\"states\">\n<tr><th>new</th><th>same</th><th>changed</th><th>corrupt</th>"
         "<th>missing</th><th>skipped</th></tr>\n";
    Row(o, {{Num(x.st.fresh), true},
            {Num(x.st.same), true},
            {Num(x.st.changed), true},
            {Num(x.st.corrupt), true},
            {Num(x.st.missing), true},
            {Num(x.st.skipped), true}});
    o += "</table>\n";
  }

  o += "<h2 id=\"faults\">Faults</h2>\n";
  if (x.faults.empty()) {
    o += "<p>No fault.</p>\n";
  } else {
    std::vector<std::pair<std::string, std::uint64_t>> f(x.faults.begin(), x.faults.end());
    // Sorted by file count, most first; stable_sort keeps the map's alphabetical order among equal
    // counts.
    std::stable_sort(f.begin(), f.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    o += "<table>\n<tr><th>fault</th><th class=\"n\">files</th></tr>\n";
    for (const auto& k : f)
      Row(o, {{E(k.first), false}, {Num(k.second), true}});
    o += "</table>\n";
  }

  o += "<h2 id=\"bad\">Faulty files</h2>\n";
  if (x.rows.empty()) {
    o += "<p>None.</p>\n";
  } else {
    o += "<table>\n<tr><th>path</th><th>fault</th><th class=\"n\">pos</th><th class=\"n\">top</th>"
         "<th class=\"n\">cnt</th><th>copy written</th></tr>\n";
    for (const TBad& b : x.rows) {
      o += "<tr><td class=\"p\">";
      Esc(o, b.path);
      o += "</td><td>";
      Esc(o, b.fault);
      o += "</td><td class=\"n\">" + Hex(b.pos) + "</td><td class=\"n\">" + Hex(b.top) +
           "</td><td class=\"n\">" + Num(b.cnt) + "</td><td class=\"p\">";
      Esc(o, b.copy);
      o += "</td></tr>\n";
    }
    o += "</table>\n";
    if (x.moreRows > 0) {
      o += "<p class=\"note\">And " + Num(x.moreRows) + " more faulty entries, not listed.</p>\n";
    }
    o += "<h2 id=\"strips\">Where the first faults lie</h2>\n<p class=\"note\">Each bar is a "
         "file from its first byte to its last; the mark is its first fault.</p>\n";
    // Strips are drawn only for the first kStrips rows, the same rows whose ranges Verdict kept.
    for (std::size_t k = 0; k < x.rows.size() && k < kStrips; ++k) {
      // Rows with size, pos and count all zero are entries that are not files and have nothing to
      // draw.
      if (x.rows[k].size == 0 && x.rows[k].pos == 0 && x.rows[k].cnt == 0) continue;
      o += "<p class=\"p\">";
      Esc(o, x.rows[k].path);
      o += "</p>\n";
      Strip(o, x.rows[k]);
    }
  }

  o += "<h2 id=\"lengths\">Payload lengths</h2>\n<p class=\"note\">Telegrams of all files by "
       "payload length in bytes (bins of doubling width).</p>\n";
  Histogram(o, x.bins);

  o += "<h2 id=\"dirs\">Directories</h2>\n";
  std::vector<std::pair<std::string, TDir>> d(x.dirs.begin(), x.dirs.end());
  // Largest directories by bytes first, ties in alphabetical order, then cut to kDirs with the
  // remainder folded into the rest.
  std::stable_sort(d.begin(), d.end(),
                   [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
  TDir rest = x.otherDirs;
  // The rest counts one for the group folded early, when it is not empty, plus one for each
  // directory cut here; "more than" marks that the early group may hold several.
  std::uint64_t restCount = x.otherDirCount > 0 ? 1 : 0;
  for (std::size_t k = kDirs; k < d.size(); ++k) {
    rest.files += d[k].second.files;
    rest.bytes += d[k].second.bytes;
    rest.bad += d[k].second.bad;
    ++restCount;
  }
  if (d.size() > kDirs) d.resize(kDirs);
  // Bars scale from 1 to 120 units against the largest shown directory, so an empty directory
  // still shows a sliver.
  std::uint64_t most = 1;
  for (const auto& k : d)
    most = std::max(most, k.second.bytes);
  o += "<table>\n<tr><th>directory</th><th class=\"n\">files</th><th class=\"n\">bytes</th>"
       "<th class=\"n\">faulty</th><th>bytes</th></tr>\n";
  for (const auto& k : d) {
    char bar[160];
    std::snprintf(bar, sizeof bar,
                  "<svg width=\"120\" height=\"10\" viewBox=\"0 0 120 10\"><rect x=\"0\" y=\"1\" "
                  "width=\"%.1f\" height=\"8\" fill=\"#7aa6d6\"/></svg>",
                  1 + 119.0 * static_cast<double>(k.second.bytes) / static_cast<double>(most));
    Row(o, {{E(Shown(k.first)), false},
            {Num(k.second.files), true},
            {Num(k.second.bytes), true},
            {Num(k.second.bad), true},
            {bar, false}});
  }
  if (rest.files > 0) {
    Row(o, {{"the rest (" + std::string(x.otherDirCount > 0 ? "more than " : "") + Num(restCount) +
                 " directories)",
             false},
            {Num(rest.files), true},
            {Num(rest.bytes), true},
            {Num(rest.bad), true},
            {"", false}});
  }
  o += "</table>\n";

  o += "<h2 id=\"refs\">References</h2>\n";
  bool any = false;
  for (const TPlot& p : x.plots) {
    if (p.points.empty()) continue;
    any = true;
    o += "<p class=\"p\">";
    Esc(o, Shown(p.path));
    o += "</p>\n";
    Plot(o, p);
  }
  // The explanation appears only when no plot with points was drawn.
  if (!any) {
    o += "<p>No format-7 file whose references went down or rose by more than " + Num(kRise) +
         " between neighbours.</p>\n";
  }
  if (x.morePlots > 0) {
    o += "<p class=\"note\">And " + Num(x.morePlots) + " more such files, not drawn.</p>\n";
  }
  o += "</body>\n</html>\n";
  return o;
}

bool WritePage(const char* file, const std::string& page, std::uint32_t& err) {
  // Written to a temporary file beside the target and renamed over it only after every block was
  // written and flushed.
  const std::string tmp = std::string(file) + ".ztmscn-tmp";
  Plat::TSys& sys = *Plat::sys;
  Plat::THandle h = sys.CreateNew(tmp.c_str(), Plat::kInvalidHandle);
  // CreateNew fails on an existing file; a temporary file left behind is removed and creation is
  // tried once more.
  if (h == Plat::kInvalidHandle && Plat::IsExists(sys.LastError())) {
    sys.Remove(tmp.c_str());  // a killed run's
    h = sys.CreateNew(tmp.c_str(), Plat::kInvalidHandle);
  }
  if (h == Plat::kInvalidHandle) {
    err = sys.LastError();
    return false;
  }
  bool ok = true;
  // Written in blocks of 1 MiB so that each length fits the 32-bit count; the loop stops at the
  // first failed write.
  for (std::size_t at = 0; ok && at < page.size(); at += 1 << 20) {
    const std::size_t n = std::min<std::size_t>(page.size() - at, 1 << 20);
    ok = sys.WriteBlock(h, page.data() + at, static_cast<std::uint32_t>(n));
  }
  ok = ok && sys.Flush(h);
  // err keeps the error of the first failing step; the result of CloseFile is not checked.
  if (!ok) err = sys.LastError();
  sys.CloseFile(h);
  if (ok && !sys.RenameOver(tmp.c_str(), file)) {
    err = sys.LastError();
    ok = false;
  }
  // On any failure the temporary file is removed and the target is left untouched.
  if (!ok) sys.Remove(tmp.c_str());
  return ok;
}

}  // namespace Report
