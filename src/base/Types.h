// Types: shared types of the program, and the fixed-text helpers that go
// with them.  A fixed text fills a char array: ended by NUL when shorter,
// with no terminator when exactly full.
#ifndef ZTMSCN_TYPES_H
#define ZTMSCN_TYPES_H

#include <cstdint>

namespace Types {

// An unsigned 64-bit count kept as two 32-bit halves.
struct TLrgCard {
  std::uint32_t l;
  std::uint32_t h;
};

// v as its two halves.
inline TLrgCard Lrg(std::uint64_t v) {
  return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
}
// The halves as one number.
inline std::uint64_t Big(const TLrgCard& x) {
  return static_cast<std::uint64_t>(x.h) << 32 | x.l;
}

// A path: 128 characters in the plain run (a name reaching the system has
// at most 127 of them), as long as the system allows with an option of
// ours (POSIX: PATH_MAX, 4096 bytes with its NUL; Windows: 32,767 UTF-16
// units, each at most 3 bytes of UTF-8).  A TPthStr holds the longest;
// pthLen is the capacity in force, set once at start (SetLongPaths), and
// every copy into a path is cut there.
constexpr std::uint32_t kPthLen = 128;
#ifdef _WIN32
constexpr std::uint32_t kPthMax = 3 * 32767 + 1;
#else
constexpr std::uint32_t kPthMax = 4096;
#endif
using TPthStr = char[kPthMax];
extern std::uint32_t pthLen;
// The system's limit instead of 128 characters.
void SetLongPaths(bool on);

// Characters of `s` before its first NUL, at most `cap`.
std::uint32_t Len(const char* s, std::uint32_t cap);
// Copies `s` (read up to NUL or `scap`) into `d`, cut at `dcap`.
void Copy(char* d, std::uint32_t dcap, const char* s, std::uint32_t scap);
// Appends `s` to the text in `d`, cut at `dcap`.
void Append(char* d, std::uint32_t dcap, const char* s, std::uint32_t scap);

template <std::uint32_t N, std::uint32_t M>
inline void Copy(char (&d)[N], const char (&s)[M]) {
  Copy(d, N, s, M);
}
template <std::uint32_t N, std::uint32_t M>
inline void Append(char (&d)[N], const char (&s)[M]) {
  Append(d, N, s, M);
}
template <std::uint32_t N>
inline std::uint32_t Len(const char (&s)[N]) {
  return Len(s, N);
}

void InitModule();

}  // namespace Types

#endif
