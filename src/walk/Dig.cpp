// Dig: XXH3-128 through Debian's xxHash: its library where it chooses the
// processor's widest vectors at run time (x86-64 POSIX), else header-only.
#include "Dig.h"

#ifdef ZTMSCN_XXH_DISPATCH
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#include <xxh_x86dispatch.h>
#else
#define XXH_INLINE_ALL
#include <xxhash.h>
#endif

namespace Dig {

struct TDigest::TState {
  XXH3_state_t x;
};

TDigest::TDigest() : s(new TState) {
  Reset();
}

TDigest::~TDigest() = default;

void TDigest::Reset() {
  XXH3_128bits_reset(&s->x);
}

void TDigest::Add(const void* p, std::size_t n) {
#ifdef ZTMSCN_XXH_DISPATCH
  XXH3_128bits_update_dispatch(&s->x, p, n);
#else
  XXH3_128bits_update(&s->x, p, n);
#endif
}

void TDigest::Hex(char* hex) const {
  // The canonical form is big-endian, high half first: xxhsum's digits.
  XXH128_canonical_t c;
  XXH128_canonicalFromHash(&c, XXH3_128bits_digest(&s->x));
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t k = 0; k < sizeof c.digest; ++k) {
    hex[2 * k] = kDigits[c.digest[k] >> 4];
    hex[2 * k + 1] = kDigits[c.digest[k] & 15];
  }
  hex[kHex] = 0;
}

std::uint64_t Hash64(const void* p, std::size_t n) {
  return XXH3_64bits(p, n);
}

}  // namespace Dig
