// The text reporter: the program's lines, byte for byte, each composed in a
// line of 128 characters (a path line with long paths: as long as its
// path) and written whole (Con).  Verbose, debug and
// summary lines come only when their option is on; faults, the lines of
// entries that are not files, the stops and the elapsed time always.
#include <cstring>
#include <vector>

#include "Con.h"
#include "Rep.h"
#include "SO.h"
#include "Utils.h"

namespace Rep {

namespace {

// Where the text lines go: standard output, or standard error when a table
// holds standard output (TextToErr).
Plat::TStream textOut = Plat::kOut;

void WrPos(SO::TBuffer& b, const Types::TLrgCard& p) {
  Utils::WrLrgHex(b, p, false);
}

// "size S" (and a compressed file's "packed K"), "pay P", then "len min A
// max B avg C" when a telegram was counted, and with refs the references'
// figures.
void WrStats(SO::TBuffer& b, std::uint64_t size, const Stat::TAgg& a, bool refs,
             const char* codec = nullptr, std::uint64_t packed = 0) {
  SO::WrStr(b, "size ");
  SO::WrLrgCard(b, size);
  if (codec != nullptr) {
    SO::WrStr(b, " packed ");
    SO::WrLrgCard(b, packed);
  }
  SO::WrStr(b, " pay ");
  SO::WrLrgCard(b, a.pay);
  if (a.cnt == 0) return;
  SO::WrStr(b, " len min ");
  SO::WrLrgCard(b, a.lmin);
  SO::WrStr(b, " max ");
  SO::WrLrgCard(b, a.lmax);
  SO::WrStr(b, " avg ");
  const std::uint64_t t = Stat::AvgTenths(a.pay, a.cnt);
  SO::WrLrgCard(b, t / 10);
  SO::WrChar(b, '.');
  SO::WrChar(b, static_cast<char>('0' + t % 10));
  if (!refs) return;
  const struct {
    const char* k;
    std::uint64_t v;
  } kRefs[] = {{" ref first ", a.rfirst}, {" last ", a.rlast}, {" min ", a.rmin},
               {" max ", a.rmax},         {" down ", a.down},  {" same ", a.same},
               {" step ", a.step}};
  for (const auto& r : kRefs) {
    SO::WrStr(b, r.k, 32);
    SO::WrLrgCard(b, r.v);
  }
}

// A line that shows a path.  In the plain run it is a line like any other,
// 128 characters and cut there; with long paths it holds the whole path
// (of `cap` characters at most, a name longer than any path included) and
// goes out in one write, as every line does.  Path lines are the main
// thread's alone, so one buffer serves them all.
class TPathLine {
 public:
  SO::TBuffer b;
  explicit TPathLine(std::uint32_t cap = 0) {
    if (Types::pthLen == Types::kPthLen) {
      SO::Init(b, small);
      return;
    }
    static std::vector<char> big;
    const std::size_t need = static_cast<std::size_t>(cap > Types::pthLen ? cap : Types::pthLen) + 512;
    if (big.size() < need) big.resize(need);
    SO::Init(b, big.data(), static_cast<std::uint32_t>(big.size()) - 2);
  }
  void Out() {
    if (b.s == small) {
      Con::WrLine(textOut, small, sizeof small);
      return;
    }
    b.s[b.l] = '\r';
    b.s[b.l + 1] = '\n';
    Con::WrRaw(textOut, b.s, b.l + 2);
  }

 private:
  char small[128];
};

// `text` "PATH", the path shown safely.
void NamedLine(const char* text, const char* path, std::uint32_t cap) {
  TPathLine line(cap);
  SO::WrStr(line.b, text, 128);
  SO::WrName(line.b, path, cap);
  SO::WrStr(line.b, "\"");
  line.Out();
}

// The line of a whole telegram or of raw bytes: a head on a line builder,
// then up to 2048 bytes in hex straight behind it, and the line end.  The
// main thread's alone, as the reader's calls are.
char dump[256 + 2 * 2048 + 2];

SO::TBuffer& Dump() {
  static SO::TBuffer b;
  SO::Init(b, dump, 256);
  return b;
}

void OutDump(SO::TBuffer& b, const std::uint8_t* data, std::uint32_t n) {
  char* e = Utils::Hex(b.s + b.l, data, n);
  *e++ = '\r';
  *e++ = '\n';
  Con::WrRaw(textOut, dump, static_cast<std::uint32_t>(e - dump));
}

// "ZtmScn: tel N pos P len L [ref R ]data HEX".
void Whole(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len, std::uint8_t fmt,
           std::uint32_t ref, const std::uint8_t* tel) {
  SO::TBuffer& b = Dump();
  SO::WrStr(b, "ZtmScn: tel ");
  SO::WrLrgCard(b, n);
  SO::WrStr(b, " pos ");
  WrPos(b, pos);
  SO::WrStr(b, " len ");
  SO::WrLrgCard(b, len);
  if (fmt == 7) {
    SO::WrStr(b, " ref ");
    SO::WrLrgCard(b, ref);
  }
  SO::WrStr(b, " data ");
  OutDump(b, tel, len);
}

// The lines of a copy: where it went and what it holds, then (-x) each
// range left out; or why there is none.
void WrCopy(const TCopy& c) {
  if (c.kind == TCopy::kNone) return;
  if (c.kind == TCopy::kNothing) {
    Con::WrLine(textOut, "ZtmScn: nothing to keep");
    return;
  }
  TPathLine line;
  SO::TBuffer& b = line.b;
  if (c.kind == TCopy::kWritten || c.kind == TCopy::kDry) {
    SO::WrStr(b, c.kind == TCopy::kDry ? "ZtmScn: dry copy cnt " : "ZtmScn: copy cnt ", 32);
    SO::WrLrgCard(b, c.cnt);
    SO::WrStr(b, " skipped ");
    SO::WrLrgCard(b, c.skipped);
    SO::WrStr(b, " to \"");
  } else if (c.kind == TCopy::kExists) {
    SO::WrStr(b, "ZtmScn: not written, exists \"");
  } else if (c.kind == TCopy::kSame) {
    SO::WrStr(b, "ZtmScn: copy exists, same \"");
  } else {
    SO::WrStr(b, "ZtmScn: not written, error ");
    SO::WrLngCard(b, c.err, 1);
    SO::WrStr(b, " \"");
  }
  SO::WrName(b, c.path, c.cap);
  SO::WrStr(b, "\"");
  if (c.told != nullptr) Con::TellWhenOut(c.told);
  line.Out();
  if (c.kind != TCopy::kWritten && c.kind != TCopy::kDry) return;
  if (c.each && c.ranges != nullptr) {
    for (const Rec::TRange& g : *c.ranges) {
      SO::TLine l;
      SO::WrStr(l, "ZtmScn: skipped pos ");
      WrPos(l, Types::Lrg(g.from));
      SO::WrStr(l, " to ");
      WrPos(l, Types::Lrg(g.to));
      Con::WrLine(textOut, l.text);
    }
  }
  if (c.compressedCut) Con::WrLine(textOut, "ZtmScn: copy cut at compressed damage");
}

class TText final : public TReporter {
 public:
  void HelpLine(const char* text, std::uint32_t cap) override {
    SO::TLine b;
    SO::WrStr(b, text, cap);
    Con::WrLine(textOut, b.text);
  }

  void Configuration(const Rec::TDataDesc& d) override {
    if (!d.vrb) return;
    TPathLine line;
    SO::TBuffer& b = line.b;
    auto out = [&] { line.Out(); };
    auto begin = [&](const char* label) {
      SO::Clear(b);
      SO::WrStr(b, "  ");
      SO::WrStrAdj(b, label, 4, -3);
      SO::WrChar(b, ' ');
    };
    auto showStr = [&](const char* label, const char* v, std::uint32_t cap) {
      begin(label);
      SO::WrChar(b, '\'');
      SO::WrName(b, v, cap);  // only names vary; the constants have no control bytes
      SO::WrChar(b, '\'');
      out();
    };
    auto showCard = [&](const char* label, std::uint32_t v) {
      begin(label);
      SO::WrLngCard(b, v, 1);
      out();
    };
    WrBanner(b, d);
    out();
    SO::Clear(b);
    SO::WrStr(b, "config");
    out();
    showStr("prg", d.prg, sizeof d.prg);
    showCard("ver", d.ver);
    showStr("ext", d.ext, sizeof d.ext);
    showCard("dbg", d.dbg ? 1 : 0);
    showCard("vrb", d.vrb ? 1 : 0);
    showCard("bin", d.bin ? 1 : 0);
    showStr("dir", d.dir, Types::pthLen);
    showStr("in ", d.in, Types::pthLen);
    showStr("out", d.out, Types::pthLen);
    // Lines of the options added later show only when on, so that a run
    // without them displays what it always did.
    if (d.sum) showCard("sum", 1);
    if (d.sts) showCard("sts", 1);
    if (d.rec) showCard("rec", 1);
    if (d.sin) showCard("sin", 1);
    if (d.lst) showCard("lst", 1);
    if (d.mul) showCard("mul", 1);
    if (d.qui) showCard("qui", 1);
  }

  void Open(std::uint32_t opn, const char* path, std::uint32_t cap, std::uint8_t fmt) override {
    if (!cfg->vrb) return;
    TPathLine line(cap);
    SO::TBuffer& b = line.b;
    SO::WrStr(b, "Rdr.Msg: Open: opn ");
    SO::WrLngCard(b, opn, 1);
    SO::WrStr(b, " src \"");
    SO::WrName(b, path, cap);
    SO::WrStr(b, "\" fmt ");
    SO::WrShtCard(b, fmt, 1);
    line.Out();
  }

  void Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len, std::uint8_t fmt,
                std::uint32_t ref, const std::uint8_t* tel) override {
    if (cfg->dmp) {
      Whole(n, pos, len, fmt, ref, tel);
      return;
    }
    // The line of every telegram in debug mode: composed in place, as the
    // write of each line is most of debug mode's time.
    static const char kHead[] = "ZtmScn: len ";
    char t[128];
    std::memcpy(t, kHead, sizeof kHead - 1);
    char d[SO::kDecMax];
    const std::uint32_t k = SO::Dec(len, d);
    std::memcpy(t + sizeof kHead - 1, d + k, SO::kDecMax - k);
    char* p = t + sizeof kHead - 1 + (SO::kDecMax - k);
    std::memcpy(p, " tel ", 5);
    p = Utils::HexSpaced(p + 5, tel, len < 16 ? len : 16);
    *p++ = '\r';
    *p++ = '\n';
    Con::WrRaw(textOut, t, static_cast<std::uint32_t>(p - t));
  }

  void Fault(const char* text, bool sys, std::uint32_t err, const Types::TLrgCard& pos,
             const Types::TLrgCard& top) override {
    SO::TLine b;
    SO::WrStr(b, "Rdr.Err: ");
    SO::WrStr(b, text, 128);
    if (sys) {
      SO::WrStr(b, ", error ");
      SO::WrLngCard(b, err, 1);
    }
    SO::WrStr(b, ", pos ");
    WrPos(b, pos);
    SO::WrStr(b, " top ");
    WrPos(b, top);
    Con::WrLine(textOut, b.text);
  }

  void Raw(const Types::TLrgCard& pos, const std::uint8_t* data, std::uint32_t n) override {
    if (!cfg->dmp) return;
    SO::TBuffer& b = Dump();
    SO::WrStr(b, "ZtmScn: raw pos ");
    WrPos(b, pos);
    SO::WrStr(b, " data ");
    OutDump(b, data, n);
  }

  void Close(std::uint32_t opn, std::uint64_t cnt, const Types::TLrgCard& top) override {
    if (!cfg->vrb) return;
    SO::TLine b;
    SO::WrStr(b, "Rdr.Msg: Close: opn ");
    SO::WrLngCard(b, opn, 1);
    SO::WrStr(b, " cnt ");
    SO::WrLrgCard(b, cnt);
    SO::WrStr(b, " top ");
    WrPos(b, top);
    Con::WrLine(textOut, b.text);
  }

  // The fixed fields come first: a cut line loses only the end of the path.
  void Verdict(const char* path, std::uint32_t cap, const TFileResult& r,
               const TCopy& copy) override {
    if (!cfg->sum || (cfg->qui && !r.bad)) return;
    TPathLine line(cap);
    SO::TBuffer& b = line.b;
    SO::WrStr(b, r.bad ? "ZtmScn: bad cnt " : "ZtmScn: ok cnt ", 32);
    SO::WrLrgCard(b, r.cnt);
    if (r.bad) {
      SO::WrStr(b, " pos ");
      WrPos(b, r.badPos);
    }
    SO::WrStr(b, " top ");
    WrPos(b, r.bad ? r.badTop : r.top);
    if (r.state != nullptr) {
      SO::WrStr(b, " state ");
      SO::WrStr(b, r.state, 16);
    }
    SO::WrStr(b, " src \"");
    SO::WrName(b, path, cap);
    SO::WrStr(b, "\"");
    line.Out();
    WrCopy(copy);
    if (cfg->stt) Stats(path, cap, r);
  }

  // The file's figures (-t), after its verdict and copy lines.
  void Stats(const char* path, std::uint32_t cap, const TFileResult& r) {
    TPathLine line(cap);
    SO::TBuffer& b = line.b;
    SO::WrStr(b, "ZtmScn: stats ");
    WrStats(b, r.size, r.stats, r.fmt == 7, r.codec, r.packed);
    SO::WrStr(b, " src \"");
    SO::WrName(b, path, cap);
    SO::WrStr(b, "\"");
    line.Out();
  }

  void NotEntered(const char* why, const char* path, std::uint32_t cap) override {
    SO::TLine b;
    SO::WrStr(b, "ZtmScn: dir not entered, ");
    SO::WrStr(b, why, 128);
    SO::WrStr(b, " \"");
    NamedLine(b.text, path, cap);
  }

  void NotListed(const char* path, std::uint32_t cap, std::uint32_t err) override {
    SO::TLine b;
    SO::WrStr(b, "ZtmScn: dir not listed whole, error ");
    SO::WrLngCard(b, err, 1);
    SO::WrStr(b, " \"");
    NamedLine(b.text, path, cap);
  }

  void NoMatch(const char* name, std::uint32_t cap) override {
    NamedLine("ZtmScn: no match \"", name, cap);
  }

  void Missing(const char* path, std::uint32_t cap) override {
    if (!cfg->sum) return;
    NamedLine("ZtmScn: missing src \"", path, cap);
  }

  void NoInput(const char*, std::uint32_t) override {
    Con::WrLine(textOut, "ZtmScn: infile does not exist");
  }

  void Total(std::uint32_t files, std::uint32_t ok, std::uint32_t bad, std::uint64_t cnt,
             std::uint64_t size, const Stat::TAgg& stats, const Rec::TStateCounts* st) override {
    if (!cfg->sum) return;
    SO::TLine b;
    SO::WrStr(b, "ZtmScn: files ");
    SO::WrLngCard(b, files, 1);
    SO::WrStr(b, " ok ");
    SO::WrLngCard(b, ok, 1);
    SO::WrStr(b, " bad ");
    SO::WrLngCard(b, bad, 1);
    SO::WrStr(b, " cnt ");
    SO::WrLrgCard(b, cnt);
    if (st != nullptr) {
      const struct {
        const char* k;
        std::uint32_t v;
      } kCounts[] = {{" new ", st->fresh},       {" same ", st->same},
                     {" changed ", st->changed}, {" corrupt ", st->corrupt},
                     {" missing ", st->missing}, {" skipped ", st->skipped}};
      for (const auto& c : kCounts) {
        SO::WrStr(b, c.k, 16);
        SO::WrLngCard(b, c.v, 1);
      }
    }
    Con::WrLine(textOut, b.text);
    if (!cfg->stt) return;
    SO::TLine t;
    SO::WrStr(t, "ZtmScn: stats total ");
    WrStats(t, size, stats, false);
    Con::WrLine(textOut, t.text);
  }

  void Opened(std::uint32_t opn) override {
    if (!cfg->vrb) return;
    SO::TLine b;
    SO::WrStr(b, "Rdr.Msg: DoneModule: opn ");
    SO::WrLngCard(b, opn, 1);
    Con::WrLine(textOut, b.text);
  }

  void Elapsed(std::uint32_t ms) override {
    Con::WrStr(textOut, "Ticks: ");
    Con::WrCard(textOut, ms);
    Con::WrLn(textOut);
  }

  void Fatal(const char* text, std::uint32_t cap) override {
    Con::WrStr(textOut, "FIO2.Fatal: ");
    Con::WrStr(textOut, text, cap);
    Con::WrLn(textOut);
  }

  void Signal(const char* text) override {
    Con::WrStr(textOut, "ConSigs: ");
    Con::WrStr(textOut, text, 128);
    Con::WrLn(textOut);
  }

  void LastSignal(const char* text, std::chrono::steady_clock::time_point until,
                  std::uint8_t code) override {
    SO::TLine b;
    SO::WrStr(b, "ConSigs: ");
    SO::WrStr(b, text, 128);
    Con::WrLastLine(textOut, b.text, sizeof b.text, until, code);
  }
};

}  // namespace

TReporter& Text() {
  static TText text;
  return text;
}

void TextToErr() {
  textOut = Plat::kErr;
}

void TextCopy(const TCopy& c) {
  WrCopy(c);
}

}  // namespace Rep
