// SO: the line builder.  Every message is composed in a caller's fixed char
// array and written out in one piece; what does not fit is dropped silently.
#ifndef ZTMSCN_SO_H
#define ZTMSCN_SO_H

#include <cstdint>

namespace SO {

struct TConfig {
  char p;  // fill before a right-aligned text
  char s;  // fill after a left-aligned text
  bool c;  // replace a text wider than its field by question marks
};

struct TBuffer {
  std::uint32_t m;  // capacity of the array
  char* s;          // the caller's array
  std::uint32_t l;  // characters held
  TConfig c;
};

void Init(TBuffer& b, char* s, std::uint32_t m);
template <std::uint32_t N>
inline void Init(TBuffer& b, char (&s)[N]) {
  Init(b, s, N);
}
void Clear(TBuffer& b);

// A message line of at most 128 characters (every line the program writes
// is one), composed in its own array: `SO::TLine b; SO::WrStr(b, ...);`
// then b.text goes out.
struct TLine : TBuffer {
  char text[128];
  TLine() { Init(*this, text); }
  TLine(const TLine&) = delete;  // the buffer points into its own array
  TLine& operator=(const TLine&) = delete;
};

void WrChar(TBuffer& b, char c);
void WrCharRep(TBuffer& b, char c, std::uint32_t n);
// Texts are read up to their first NUL or `cap` characters.
void WrStr(TBuffer& b, const char* s, std::uint32_t cap);
void WrStrAdj(TBuffer& b, const char* s, std::uint32_t cap, std::int32_t w);
template <std::uint32_t N>
inline void WrStr(TBuffer& b, const char (&s)[N]) {
  WrStr(b, s, N);
}
template <std::uint32_t N>
inline void WrStrAdj(TBuffer& b, const char (&s)[N], std::int32_t w) {
  WrStrAdj(b, s, N, w);
}

// The program's one decimal formatter: the digits of x, the last at
// d[kDecMax - 1] (no NUL); returns the index of the first.
constexpr std::uint32_t kDecMax = 20;  // 2^64 - 1 has 20 digits
std::uint32_t Dec(std::uint64_t x, char (&d)[kDecMax]);

void WrLngCard(TBuffer& b, std::uint32_t x, std::int32_t w);
// A 64-bit count in decimal, exactly its digits.
void WrLrgCard(TBuffer& b, std::uint64_t x);
void WrCard(TBuffer& b, std::uint16_t x, std::int32_t w);
void WrShtCard(TBuffer& b, std::uint8_t x, std::int32_t w);
void WrLngHex(TBuffer& b, std::uint32_t x, std::int32_t w);
void WrShtHex(TBuffer& b, std::uint8_t x, std::int32_t w);
// A file or directory name, read as WrStr reads a text, with every control
// byte (below 0x20, and 0x7F) shown as '?': a name never ends or forges a
// line.  Every other byte goes out as it is.
void WrName(TBuffer& b, const char* s, std::uint32_t cap);
template <std::uint32_t N>
inline void WrName(TBuffer& b, const char (&s)[N]) {
  WrName(b, s, N);
}
// Appends CR and LF to the text; writes nothing to the console.
void WrLn(TBuffer& b);

void InitModule();

}  // namespace SO

#endif
