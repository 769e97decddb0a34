// Utils: hexadecimal dumps and large numbers on a line builder.
#ifndef ZTMSCN_UTILS_H
#define ZTMSCN_UTILS_H

#include <cstdint>

#include "SO.h"
#include "Types.h"

namespace Utils {

// Appends the little-endian number in x (xlen bytes) in upper-case hex.
// f FALSE: no leading zeros.  f TRUE: each leading zero becomes the fill
// character p, and zero itself takes the same width, ending in one "0".
void WrLrgHex(SO::TBuffer& b, const std::uint8_t* x, std::uint32_t xlen, bool f);
void WrLrgHex(SO::TBuffer& b, const Types::TLrgCard& x, bool f);

// n bytes of x as upper-case hex digits, two a byte, from d on; returns
// the end.  The whole payloads of a dump go through here.
char* Hex(char* d, const std::uint8_t* x, std::uint32_t n);

// n bytes of x as two-digit groups separated by single blanks, from d on;
// returns the end.  Stores up to two bytes past it (room is the caller's).
char* HexSpaced(char* d, const std::uint8_t* x, std::uint32_t n);

void InitModule();

}  // namespace Utils

#endif
