// Skim: the walk over telegrams that stand whole in a block, when nobody
// needs them one by one (no debug lines): only where the walk stops and how
// many telegrams it passed.
//
// A telegram is a 16-bit little-endian length field and that many bytes;
// a field is valid in lo .. hi (1 .. 2048 in the plain layout, 5 .. 2052 in
// format 7, where it also counts the reference).  Both walks stop at the
// first telegram whose field is invalid or that does not stand whole before
// n: the reader then reports the fault or reads on across the block's end.
//
// Each telegram's place depends on the length before it, so one chain pays
// a load's latency a telegram.  Fast walks kChains chains at once: the true
// one from i and the others from a guess in each later part of the block.
// Chains are deterministic, so where the true chain lands on a place a
// guessed one passed, the two are one from there on and the true chain takes
// over its count and end; where they never meet, the true chain walks that
// part itself.  Every place on the true chain is thus checked by the true
// chain or by a chain identical from there on: the result is Serial's,
// exactly, whatever the guesses.
#ifndef ZTMSCN_SKIM_H
#define ZTMSCN_SKIM_H

#include <cstdint>

#include "Refs.h"
#include "Stat.h"

namespace Skim {

// Chains walked at once: enough loads in flight to hide the latency of
// large payloads, whose every telegram is a miss (4 were too few, 16 no
// faster than 8).
constexpr int kChains = 8;
// The largest telegram, field included.
constexpr std::uint32_t kTelSpan = 2 + 2052;
// Below this many bytes the chains do not pay for their set-up.
constexpr std::uint32_t kMinSpan = 64 * 1024;

// Whether code is a format the reader accepts.
inline bool Known(std::uint8_t code) {
  return code == 3 || code == 7 || code == 8;
}

// The valid field values of a format: lo .. hi.
inline std::uint32_t FieldLo(std::uint8_t fmt) {
  return fmt == 7 ? 5 : 1;
}
inline std::uint32_t FieldHi(std::uint8_t fmt) {
  return fmt == 7 ? 2052 : 2048;
}

// The length field at q.  Read through a pointer, not d[p + 1]: a 32-bit
// index may wrap, so the compiler could not make the bytes one load.
inline std::uint32_t Field(const std::uint8_t* q) {
  return q[0] | static_cast<std::uint32_t>(q[1]) << 8;
}

// One telegram from p when its field is valid and it stands whole before
// n; false leaves p where it stands.
inline bool Step(const std::uint8_t* d, std::uint32_t& p, std::uint32_t n, std::uint32_t lo,
                 std::uint32_t hi) {
  if (n - p < 2) return false;
  const std::uint32_t v = Field(d + p);
  if (v - lo > hi - lo || v > n - p - 2) return false;
  p += 2 + v;
  return true;
}

// From i, one telegram at a time; returns where the walk stops, cnt raised
// by the telegrams passed.
inline std::uint32_t Serial(const std::uint8_t* d, std::uint32_t i, std::uint32_t n, std::uint32_t lo,
                            std::uint32_t hi, std::uint64_t& cnt) {
  std::uint64_t c = cnt;
  while (Step(d, i, n, lo, hi))
    ++c;
  cnt = c;
  return i;
}

// A place at or after b, within one telegram's span, from which 4
// telegrams chain, or b: where a chain that is to meet the true one starts.
// Only a guess: it decides how soon the two meet, never a result.
std::uint32_t Guess(const std::uint8_t* d, std::uint32_t b, std::uint32_t n, std::uint32_t lo,
                    std::uint32_t hi);

// The first places of a chain started from a guess: where it started and
// where each of its first kPlaces telegrams ended.  Chains are
// deterministic, so a walk that stands on one of these places is that
// chain from there on.  The chains of Fast record them within a block, a
// large file's second half within the file (P: a place in either).
constexpr int kPlaces = 64;
template <class P>
struct TPlaces {
  P at[kPlaces + 1];
  int n = 0;
  bool Full() const { return n > kPlaces; }
  // Where a walk standing on p is against them, looking from j on (j
  // moves past the places behind p): the index of the place it stands on,
  // -1 when it is short of the next one (a step more may meet it), n when
  // it is past them all (the two never meet).
  int Meet(P p, int& j) const {
    while (j < n && at[j] < p)
      ++j;
    if (j == n) return n;
    return at[j] == p ? j : -1;
  }
};

// As Serial, in kChains chains when n - i is minSpan or more.  hi - lo must be
// 2047 (both layouts), so that the chains test their fields at once.
std::uint32_t Fast(const std::uint8_t* d, std::uint32_t i, std::uint32_t n, std::uint32_t lo,
                   std::uint32_t hi, std::uint64_t& cnt, std::uint32_t minSpan = kMinSpan);
// As Fast and Serial, the figures of the telegrams passed appended to agg
// (-t): with refs (format 7) the reference after each field too.  Fast's
// chains add up to exactly SerialStats' figures.
std::uint32_t FastStats(const std::uint8_t* d, std::uint32_t i, std::uint32_t n, std::uint32_t lo,
                        std::uint32_t hi, std::uint64_t& cnt, bool refs, Stat::TAgg& agg,
                        std::uint32_t minSpan = kMinSpan);
// As FastStats for format 7, the references of telegrams spread over the
// span (the first, and where the chains meet) offered to s (--report).
std::uint32_t FastRefs(const std::uint8_t* d, std::uint32_t i, std::uint32_t n, std::uint32_t lo,
                       std::uint32_t hi, std::uint64_t& cnt, Stat::TAgg& agg, Refs::TSampler& s,
                       std::uint32_t minSpan = kMinSpan);
std::uint32_t SerialStats(const std::uint8_t* d, std::uint32_t i, std::uint32_t n,
                          std::uint32_t lo, std::uint32_t hi, std::uint64_t& cnt, bool refs,
                          Stat::TAgg& agg);

void InitModule();

}  // namespace Skim

#endif
