// The references taken along a walk, thinned as they grow and chosen for a plot.
#include "Refs.h"

namespace Refs {

// Telegrams read one by one are taken about kKeep / 2 times over a file
// of known size; the walks offer theirs by themselves.
TSampler::TSampler(std::uint64_t size) : every_(size / (kKeep / 2) > 4096 ? size / (kKeep / 2) : 4096) {
  // Room for one point a KiB, at most kKeep: a small file needs few, and
  // what is offered beyond the room is thinned in place.
  const std::uint64_t want = size == 0 ? kKeep : size / 1024 + 16;
  pts_.reserve(want < kKeep ? static_cast<std::size_t>(want) : kKeep);
}

void TSampler::Thin() {
  std::size_t k = 0;
  for (std::size_t j = 0; j < pts_.size(); j += 2)
    pts_[k++] = pts_[j];
  pts_.resize(k);
  // Those kept were offered at multiples of twice the stride: the next
  // taken are too.
  stride_ *= 2;
  every_ *= 2;
}

void TSampler::Append(const TSampler& b, std::uint64_t by) {
  for (const auto& p : b.pts_) {
    if (pts_.size() == pts_.capacity()) Thin();
    pts_.emplace_back(p.first + by, p.second);
  }
  next_ = b.next_;
}

Rec::TRefPoints TSampler::Points(std::size_t max, std::uint64_t lastNumber,
                                 std::uint32_t lastRef) const {
  Rec::TRefPoints all(pts_);
  if (lastNumber == 0) return all;
  if (all.empty() || all.back().first < lastNumber) all.emplace_back(lastNumber, lastRef);
  if (all.size() <= max) return all;
  // Evenly by telegram number, not by place in the list: the walks offer
  // points more densely in some stretches (blocks, views) than in others.
  // For each of max numbers evenly apart, the point nearest to it.
  const std::uint64_t first = all.front().first;
  const std::uint64_t span = lastNumber - first;
  Rec::TRefPoints r;
  r.reserve(max);
  std::size_t j = 0;
  for (std::size_t k = 0; k < max; ++k) {
    const std::uint64_t want = first + span / (max - 1) * k + span % (max - 1) * k / (max - 1);
    while (j + 1 < all.size() && all[j + 1].first <= want)
      ++j;
    std::size_t at = j;
    if (j + 1 < all.size() && all[j + 1].first - want < want - all[j].first) at = j + 1;
    if (r.empty() || all[at].first > r.back().first) r.push_back(all[at]);
  }
  return r;
}

}  // namespace Refs
