// Jsn: JSON Lines on standard output (-j), for programs.
//
// Every line the run would write to standard output has one JSON form: a
// record, one JSON object (RFC 8259) on one line, written whole in one
// write and ended by the platform's line end (LF on POSIX, CR LF on
// Windows).  A record is composed in a buffer of its thread's own, made at
// the thread's first record and large enough for any record of the program
// (three paths of the longest the system allows, each byte escaped at worst
// to six characters and given again in hex), so that no record is ever cut
// and none costs an allocation.
//
// Strings are escaped as RFC 8259 requires: '"', '\', and every byte below
// 0x20 (\n, \r and \t as such, the others as \u00XX).  Bytes that are not
// part of valid UTF-8 are written as \ufffd; a path with such bytes also
// carries its bytes in hex ("path_hex"), so that nothing is lost.
#ifndef ZTMSCN_JSN_H
#define ZTMSCN_JSN_H

#include <chrono>
#include <cstdint>

#include "Types.h"

namespace Jsn {

struct TRec {
  char* s;  // the thread's buffer (Begin)
  std::uint32_t cap;
  std::uint32_t l;      // characters held
  std::uint32_t depth;  // objects open
  bool first[8];        // no member yet in the object or array at each depth
};

// Starts a record: "{".  With extra, the buffer holds that many characters
// more than any record of paths needs (a list of numbers).
void Begin(TRec& r, std::uint32_t extra = 0);
// A member's key (with the comma before it when needed).
void Key(TRec& r, const char* k);
// Values.
void Str(TRec& r, const char* s, std::uint32_t cap);
void Num(TRec& r, std::uint64_t x);
// A number of tenths with its one decimal: 125 -> 12.5, 120 -> 12.0.
void Tenths(TRec& r, std::uint64_t x);
void Bool(TRec& r, bool b);
void Lrg(TRec& r, const Types::TLrgCard& x);
// A nested object as the value of the last key: "{" ... End.
void Obj(TRec& r);
// Ends the innermost object.
void End(TRec& r);
// An array as the value of the last key (or as an item): "[" ... ArrEnd;
// each element begins with Item.
void Arr(TRec& r);
void Item(TRec& r);
void ArrEnd(TRec& r);
// n bytes as a string of upper-case hex digits, two a byte.
void Hex(TRec& r, const std::uint8_t* b, std::uint32_t n);
// "key":"..." and, when s is not valid UTF-8, "key_hex":"..." (the key is
// short: at most 11 characters).
void Name(TRec& r, const char* key, const char* s, std::uint32_t cap);
// Name with the key "path".
void Path(TRec& r, const char* s, std::uint32_t cap);
// Writes the finished record as one line.
void Write(TRec& r);
// The finished record as a last line, then the end of the process (see
// Con::WrLastLine).
[[noreturn]] void WriteLast(TRec& r, std::chrono::steady_clock::time_point until,
                            std::uint8_t code);
// {"key":"text"} as such a last line.
[[noreturn]] void WriteLastText(const char* key, const char* text, std::uint32_t cap,
                                std::chrono::steady_clock::time_point until, std::uint8_t code);

// The common records of one value: {"key":"text"} and {"key":N}.
void WriteText(const char* key, const char* text, std::uint32_t cap);
void WriteNum(const char* key, std::uint64_t x);

void InitModule();

}  // namespace Jsn

#endif
