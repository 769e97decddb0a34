// Hexadecimal dumps and large numbers on a line builder.
#include "Utils.h"

#include <cstring>

namespace Utils {

namespace {
bool done = false;
constexpr char kHexDigits[] = "0123456789ABCDEF";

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

char* HexSpaced(char* d, const std::uint8_t* x, std::uint32_t n) {
  if (n == 0) return d;
  for (std::uint32_t j = 0; j < n; ++j) {
    // The pair and its blank in one store; the last blank is left behind.
    char g[4] = {kPairs.p[2 * x[j]], kPairs.p[2 * x[j] + 1], ' ', 0};
    std::memcpy(d + 3 * j, g, 4);
  }
  return d + 3 * static_cast<std::size_t>(n) - 1;
}

char* Hex(char* d, const std::uint8_t* x, std::uint32_t n) {
  for (std::uint32_t j = 0; j < n; ++j) {
    std::memcpy(d + 2 * j, kPairs.p + 2 * x[j], 2);
  }
  return d + 2 * static_cast<std::size_t>(n);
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
