// The JSON reporter (-j): one record a line for each line the text reporter
// would write on standard output, in the same order (Jsn).  Open, Close and
// fault lines have none: the file's record carries its first fault.  The
// help text stays text.
#include "Con.h"
#include "Jsn.h"
#include "Rep.h"
#include "SO.h"

namespace Rep {

namespace {

// "stats":{...}: the file's (with refs, format 7's references too) or the
// total's figures; the length keys only when a telegram was counted.
void Stats(Jsn::TRec& r, std::uint64_t size, const Stat::TAgg& a, bool refs,
           const char* codec = nullptr, std::uint64_t packed = 0) {
  Jsn::Key(r, "stats");
  Jsn::Obj(r);
  Jsn::Key(r, "size");
  Jsn::Num(r, size);
  if (codec != nullptr) {
    Jsn::Key(r, "packed");
    Jsn::Num(r, packed);
  }
  Jsn::Key(r, "pay");
  Jsn::Num(r, a.pay);
  if (a.cnt != 0) {
    Jsn::Key(r, "len_min");
    Jsn::Num(r, a.lmin);
    Jsn::Key(r, "len_max");
    Jsn::Num(r, a.lmax);
    Jsn::Key(r, "len_avg");
    Jsn::Tenths(r, Stat::AvgTenths(a.pay, a.cnt));
    if (refs) {
      const struct {
        const char* k;
        std::uint64_t v;
      } kRefs[] = {{"ref_first", a.rfirst}, {"ref_last", a.rlast}, {"ref_min", a.rmin},
                   {"ref_max", a.rmax},     {"ref_down", a.down},  {"ref_same", a.same},
                   {"ref_step", a.step}};
      for (const auto& k : kRefs) {
        Jsn::Key(r, k.k);
        Jsn::Num(r, k.v);
      }
    }
  }
  Jsn::End(r);
}

// Room beyond what a record of paths holds, for a name longer than any path
// (each byte escaped to six characters at worst, and given in hex).
std::uint32_t Beyond(std::uint32_t cap) {
  return cap > Types::pthLen ? 8 * cap : 0;
}

// {"path":"...","status":"bad","fault":{"text":"<text><why>"}}, and the
// system's number when err is not 0: an entry faulty without being a file.
void BadRecord(const char* path, std::uint32_t cap, const char* text, const char* why,
               std::uint32_t err) {
  Jsn::TRec r;
  Jsn::Begin(r, Beyond(cap));
  Jsn::Path(r, path, cap);
  Jsn::Key(r, "status");
  Jsn::Str(r, "bad", 4);
  Jsn::Key(r, "fault");
  Jsn::Obj(r);
  Jsn::Key(r, "text");
  char t[64];
  SO::TBuffer b;
  SO::Init(b, t);
  SO::WrStr(b, text, 64);
  SO::WrStr(b, why, 64);
  Jsn::Str(r, t, sizeof t);
  if (err != 0) {
    Jsn::Key(r, "error");
    Jsn::Num(r, err);
  }
  Jsn::End(r);
  Jsn::End(r);
  Jsn::Write(r);
}

class TJson final : public TReporter {
 public:
  void HelpLine(const char* text, std::uint32_t cap) override { Text().HelpLine(text, cap); }

  // Every field always.
  void Configuration(const Rec::TDataDesc& d) override {
    if (!d.vrb) return;
    Jsn::TRec r;
    Jsn::Begin(r);
    Jsn::Key(r, "config");
    Jsn::Obj(r);
    auto str = [&](const char* k, const char* v, std::uint32_t cap) {
      Jsn::Key(r, k);
      Jsn::Str(r, v, cap);
    };
    auto flag = [&](const char* k, bool v) {
      Jsn::Key(r, k);
      Jsn::Bool(r, v);
    };
    str("prg", d.prg, sizeof d.prg);
    Jsn::Key(r, "ver");
    Jsn::Num(r, d.ver);
    str("ext", d.ext, sizeof d.ext);
    flag("dbg", d.dbg);
    flag("vrb", d.vrb);
    flag("bin", d.bin);
    Jsn::Name(r, "dir", d.dir, Types::pthLen);
    Jsn::Name(r, "in", d.in, Types::pthLen);
    Jsn::Name(r, "out", d.out, Types::pthLen);
    flag("sum", d.sum);
    flag("sts", d.sts);
    flag("rec", d.rec);
    flag("sin", d.sin);
    flag("jsn", d.jsn);
    flag("lst", d.lst);
    flag("mul", d.mul);
    flag("qui", d.qui);
    Jsn::End(r);
    Jsn::End(r);
    Jsn::Write(r);
  }

  void Open(std::uint32_t, const char*, std::uint32_t, std::uint8_t) override {}

  // Where the telegram began, its length, its reference (format 7) and its
  // first 16 bytes in hex.
  void Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len, std::uint8_t fmt,
                std::uint32_t ref, const std::uint8_t* tel) override {
    Jsn::TRec r;
    Jsn::Begin(r, 2 * static_cast<std::uint32_t>(len));
    if (cfg->dmp) {
      Jsn::Key(r, "tel");
      Jsn::Num(r, n);
    }
    Jsn::Key(r, "pos");
    Jsn::Lrg(r, pos);
    Jsn::Key(r, "len");
    Jsn::Num(r, len);
    if (fmt == 7) {
      Jsn::Key(r, "ref");
      Jsn::Num(r, ref);
    }
    Jsn::Key(r, "data");
    Jsn::Hex(r, tel, cfg->dmp || len < 16 ? len : 16);
    Jsn::End(r);
    Jsn::Write(r);
  }

  void Raw(const Types::TLrgCard& pos, const std::uint8_t* data, std::uint32_t n) override {
    if (!cfg->dmp) return;
    Jsn::TRec r;
    Jsn::Begin(r, 2 * n);
    Jsn::Key(r, "raw");
    Jsn::Obj(r);
    Jsn::Key(r, "pos");
    Jsn::Lrg(r, pos);
    Jsn::Key(r, "data");
    Jsn::Hex(r, data, n);
    Jsn::End(r);
    Jsn::End(r);
    Jsn::Write(r);
  }

  void Fault(const char*, bool, std::uint32_t, const Types::TLrgCard&,
             const Types::TLrgCard&) override {}
  void Close(std::uint32_t, std::uint64_t, const Types::TLrgCard&) override {}

  // Its path, verdict, format, count and end, and its first fault.
  void Verdict(const char* path, std::uint32_t cap, const TFileResult& v,
               const TCopy& copy) override {
    if (cfg->qui && !v.bad) return;
    Jsn::TRec r;
    // Room for the ranges of a copy: two numbers of 20 digits and their marks.
    const std::size_t ranges = copy.ranges != nullptr ? copy.ranges->size() : 0;
    Jsn::Begin(r, static_cast<std::uint32_t>(ranges * 48) + Beyond(cap) + 512);
    Jsn::Path(r, path, cap);
    Jsn::Key(r, "status");
    Jsn::Str(r, v.bad ? "bad" : "ok", 4);
    if (v.state != nullptr) {
      Jsn::Key(r, "state");
      Jsn::Str(r, v.state, 16);
    }
    if (v.codec != nullptr) {
      Jsn::Key(r, "compressed");
      Jsn::Str(r, v.codec, 8);
    }
    Jsn::Key(r, "fmt");
    Jsn::Num(r, v.fmt);
    Jsn::Key(r, "cnt");
    Jsn::Num(r, v.cnt);
    Jsn::Key(r, "top");
    Jsn::Lrg(r, v.top);
    if (v.bad) {
      FaultAt(r, "fault", v.text, v.sys, v.err, v);
      // The telegram fault the compressed layer's failure explains.
      if (v.text2 != nullptr) FaultAt(r, "fault2", v.text2, false, 0, v);
    }
    Copy(r, copy);
    if (cfg->stt) Stats(r, v.size, v.stats, v.fmt == 7, v.codec, v.packed);
    Jsn::End(r);
    if (copy.told != nullptr) Con::TellWhenOut(copy.told);
    Jsn::Write(r);
  }

  // A fault object at the file's first fault's positions.
  static void FaultAt(Jsn::TRec& r, const char* key, const char* text, bool sys, std::uint32_t err,
                      const TFileResult& v) {
    Jsn::Key(r, key);
    Jsn::Obj(r);
    Jsn::Key(r, "text");
    Jsn::Str(r, text, 128);
    if (sys) {
      Jsn::Key(r, "error");
      Jsn::Num(r, err);
    }
    Jsn::Key(r, "pos");
    Jsn::Lrg(r, v.badPos);
    Jsn::Key(r, "top");
    Jsn::Lrg(r, v.badTop);
    Jsn::End(r);
  }

  // "copy": what became of the file's copy: its status ("written",
  // "nothing to keep", "exists", "error"), path, and what it holds.
  static void Copy(Jsn::TRec& r, const TCopy& c) {
    if (c.kind == TCopy::kNone) return;
    static const char* const kStatus[] = {"",      "written", "nothing to keep", "exists",
                                          "error", "same",    "dry"};
    Jsn::Key(r, "copy");
    Jsn::Obj(r);
    Jsn::Key(r, "status");
    Jsn::Str(r, kStatus[c.kind], 32);
    if (c.kind != TCopy::kNothing) Jsn::Name(r, "path", c.path, c.cap);
    if (c.kind == TCopy::kError) {
      Jsn::Key(r, "error");
      Jsn::Num(r, c.err);
    }
    if (c.kind == TCopy::kWritten || c.kind == TCopy::kDry) {
      if (c.compressedCut) {
        Jsn::Key(r, "cut");
        Jsn::Str(r, "compressed", 16);
      }
      Jsn::Key(r, "cnt");
      Jsn::Num(r, c.cnt);
      Jsn::Key(r, "skipped");
      Jsn::Num(r, c.skipped);
      Jsn::Key(r, "ranges");
      Jsn::Arr(r);
      if (c.ranges != nullptr) {
        for (const Rec::TRange& g : *c.ranges) {
          Jsn::Item(r);
          Jsn::Arr(r);
          Jsn::Item(r);
          Jsn::Num(r, g.from);
          Jsn::Item(r);
          Jsn::Num(r, g.to);
          Jsn::ArrEnd(r);
        }
      }
      Jsn::ArrEnd(r);
    }
    Jsn::End(r);
  }

  void NotEntered(const char* why, const char* path, std::uint32_t cap) override {
    BadRecord(path, cap, "dir not entered, ", why, 0);
  }
  void NotListed(const char* path, std::uint32_t cap, std::uint32_t err) override {
    BadRecord(path, cap, "dir not listed whole", "", err);
  }
  void NoMatch(const char* name, std::uint32_t cap) override {
    BadRecord(name, cap, "no match", "", 0);
  }

  void Missing(const char* path, std::uint32_t cap) override {
    Jsn::TRec r;
    Jsn::Begin(r, Beyond(cap));
    Jsn::Path(r, path, cap);
    Jsn::Key(r, "status");
    Jsn::Str(r, "bad", 4);
    Jsn::Key(r, "state");
    Jsn::Str(r, "missing", 8);
    Jsn::End(r);
    Jsn::Write(r);
  }

  void NoInput(const char* pattern, std::uint32_t cap) override {
    Jsn::TRec r;
    Jsn::Begin(r);
    Jsn::Path(r, pattern, cap);
    Jsn::Key(r, "status");
    Jsn::Str(r, "none", 5);
    Jsn::End(r);
    Jsn::Write(r);
  }

  void Total(std::uint32_t files, std::uint32_t ok, std::uint32_t bad, std::uint64_t cnt,
             std::uint64_t size, const Stat::TAgg& stats, const Rec::TStateCounts* st) override {
    Jsn::TRec r;
    Jsn::Begin(r);
    Jsn::Key(r, "files");
    Jsn::Num(r, files);
    Jsn::Key(r, "ok");
    Jsn::Num(r, ok);
    Jsn::Key(r, "bad");
    Jsn::Num(r, bad);
    Jsn::Key(r, "cnt");
    Jsn::Num(r, cnt);
    if (st != nullptr) {
      const struct {
        const char* k;
        std::uint32_t v;
      } kCounts[] = {{"new", st->fresh},         {"same", st->same},
                     {"changed", st->changed},   {"corrupt", st->corrupt},
                     {"missing", st->missing},   {"skipped", st->skipped}};
      for (const auto& c : kCounts) {
        Jsn::Key(r, c.k);
        Jsn::Num(r, c.v);
      }
    }
    if (cfg->stt) Stats(r, size, stats, false);
    Jsn::End(r);
    Jsn::Write(r);
  }

  void Opened(std::uint32_t opn) override {
    if (cfg->vrb) Jsn::WriteNum("opn", opn);
  }
  void Elapsed(std::uint32_t ms) override { Jsn::WriteNum("ms", ms); }
  void Fatal(const char* text, std::uint32_t cap) override { Jsn::WriteText("fatal", text, cap); }
  void Signal(const char* text) override { Jsn::WriteText("signal", text, 128); }
  void LastSignal(const char* text, std::chrono::steady_clock::time_point until,
                  std::uint8_t code) override {
    Jsn::WriteLastText("signal", text, 128, until, code);
  }
};

}  // namespace

TReporter& Json() {
  static TJson json;
  return json;
}

}  // namespace Rep
