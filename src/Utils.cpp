#include "Utils.h"

#include <cstring>

namespace Utils {

namespace {
bool done = false;
const char kHexDigits[] = "0123456789ABCDEF";

// The two digits of every byte, so that a byte costs one load and store.
struct TPairs {
  char p[512];
  constexpr TPairs() : p() {
    for (int v = 0; v < 256; ++v) {
      p[2 * v] = kHexDigits[v >> 4];
      p[2 * v + 1] = kHexDigits[v & 15];
    }
  }
};
constexpr TPairs kPairs;
}  // namespace

char* Hex(char* d, const std::uint8_t* x, std::uint32_t n) {
  for (std::uint32_t j = 0; j < n; ++j) {
    std::memcpy(d + 2 * j, kPairs.p + 2 * x[j], 2);
  }
  return d + 2 * static_cast<std::size_t>(n);
}

void WrHex(SO::TBuffer& b, const std::uint8_t* x, std::uint32_t xlen, std::uint32_t i,
           std::uint32_t n) {
  if (i >= xlen) return;
  const std::uint32_t k = n < xlen - i ? n : xlen - i;
  if (k > 0 && b.m - b.l > 3 * k) {
    // The whole dump fits with room to spare: the same characters, each
    // group with its blank in one store of four bytes, the fourth
    // overwritten by the next group and the last blank by the NUL.
    char* d = b.s + b.l;
    for (std::uint32_t j = 0; j < k; ++j) {
      const std::uint8_t v = x[i + j];
      const char g[4] = {kHexDigits[v >> 4], kHexDigits[v & 15], ' ', 0};
      std::memcpy(d + 3 * j, g, 4);
    }
    b.l += 3 * k - 1;
    b.s[b.l] = 0;
    return;
  }
  const char p = b.c.p;
  b.c.p = '0';
  for (std::uint32_t j = 0; j < k; ++j) {
    SO::WrShtHex(b, x[i + j], 2);
    if (j + 1 < k) SO::WrChar(b, ' ');
  }
  b.c.p = p;
}

void WrLrgHex(SO::TBuffer& b, const std::uint8_t* x, std::uint32_t xlen, bool f) {
  bool sig = false;
  for (std::uint32_t j = xlen; j > 0; --j) {
    const std::uint8_t v = x[j - 1];
    for (int shift = 4; shift >= 0; shift -= 4) {
      const char c = kHexDigits[(v >> shift) & 0xF];
      if (c != '0') {
        SO::WrChar(b, c);
        sig = true;
      } else if (sig) {
        SO::WrChar(b, '0');
      } else if (f && !(j == 1 && shift == 0)) {
        SO::WrChar(b, b.c.p);  // the last position of a zero is its "0"
      }
    }
  }
  if (!sig) SO::WrChar(b, '0');
}

void WrLrgHex(SO::TBuffer& b, const Types::TLrgCard& x, bool f) {
  // The number's bytes, least significant first, whatever the host's order.
  std::uint8_t d[8];
  for (int k = 0; k < 4; ++k) {
    d[k] = static_cast<std::uint8_t>(x.l >> (8 * k));
    d[4 + k] = static_cast<std::uint8_t>(x.h >> (8 * k));
  }
  WrLrgHex(b, d, 8, f);
}

void InitModule() {
  if (done) return;
  done = true;
  SO::InitModule();
  Types::InitModule();
}

}  // namespace Utils
