// The salvage walk: what survived in a damaged file, kept range by range.
#include "Salv.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "Skim.h"

namespace Salv {

namespace {

bool done = false;

using Skim::kTelSpan;                              // the largest telegram, fields and all
constexpr std::uint32_t kLook = 8 * kTelSpan + 2;  // what deciding a start needs
constexpr std::uint32_t kChoose = kHorizon + 2 * kTelSpan;
constexpr std::uint32_t kWindow = 1024 * 1024 + kChoose;

// One walk over one file.  Positions are offsets in the file; the window
// holds bytes base .. base + n - 1.  A run of kept telegrams is open from
// runFrom while the walk follows a chain; when the window slides, the part
// of the run that would leave it is written first.
class TWalker {
 public:
  TWalker(TSource& s, TSink& k, TLevel l, TOutcome& o, bool t)
      : src(s), sink(k), level(l), out(o), trace(t), w(new std::uint8_t[kWindow]) {}

  void Run() {
    Ensure(0, 1);
    if (Avail(0) == 0 || out.readFailed) return Finish(0);
    out.fmt = w[0];
    if (!Skim::Known(out.fmt)) return Finish(0);
    lo = Skim::FieldLo(out.fmt);
    hi = Skim::FieldHi(out.fmt);
    std::uint64_t at = 1;
    for (;;) {
      runFrom = at;
      runOpen = true;
      const TStop stop = Chain(at);
      runOpen = false;
      if (!Emit(runFrom, at)) return;
      if (stop == kEnd) return Finish(at);
      if (stop == kCut || level == TLevel::kCut) return Finish(at);
      std::uint64_t s = 0;
      if (!Search(at + 1, s)) return Finish(at);
      out.skipped.push_back({at, s});
      at = s;
    }
  }

 private:
  enum TStop { kEnd, kCut, kBad };

  TSource& src;
  TSink& sink;
  TLevel level;
  TOutcome& out;
  bool trace;
  std::unique_ptr<std::uint8_t[]> w;
  std::uint64_t base = 0;
  std::uint32_t n = 0;
  bool eof = false;
  std::uint32_t lo = 1;
  std::uint32_t hi = 2048;
  std::uint64_t runFrom = 0;
  bool runOpen = false;
  bool codeOut = false;

  // Bytes present from off on.
  std::uint64_t Avail(std::uint64_t off) const { return base + n - off; }

  // Makes off .. off + need - 1 present, or all the file has from off.
  void Ensure(std::uint64_t off, std::uint32_t need) {
    if (off + need <= base + n || eof) return;
    if (runOpen && off > runFrom) {
      // The run's telegrams below off are whole and valid: out with them.
      if (!Emit(runFrom, off)) return;
      runFrom = off;
    }
    const std::uint64_t keep = runOpen ? runFrom : off;
    const std::uint64_t drop = keep - base;
    std::memmove(w.get(), w.get() + drop, static_cast<std::size_t>(n - drop));
    n -= static_cast<std::uint32_t>(drop);
    base = keep;
    while (n < kWindow && !eof) {
      std::uint32_t got = 0;
      std::uint32_t e = 0;
      if (!src.Read(w.get() + n, kWindow - n, got, e)) {
        out.readFailed = true;
        out.err = e;
        eof = true;  // nothing past a refused read is known
      } else if (got == 0) {
        eof = true;
      }
      n += got;
    }
  }

  std::uint32_t Len(std::uint64_t at) const {
    const std::uint8_t* p = w.get() + (at - base);
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8;
  }

  // Follows the chain from at while telegrams are whole and valid; at ends
  // where it stopped.  The telegrams walked are kept.
  TStop Chain(std::uint64_t& at) {
    for (;;) {
      if (Avail(at) < kTelSpan) {
        Ensure(at, kTelSpan);
        if (out.writeFailed) return kEnd;
      }
      const std::uint64_t left = Avail(at);
      if (left == 0) return kEnd;
      if (left < 2) return kCut;
      const std::uint32_t v = Len(at);
      if (v - lo > hi - lo) return kBad;
      if (left < 2 + v) return kCut;
      if (trace) out.telegrams.push_back({at, at + 2 + v});
      at += 2 + v;
      ++out.cnt;
    }
  }

  // Whether a start qualifies; e8 the end of its first telegrams.  The
  // window holds kLook bytes from s (or the file's end).
  bool Qualifies(std::uint64_t s, std::uint64_t& e8) const {
    std::uint64_t p = s;
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t left = Avail(p);
      if (left == 0) {
        if (eof && k >= 2) break;  // ends exactly at the end of the file
        return false;
      }
      if (left < 2) return false;
      const std::uint32_t v = Len(p);
      if (v - lo > hi - lo || left < 2 + v) return false;
      p += 2 + v;
    }
    e8 = p;
    return true;
  }

  // The first start from `from` on that qualifies, then the choice among
  // those within its lookahead; false when none does before the end.
  bool Search(std::uint64_t from, std::uint64_t& best) {
    for (std::uint64_t s = from;; ++s) {
      if (Avail(s) < kLook) Ensure(s, kLook);
      const std::uint64_t left = Avail(s);
      if (left < 2) return false;
      const std::uint32_t v = Len(s);
      if (v - lo > hi - lo) continue;  // most offsets end here
      std::uint64_t e8 = 0;
      if (!Qualifies(s, e8)) continue;
      best = level == TLevel::kFirst8 ? s : Choose(s, e8);
      return true;
    }
  }

  struct TChain {
    std::uint64_t reach;
    std::uint64_t count;
  };

  // Among the qualifying starts in s0 .. e8 - 1, the one whose chain reaches
  // furthest, then has more telegrams, then is later.  Chains are followed
  // up to s0 + kHorizon; two that meet are one from there on, so the
  // positions seen are kept with the chain and the step they belong to.
  std::uint64_t Choose(std::uint64_t s0, std::uint64_t e8) {
    Ensure(s0, kChoose);
    const std::uint64_t cap = s0 + kHorizon;
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint64_t>> seen;
    std::vector<TChain> chains;
    std::uint64_t best = s0;
    TChain top = {0, 0};
    for (std::uint64_t t = s0; t < e8; ++t) {
      std::uint64_t e = 0;
      if (t != s0 && !Qualifies(t, e)) continue;
      const auto id = static_cast<std::uint32_t>(chains.size());
      std::uint64_t p = t;
      std::uint64_t c = 0;
      TChain r = {0, 0};
      for (;;) {
        if (p >= cap) {
          r = {cap, c};
          break;
        }
        const auto it = seen.find(p);
        if (it != seen.end()) {  // joins a chain already followed
          const TChain& o = chains[it->second.first];
          r = {o.reach, c + (o.count - it->second.second)};
          break;
        }
        seen.emplace(p, std::make_pair(id, c));
        const std::uint64_t left = Avail(p);
        if (left < 2) {
          r = {p, c};
          break;
        }
        const std::uint32_t v = Len(p);
        if (v - lo > hi - lo || left < 2 + v) {
          r = {p, c};
          break;
        }
        p += 2 + v;
        ++c;
      }
      chains.push_back(r);
      if (r.reach > top.reach || (r.reach == top.reach && r.count >= top.count)) {
        top = r;
        best = t;
      }
    }
    return best;
  }

  // Writes the telegrams from .. to - 1, the code byte before the first.
  bool Emit(std::uint64_t from, std::uint64_t to) {
    if (to <= from || out.writeFailed) return !out.writeFailed;
    if (!codeOut) {
      codeOut = true;
      const std::uint8_t code = out.fmt;
      if (!sink.Write(&code, 1)) return Failed();
      out.kept = 1;
    }
    if (!sink.Write(w.get() + (from - base), static_cast<std::uint32_t>(to - from))) return Failed();
    out.kept += to - from;
    return true;
  }

  bool Failed() {
    out.writeFailed = true;
    return false;
  }

  // The walk is over at `at`: the rest of the file is skipped; it is read
  // to its end so that what was left out is known.
  void Finish(std::uint64_t at) {
    if (out.writeFailed) return;
    while (!eof) {
      base += n;
      n = 0;
      Ensure(base, 1);
    }
    out.size = base + n;
    if (at > 0 && at < out.size) out.skipped.push_back({at, out.size});
  }
};

}  // namespace

void Walk(TSource& src, TSink& out, TLevel level, TOutcome& o, bool trace) {
  o = TOutcome{};
  TWalker(src, out, level, o, trace).Run();
}

void InitModule() {
  if (done) return;
  done = true;
  Skim::InitModule();
}

}  // namespace Salv
