// Dig: XXH3-128 through Debian's xxHash, header-only so that every platform
// builds the same code.
#include "Dig.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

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
  XXH3_128bits_update(&s->x, p, n);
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
