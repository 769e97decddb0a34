// The line builder: texts, numbers and names into a fixed buffer.
#include "SO.h"

#include <cstring>

#include "Types.h"

namespace SO {

namespace {

bool done = false;

inline void Term(TBuffer& b) {
  if (b.l < b.m) b.s[b.l] = 0;
}

char Char(std::uint32_t d) {
  return static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
}

// Hex digits of x, most significant first, NUL behind when room.
void HexToStr(std::uint32_t x, char* s, std::uint32_t cap) {
  char rev[8];
  std::uint32_t n = 0;
  do {
    rev[n++] = Char(x % 16);
    x /= 16;
  } while (x != 0);
  std::uint32_t k = 0;
  while (n > 0 && k < cap)
    s[k++] = rev[--n];
  if (k < cap) s[k] = 0;
}

}  // namespace

void Init(TBuffer& b, char* s, std::uint32_t m) {
  b.m = m;
  b.s = s;
  b.l = 0;
  if (m > 0) s[0] = 0;
  b.c.p = ' ';
  b.c.s = ' ';
  b.c.c = false;
}

void Clear(TBuffer& b) {
  b.l = 0;
  Term(b);
}

void WrChar(TBuffer& b, char c) {
  if (b.l < b.m) b.s[b.l++] = c;
  Term(b);
}

void WrCharRep(TBuffer& b, char c, std::uint32_t n) {
  while (n > 0 && b.l < b.m) {
    b.s[b.l++] = c;
    --n;
  }
  Term(b);
}

void WrStr(TBuffer& b, const char* s, std::uint32_t cap) {
  // As many characters as there are before a NUL, within cap and the room.
  const std::uint32_t lim = b.m - b.l < cap ? b.m - b.l : cap;
  std::uint32_t n = 0;
  while (n < lim && s[n] != 0)
    ++n;
  std::memcpy(b.s + b.l, s, n);
  b.l += n;
  Term(b);
}

void WrName(TBuffer& b, const char* s, std::uint32_t cap) {
  const std::uint32_t from = b.l;
  WrStr(b, s, cap);
  for (std::uint32_t k = from; k < b.l; ++k) {
    const unsigned char c = static_cast<unsigned char>(b.s[k]);
    if (c < 0x20 || c == 0x7F) b.s[k] = '?';
  }
}

void WrStrAdj(TBuffer& b, const char* s, std::uint32_t cap, std::int32_t w) {
  const std::int64_t len = Types::Len(s, cap);
  const std::int64_t a = w < 0 ? -static_cast<std::int64_t>(w) : w;
  const std::int64_t f = a - len;
  if (f < 0 && b.c.c) {
    WrCharRep(b, '?', static_cast<std::uint32_t>(a));
    return;
  }
  if (w > 0 && f > 0) WrCharRep(b, b.c.p, static_cast<std::uint32_t>(f));
  WrStr(b, s, cap);
  if (w < 0 && f > 0) WrCharRep(b, b.c.s, static_cast<std::uint32_t>(f));
}

std::uint32_t Dec(std::uint64_t x, char (&d)[kDecMax]) {
  std::uint32_t n = kDecMax;
  do {
    d[--n] = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x != 0);
  return n;
}

void WrLngCard(TBuffer& b, std::uint32_t x, std::int32_t w) {
  char d[kDecMax];
  const std::uint32_t k = Dec(x, d);
  const std::uint32_t n = kDecMax - k;
  // The field never needs fill: exactly the digits, unless c asks for
  // question marks in a field too narrow.
  if (w >= -1 && w <= 1 && (!b.c.c || n <= static_cast<std::uint32_t>(w < 0 ? -w : w))) {
    WrStr(b, d + k, n);
    return;
  }
  WrStrAdj(b, d + k, n, w);
}

void WrLrgCard(TBuffer& b, std::uint64_t x) {
  char d[kDecMax];
  const std::uint32_t k = Dec(x, d);
  WrStr(b, d + k, kDecMax - k);
}

void WrCard(TBuffer& b, std::uint16_t x, std::int32_t w) {
  WrLngCard(b, x, w);
}
void WrShtCard(TBuffer& b, std::uint8_t x, std::int32_t w) {
  WrLngCard(b, x, w);
}

void WrLngHex(TBuffer& b, std::uint32_t x, std::int32_t w) {
  char d[8];  // eight digits fill it exactly, with no NUL
  HexToStr(x, d, sizeof d);
  WrStrAdj(b, d, w);
}

void WrShtHex(TBuffer& b, std::uint8_t x, std::int32_t w) {
  WrLngHex(b, x, w);
}

void WrLn(TBuffer& b) {
  WrChar(b, '\r');
  WrChar(b, '\n');
}

void InitModule() {
  if (done) return;
  done = true;
  Types::InitModule();
}

}  // namespace SO
