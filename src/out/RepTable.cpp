// The table reporter (--table=tsv, --table=csv): a header, then one row a
// file (and one for each entry that is faulty without being a file) on
// standard output; every other line the text reporter's, on standard error.
#include <cstdio>
#include <string>

#include "Con.h"
#include "Plat.h"
#include "Rep.h"
#include "Stat.h"
#include "Utils.h"

namespace Rep {

namespace {

const char* const kColumns[] = {"path",      "status",   "fault",   "pos",      "top",
                                "cnt",       "fmt",      "codec",   "size",     "packed",
                                "pay",       "len_min",  "len_max", "len_avg",  "ref_first",
                                "ref_last",  "ref_min",  "ref_max", "ref_down", "ref_same",
                                "ref_step"};

// Rows end as -j's records do: LF on POSIX, CR LF on Windows.
const char* const kEnd = Plat::kPathSep == '\\' ? "\r\n" : "\n";

class TTable final : public TReporter {
 public:
  explicit TTable(bool c) : csv(c) {}

  void HelpLine(const char* text, std::uint32_t cap) override { Text().HelpLine(text, cap); }
  // At start, once the command line is taken: the header, the table's
  // first line.
  void Configuration(const Rec::TDataDesc& d) override {
    Text().Configuration(d);
    row.clear();
    for (const char* c : kColumns)
      Field(c);
    if (d.ste) Field("state");
    End();
  }

  // A file's lines other than its row go to standard error.
  void Open(std::uint32_t opn, const char* path, std::uint32_t cap, std::uint8_t fmt) override {
    Text().Open(opn, path, cap, fmt);
  }
  void Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len, std::uint8_t fmt,
                std::uint32_t ref, const std::uint8_t* tel) override {
    Text().Telegram(n, pos, len, fmt, ref, tel);
  }
  void Fault(const char* text, bool sys, std::uint32_t err, const Types::TLrgCard& pos,
             const Types::TLrgCard& top) override {
    Text().Fault(text, sys, err, pos, top);
  }
  void Raw(const Types::TLrgCard& pos, const std::uint8_t* data, std::uint32_t n) override {
    Text().Raw(pos, data, n);
  }
  void Close(std::uint32_t opn, std::uint64_t cnt, const Types::TLrgCard& top) override {
    Text().Close(opn, cnt, top);
  }

  void Verdict(const char* path, std::uint32_t cap, const TFileResult& r,
               const TCopy& copy) override {
    TextCopy(copy);
    if (cfg->qui && !r.bad) return;
    const Stat::TAgg& a = r.stats;
    const bool tels = a.cnt > 0;
    const bool refs = tels && r.fmt == 7;
    row.clear();
    Name(path, cap);
    Field(r.bad ? "bad" : "ok");
    Field(r.bad ? r.text : "");
    Field(r.bad ? Hex(r.badPos) : "");
    Field(Hex(r.bad ? r.badTop : r.top));
    Field(Num(r.cnt));
    Field(Num(r.fmt));
    Field(r.codec != nullptr ? r.codec : "");
    Field(Num(r.size));
    Field(r.codec != nullptr ? Num(r.packed) : "");
    Field(Num(a.pay));
    Field(tels ? Num(a.lmin) : "");
    Field(tels ? Num(a.lmax) : "");
    if (tels) {
      const std::uint64_t t = Stat::AvgTenths(a.pay, a.cnt);
      Field(Num(t / 10) + "." + static_cast<char>('0' + t % 10));
    } else {
      Field("");
    }
    for (const std::uint64_t v : {std::uint64_t{a.rfirst}, std::uint64_t{a.rlast},
                                  std::uint64_t{a.rmin}, std::uint64_t{a.rmax}, a.down, a.same,
                                  std::uint64_t{a.step}})
      Field(refs ? Num(v) : "");
    if (cfg->ste) Field(r.state != nullptr ? r.state : "");
    End();
  }

  // Entries faulty without being files: a row each, with the fault only.
  void NotEntered(const char* why, const char* path, std::uint32_t cap) override {
    Bad(path, cap, std::string("dir not entered, ") + why);
  }
  void NotListed(const char* path, std::uint32_t cap, std::uint32_t err) override {
    Bad(path, cap, "dir not listed whole, error " + Num(err));
  }
  void NoMatch(const char* name, std::uint32_t cap) override { Bad(name, cap, "no match"); }
  void Missing(const char* path, std::uint32_t cap) override { Bad(path, cap, "", "missing"); }
  void NoInput(const char* pattern, std::uint32_t cap) override { Text().NoInput(pattern, cap); }

  void Total(std::uint32_t files, std::uint32_t ok, std::uint32_t bad, std::uint64_t cnt,
             std::uint64_t size, const Stat::TAgg& stats, const Rec::TStateCounts* st) override {
    Text().Total(files, ok, bad, cnt, size, stats, st);
  }
  void Opened(std::uint32_t opn) override { Text().Opened(opn); }
  void Elapsed(std::uint32_t ms) override { Text().Elapsed(ms); }
  void Fatal(const char* text, std::uint32_t cap) override { Text().Fatal(text, cap); }
  void Signal(const char* text) override { Text().Signal(text); }
  [[noreturn]] void LastSignal(const char* text, std::chrono::steady_clock::time_point until,
                               std::uint8_t code) override {
    Text().LastSignal(text, until, code);
    Plat::Exit(code);  // never reached: the text reporter's ends the process
  }

 private:
  const bool csv;
  std::string row;
  bool first = true;  // no field in the row yet

  static std::string Num(std::uint64_t x) { return std::to_string(x); }
  static std::string Hex(const Types::TLrgCard& p) {
    char t[24];
    SO::TBuffer b;
    SO::Init(b, t);
    Utils::WrLrgHex(b, p, false);
    return std::string(t, b.l);
  }

  // A field: CSV as RFC 4180 (quoted when it holds a comma, a quote or a
  // line end, quotes doubled); TSV as text/tab-separated-values (a tab, a
  // line end or a backslash written \t, \n, \r, \\).
  void Field(const std::string& v) {
    if (!first) row += csv ? ',' : '\t';
    first = false;
    if (csv) {
      if (v.find_first_of(",\"\r\n") == std::string::npos) {
        row += v;
        return;
      }
      row += '"';
      for (const char c : v) {
        if (c == '"') row += '"';
        row += c;
      }
      row += '"';
      return;
    }
    for (const char c : v) {
      if (c == '\t') {
        row += "\\t";
      } else if (c == '\n') {
        row += "\\n";
      } else if (c == '\r') {
        row += "\\r";
      } else if (c == '\\') {
        row += "\\\\";
      } else {
        row += c;
      }
    }
  }

  // A name as UTF-8, as -j shows it: a byte that begins no character is
  // U+FFFD.
  void Name(const char* s, std::uint32_t cap) {
    std::string v;
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    std::uint32_t n = 0;
    while (n < cap && u[n] != 0)
      ++n;
    for (std::uint32_t i = 0; i < n;) {
      const std::uint32_t k = Plat::Utf8Len(u + i, n - i);
      if (k == 0) {
        v += "\xEF\xBF\xBD";
        ++i;
      } else {
        v.append(s + i, k);
        i += k;
      }
    }
    Field(v);
  }

  void Bad(const char* path, std::uint32_t cap, const std::string& fault,
           const char* state = "") {
    row.clear();
    Name(path, cap);
    Field("bad");
    Field(fault);
    for (std::size_t k = 3; k < sizeof kColumns / sizeof kColumns[0]; ++k)
      Field("");
    if (cfg->ste) Field(state);
    End();
  }

  void End() {
    row += kEnd;
    Con::WrRaw(Plat::kOut, row.data(), static_cast<std::uint32_t>(row.size()));
    row.clear();
    first = true;
  }
};

}  // namespace

TReporter& Table(bool csv) {
  static TTable tsv(false);
  static TTable comma(true);
  return csv ? comma : tsv;
}

}  // namespace Rep
