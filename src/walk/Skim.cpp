// The walk over telegrams that stand whole in memory, eight chains at once.
#include "Skim.h"

namespace Skim {

namespace {

bool done = false;

// The reference of the format-7 telegram at p.
inline std::uint32_t Ref(const std::uint8_t* d, std::uint32_t p) {
  const std::uint8_t* q = d + p + 2;  // one load, as Field
  return static_cast<std::uint32_t>(q[0]) | static_cast<std::uint32_t>(q[1]) << 8 |
         static_cast<std::uint32_t>(q[2]) << 16 | static_cast<std::uint32_t>(q[3]) << 24;
}

// What a walk keeps of each telegram it passes: nothing (the scan), or
// its figures (-t), with or without a reference (format 7).
template <bool kStats, bool kRefs>
struct TKeep {
  static inline void Tel(Stat::TAgg& a, const std::uint8_t* d, std::uint32_t p, std::uint32_t v) {
    if constexpr (kRefs) {
      a.Add(v - 4, Ref(d, p));
    } else if constexpr (kStats) {
      a.Add(v);
    }
  }
};

// The figures of one chain in the chains' loop, in locals of their
// own: only what positions and the loop cannot tell.  The count is the
// loop's, the payload bytes are the bytes passed less the fields (and
// references), and the extremes of lengths and references are the loop's,
// over all chains at once (they do not depend on order).  What is
// left is the run of references: first, last, falls, repeats, rises.
template <bool kRefs>
struct THot {
  // Set before the loop from the chain's first telegram, so that the loop
  // needs no test for a first one: that telegram is then counted as the
  // same as itself, once, and To takes it back.  Falls and repeats share
  // one word (a view holds far fewer than 2^32 telegrams), so that the
  // chains' runs stay in registers.
  std::uint32_t rlast = 0, step = 0;
  std::uint64_t fallsSame = 0;  // falls << 32 | repeats

  inline void Begin(const std::uint8_t* d, std::uint32_t p) {
    if constexpr (kRefs) rlast = Ref(d, p);
  }
  inline void Tel(std::uint32_t r) {
    if constexpr (kRefs) {
      fallsSame += static_cast<std::uint64_t>(r < rlast) << 32 | static_cast<std::uint64_t>(r == rlast);
      const std::uint32_t rise = r > rlast ? r - rlast : 0;
      step = rise > step ? rise : step;
      rlast = r;
    } else {
      (void)r;
    }
  }
  // Appends the figures of the n telegrams in the span bytes passed from
  // `from` to a.
  void To(Stat::TAgg& a, const std::uint8_t* d, std::uint32_t from, std::uint64_t n,
          std::uint64_t span, const std::uint32_t* bins) const {
    if (n == 0) return;
    Stat::TAgg h;
    if (Stat::bins) {
      for (int k = 0; k < Stat::kBins; ++k)
        h.bin[k] = bins[k];
    }
    constexpr std::uint32_t kExtra = kRefs ? 4 : 0;
    h.cnt = n;
    h.pay = span - n * (2 + kExtra);
    if constexpr (kRefs) {
      h.rfirst = Ref(d, from);
      h.rlast = rlast;
      h.rmin = h.rfirst;  // one of them: the loop's extremes are joined in later
      h.rmax = h.rfirst;
      h.down = fallsSame >> 32;
      h.same = (fallsSame & 0xFFFFFFFFu) - 1;  // the first, as the same as itself
      h.step = step;
    } else {
      (void)d;
      (void)from;
    }
    a.Append(h);
  }
};

// References each chain takes for a plot (--report), one in `gap` of its
// telegrams, each with its telegram's index from the chain's start: a
// guessed chain's are numbered once it is met.
constexpr int kTake = 48;
struct TTaken {
  std::uint64_t gap = 1;
  int n[kChains] = {};
  std::uint64_t next[kChains] = {};  // the index from which the next is taken
  std::uint64_t idx[kChains][kTake];
  std::uint32_t ref[kChains][kTake];
  inline void Take(int k, std::uint64_t index, std::uint32_t r) {
    if (index < next[k] || n[k] == kTake) return;
    idx[k][n[k]] = index;
    ref[k][n[k]] = r;
    ++n[k];
    next[k] = index + gap;
  }
  // Chain k's, its telegram at index 0 numbered `number0`.
  void Offer(Refs::TSampler& s, int k, std::uint64_t number0) const {
    for (int r = 0; r < n[k]; ++r)
      s.Offer(number0 + idx[k][r], ref[k][r]);
  }
};

// The fields of all chains at p into v, for a step of each: false when a
// chain stands at or past its limit m or a field is invalid (one test of
// all: hi - lo is 2047, so their OR is past it when one is).
inline bool Fields(const std::uint8_t* d, const std::uint32_t (&p)[kChains],
                   const std::uint32_t (&m)[kChains], std::uint32_t lo, std::uint32_t hi,
                   std::uint32_t (&v)[kChains]) {
  bool short_ = true;
  for (int k = 0; k < kChains; ++k)
    short_ = short_ & (p[k] < m[k]);
  if (!short_) return false;
  std::uint32_t off = 0;
  for (int k = 0; k < kChains; ++k) {
    v[k] = Field(d + p[k]);
    off |= v[k] - lo;
  }
  return off <= hi - lo;
}

// One telegram from p as Step, its figures kept.
template <class K>
inline bool StepKeep(const std::uint8_t* d, std::uint32_t& p, std::uint32_t n, std::uint32_t lo,
                     std::uint32_t hi, Stat::TAgg& a) {
  const std::uint32_t at = p;
  if (!Step(d, p, n, lo, hi)) return false;
  K::Tel(a, d, at, p - at - 2);
  return true;
}

// From i one telegram at a time, figures kept; where the walk stops.
template <class K>
inline std::uint32_t SerialKeep(const std::uint8_t* d, std::uint32_t i, std::uint32_t n,
                                std::uint32_t lo, std::uint32_t hi, std::uint64_t& cnt,
                                Stat::TAgg& a) {
  while (StepKeep<K>(d, i, n, lo, hi, a))
    ++cnt;
  return i;
}

// One chain's walk over [.., lim) of the block.
struct TChain {
  std::uint32_t p;     // where it stands
  std::uint32_t lim;   // it stops at or past this place
  std::uint64_t c;     // telegrams passed since its start
  bool stopped;        // at a field invalid or a telegram not whole
  // Its first places, for the true chain to meet it at: a true chain that
  // crossed into its part meets it within a few telegrams when the two are
  // to meet at all.
  TPlaces<std::uint32_t> rec;
  Stat::TAgg a;  // the figures of its telegrams from rec.at[rec.n - 1] on (-t)
};

// With a sampler (format 7, --report), references of telegrams spread over
// the span are offered to it, numbered: the first, those the chains take
// (a guessed chain's once it is met), the places where chains meet, and
// one in so many of those the true chain walks itself.
template <bool kStats, bool kRefs>
std::uint32_t Walk(const std::uint8_t* d, std::uint32_t i, std::uint32_t n, std::uint32_t lo,
                   std::uint32_t hi, std::uint64_t& cnt, Stat::TAgg& agg, std::uint32_t minSpan,
                   Refs::TSampler* s = nullptr) {
  using K = TKeep<kStats, kRefs>;
  const Stat::TAgg aggBefore = agg;
  const std::uint64_t cntBefore = cnt;
  if constexpr (kRefs) {
    std::uint32_t x = i;
    if (s != nullptr && Step(d, x, n, lo, hi)) s->Offer(cnt + 1, Ref(d, i));
  }
  if (n - i < minSpan || n - i < kChains * kTelSpan) {
    if constexpr (!kStats) return Serial(d, i, n, lo, hi, cnt);
    return SerialKeep<K>(d, i, n, lo, hi, cnt, agg);
  }
  const std::uint32_t q = (n - i) / kChains;
  const std::uint32_t room = n - kTelSpan;
  TChain ch[kChains];
  // The chains' places in locals of their own (stores through the chains
  // would have to be made and read again at every byte loaded from d).
  std::uint32_t p[kChains], m[kChains];
  for (int k = 0; k < kChains; ++k) {
    TChain& h = ch[k];
    h.p = k == 0 ? i : Guess(d, i + k * q, n, lo, hi);
    h.lim = k == kChains - 1 ? n : i + (k + 1) * q;
    h.c = 0;
    h.stopped = false;
    h.rec.n = 1;
    h.rec.at[0] = h.p;
    m[k] = h.lim < room ? h.lim : room;
    p[k] = h.p;
  }
  // The guessed chains' first places, for the true chain to meet them at,
  // taken with all chains a step at a time: one after the other they would
  // each wait a load's latency a telegram.  No figures yet: a guessed
  // chain's begin where its records end, and the true chain's are taken
  // again below from bytes now in the cache.
  int first = 0;  // steps taken so
  for (; first < kPlaces; ++first) {
    std::uint32_t v[kChains];
    if (!Fields(d, p, m, lo, hi, v)) break;
    for (int k = 0; k < kChains; ++k)
      p[k] += 2 + v[k];
    for (int k = 1; k < kChains; ++k)
      ch[k].rec.at[first + 1] = p[k];
  }
  if constexpr (kStats) {
    std::uint32_t x = i;
    for (int j = 0; j < first; ++j)
      StepKeep<K>(d, x, n, lo, hi, ch[0].a);
  }
  for (int k = 0; k < kChains; ++k) {
    TChain& h = ch[k];
    h.p = p[k];
    h.c = static_cast<std::uint64_t>(first);
    if (k == 0) continue;
    h.rec.n = first + 1;
    // The rest of its records, where the chains' steps stopped short.
    while (!h.rec.Full() && h.p < h.lim) {
      if (!Step(d, h.p, n, lo, hi)) {
        h.stopped = true;
        break;
      }
      ++h.c;
      h.rec.at[h.rec.n++] = h.p;
    }
  }
  // All chains together while each is short of its limit and a whole
  // telegram of any valid length fits behind it.
  std::uint32_t vmin = 0xFFFFFFFFu;  // the loop's field values, all chains
  std::uint32_t vmax = 0;
  std::uint32_t rmin = 0xFFFFFFFFu;  // and references
  std::uint32_t rmax = 0;
  // With a sampler, the references the chains take: about kTake / 2 over
  // each part, judged by the bytes the first steps took.
  TTaken taken;
  if constexpr (kRefs) {
    if (s != nullptr) {
      const std::uint64_t perStep = first > 0 ? (p[0] - i) / static_cast<std::uint32_t>(first) + 1 : 64;
      const std::uint64_t steps = q / perStep;
      taken.gap = steps / (kTake / 2) > 1 ? steps / (kTake / 2) : 1;
      taken.next[0] = 1;  // the first telegram was offered already
    }
  }
  bool hot = false;  // the loop passed telegrams
  bool guessed = true;  // every guessed chain can run
  for (int k = 1; k < kChains; ++k)
    guessed = guessed && !ch[k].stopped;
  if (guessed) {
    // Only what positions cannot tell: the count is the loop's, the
    // payload bytes the bytes passed less the fields.
    THot<kRefs> a[kChains];
    bool whole = true;  // each chain's first reference stands before n
    for (int k = 0; k < kChains; ++k) {
      p[k] = ch[k].p;
      whole = whole && p[k] + 6 <= n;
    }
    if constexpr (kRefs) {
      // Only read when the loop passes a telegram, whose field is then
      // valid: its reference stands before n.
      if (whole) {
        for (int k = 0; k < kChains; ++k)
          a[k].Begin(d, p[k]);
      }
    }
    std::uint64_t c = 0;
    std::uint64_t nextTake = s != nullptr ? 0 : ~std::uint64_t{0};  // the loop's step
    std::uint64_t loopFrom[kChains];  // each chain's index at the loop's first step
    for (int k = 0; k < kChains; ++k)
      loopFrom[k] = ch[k].c;
    // Each chain's payload lengths by bin, for a report (Stat::bins), in
    // four rows taken in turn: one counter bumped telegram after telegram
    // would make each wait for the last.
    std::uint32_t bins[kChains][4][Stat::kBins];
    const bool binned = kStats && Stat::bins;
    if (binned) {
      for (auto& b : bins)
        for (auto& r : b)
          for (std::uint32_t& x : r)
            x = 0;
    }
    for (;;) {
      std::uint32_t v[kChains];
      if (!Fields(d, p, m, lo, hi, v)) break;
      if constexpr (kStats) {
        for (int k = 0; k < kChains; ++k) {
          vmin = v[k] < vmin ? v[k] : vmin;
          vmax = v[k] > vmax ? v[k] : vmax;
        }
        if (binned) {
          for (int k = 0; k < kChains; ++k)
            ++bins[k][c & 3][Stat::TAgg::Bin(v[k] - (kRefs ? 4 : 0))];
        }
        if constexpr (kRefs) {
          for (int k = 0; k < kChains; ++k) {
            const std::uint32_t r = Ref(d, p[k]);
            rmin = r < rmin ? r : rmin;
            rmax = r > rmax ? r : rmax;
            a[k].Tel(r);
          }
          if (c == nextTake) {
            for (int k = 0; k < kChains; ++k)
              taken.Take(k, loopFrom[k] + c, Ref(d, p[k]));
            nextTake = c + taken.gap;
          }
        }
      }
      for (int k = 0; k < kChains; ++k)
        p[k] += 2 + v[k];
      ++c;
    }
    for (int k = 0; k < kChains; ++k) {
      if (binned) {
        for (int j = 1; j < 4; ++j)
          for (int b = 0; b < Stat::kBins; ++b)
            bins[k][0][b] += bins[k][j][b];
      }
      if constexpr (kStats) a[k].To(ch[k].a, d, ch[k].p, c, p[k] - ch[k].p, bins[k][0]);
      ch[k].p = p[k];
      ch[k].c += c;
    }
    hot = c > 0;
  }
  // The chains short of their limits on together, a step each in turn:
  // one after the other, each would wait a load's latency a telegram.
  for (bool more = true; more;) {
    more = false;
    for (int k = 0; k < kChains; ++k) {
      TChain& h = ch[k];
      if (h.stopped || h.p >= h.lim) continue;
      const std::uint32_t at = h.p;
      if (StepKeep<K>(d, h.p, n, lo, hi, h.a)) {
        if constexpr (kRefs) {
          if (s != nullptr) taken.Take(k, h.c, Ref(d, at));
        }
        ++h.c;
        more = true;
      } else {
        h.stopped = true;
      }
    }
  }
  // The true chain through the parts: it meets the next chain or walks
  // the part itself.
  TChain& t = ch[0];
  // The true chain's own steps from here on take their references
  // directly, one in taken.gap.
  std::uint64_t tNext = t.c;
  const auto trueStep = [&]() {
    const std::uint32_t at = t.p;
    if (!StepKeep<K>(d, t.p, n, lo, hi, t.a)) return false;
    if constexpr (kRefs) {
      if (s != nullptr && t.c >= tNext) {
        s->Offer(cntBefore + t.c + 1, Ref(d, at));
        tNext = t.c + taken.gap;
      }
    }
    ++t.c;
    return true;
  };
  if constexpr (kRefs) {
    if (s != nullptr) taken.Offer(*s, 0, cntBefore + 1);  // the true chain's: numbered from i
  }
  int met = 0;  // guessed chains met: from there on their telegrams are the true chain's
  for (int k = 1; k < kChains && !t.stopped; ++k) {
    const TChain& h = ch[k];
    int j = 0;
    while (h.rec.Meet(t.p, j) < 0) {
      if (!trueStep()) {
        t.stopped = true;
        break;
      }
    }
    if (t.stopped) break;
    if (j < h.rec.n) {  // met: one chain from here on
      ++met;
      if constexpr (kRefs) {
        // h passed the telegram there, so it is whole and valid.
        if (s != nullptr && j + 1 < h.rec.n) s->Offer(cntBefore + t.c + 1, Ref(d, t.p));
        // h's telegram j is numbered so: what h took follows.
        if (s != nullptr) taken.Offer(*s, k, cntBefore + t.c + 1 - static_cast<std::uint64_t>(j));
      }
      if constexpr (kStats) {
        // h's recorded telegrams from the meeting on, then the rest of it.
        for (int r = j; r + 1 < h.rec.n; ++r) {
          std::uint32_t p = h.rec.at[r];
          StepKeep<K>(d, p, n, lo, hi, t.a);
        }
        t.a.Append(h.a);
      }
      t.c += h.c - static_cast<std::uint64_t>(j);
      t.p = h.p;
      t.stopped = h.stopped;
      tNext = t.c;
    } else {
      t.lim = h.lim;
      while (t.p < t.lim) {
        if (!trueStep()) {
          t.stopped = true;
          break;
        }
      }
    }
  }
  if constexpr (kStats) {
    if (hot && met != kChains - 1) {
      // The loop's extremes hold telegrams of a chain that turned out not to
      // be the true one (damage the true chain stopped at): walk the block
      // again as one chain, the figures exact.
      agg = aggBefore;
      cnt = cntBefore;
      return SerialKeep<K>(d, i, n, lo, hi, cnt, agg);
    }
    if (hot) {
      constexpr std::uint32_t kExtra = kRefs ? 4 : 0;
      t.a.lmin = vmin - kExtra < t.a.lmin ? vmin - kExtra : t.a.lmin;
      t.a.lmax = vmax - kExtra > t.a.lmax ? vmax - kExtra : t.a.lmax;
      if constexpr (kRefs) {
        t.a.rmin = rmin < t.a.rmin ? rmin : t.a.rmin;
        t.a.rmax = rmax > t.a.rmax ? rmax : t.a.rmax;
      }
    }
  }
  cnt += t.c;
  if constexpr (kStats) agg.Append(t.a);
  return t.p;
}

}  // namespace

std::uint32_t Guess(const std::uint8_t* d, std::uint32_t b, std::uint32_t n, std::uint32_t lo,
                    std::uint32_t hi) {
  for (std::uint32_t s = b; s < b + kTelSpan && s < n; ++s) {
    std::uint32_t p = s;
    int k = 0;
    while (k < 4 && Step(d, p, n, lo, hi))
      ++k;
    if (k == 4) return s;
  }
  return b;
}

std::uint32_t Fast(const std::uint8_t* d, std::uint32_t i, std::uint32_t n, std::uint32_t lo,
                   std::uint32_t hi, std::uint64_t& cnt, std::uint32_t minSpan) {
  Stat::TAgg none;
  return Walk<false, false>(d, i, n, lo, hi, cnt, none, minSpan);
}

std::uint32_t FastStats(const std::uint8_t* d, std::uint32_t i, std::uint32_t n, std::uint32_t lo,
                        std::uint32_t hi, std::uint64_t& cnt, bool refs, Stat::TAgg& agg,
                        std::uint32_t minSpan) {
  return refs ? Walk<true, true>(d, i, n, lo, hi, cnt, agg, minSpan)
              : Walk<true, false>(d, i, n, lo, hi, cnt, agg, minSpan);
}

std::uint32_t FastRefs(const std::uint8_t* d, std::uint32_t i, std::uint32_t n, std::uint32_t lo,
                       std::uint32_t hi, std::uint64_t& cnt, Stat::TAgg& agg, Refs::TSampler& s,
                       std::uint32_t minSpan) {
  return Walk<true, true>(d, i, n, lo, hi, cnt, agg, minSpan, &s);
}

std::uint32_t SerialStats(const std::uint8_t* d, std::uint32_t i, std::uint32_t n,
                          std::uint32_t lo, std::uint32_t hi, std::uint64_t& cnt, bool refs,
                          Stat::TAgg& agg) {
  // minSpan past any block: always the one chain.
  return FastStats(d, i, n, lo, hi, cnt, refs, agg, 0xFFFFFFFFu);
}

void InitModule() {
  if (done) return;
  done = true;
  Stat::InitModule();
}

}  // namespace Skim
