// Refs: the references of a format-7 file taken along the walk that checks
// it, spread evenly over it, so that a report can draw reference against
// telegram number without reading the file a second time.
#ifndef ZTMSCN_REFS_H
#define ZTMSCN_REFS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Rec.h"

namespace Refs {

// Points kept at most: when their room is full every other one goes, and
// from then on every other one offered is taken.
constexpr std::size_t kKeep = 2048;

class TSampler {
 public:
  // size: the bytes the file is expected to hold (0: not known).
  explicit TSampler(std::uint64_t size);

  // The telegram numbered `number`, with reference ref, offered in rising
  // numbers (Skim::FastRefs offers some spread over each walk).  Never
  // allocates, so that a walk under a view's guard may offer one.
  inline void Offer(std::uint64_t number, std::uint32_t ref) {
    if ((offered_++ & (stride_ - 1)) != 0) return;
    if (pts_.size() == pts_.capacity()) Thin();
    pts_.emplace_back(number, ref);
  }
  // The reading telegram by telegram: whether the one ending at byte `at`
  // is due (one in so many bytes), and taking it.
  inline bool Due(std::uint64_t at) const { return at >= next_; }
  inline void Take(std::uint64_t at, std::uint64_t number, std::uint32_t ref) {
    next_ = at + every_;
    Offer(number, ref);
  }
  // b's points after this one's, their numbers raised by `by` (b walked a
  // later part of the file, numbering from its own start).
  void Append(const TSampler& b, std::uint64_t by);
  // At most max (2 or more) points, evenly chosen from those taken, with
  // the file's last telegram.
  Rec::TRefPoints Points(std::size_t max, std::uint64_t lastNumber, std::uint32_t lastRef) const;

 private:
  void Thin();

  Rec::TRefPoints pts_;
  std::uint64_t offered_ = 0;
  std::uint64_t stride_ = 1;  // a power of two
  std::uint64_t every_;
  std::uint64_t next_ = 0;
};

}  // namespace Refs

#endif
