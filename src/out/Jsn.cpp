// JSON records: keys, strings, names and numbers of one line, written whole.
#include "Jsn.h"

#include <cstring>
#include <vector>

#include "Con.h"
#include "Plat.h"
#include "SO.h"
#include "Utils.h"

namespace Jsn {

namespace {

bool done = false;

const char kHex[] = "0123456789ABCDEF";

// The record end of this platform's text files.
#ifdef _WIN32
const char kEnd[] = "\r\n";
#else
const char kEnd[] = "\n";
#endif

// Appends one character only while there is room, so l never exceeds cap; a character past the end
// is dropped.
void Put(TRec& r, char c) {
  if (r.l < r.cap) r.s[r.l++] = c;
}

// The thread's record buffer, for paths of the capacity in force.
char* Buffer(std::uint32_t& cap, std::uint32_t extra) {
  thread_local std::vector<char> b;
  // Three paths at eight characters per path byte (six for the worst escape, two for hex), plus
  // 1024 for keys and numbers, plus the caller's extra; a pthLen of 4096, for example, needs 99328
  // + extra.
  const std::size_t need = 3 * 8 * static_cast<std::size_t>(Types::pthLen) + 1024 + extra;
  // The buffer only grows, so a later Begin on the same thread with a larger extra may move it and
  // leave an earlier record's s dangling.
  if (b.size() < need) b.resize(need);
  cap = static_cast<std::uint32_t>(b.size());
  return b.data();
}

void Put(TRec& r, const char* t) {
  while (*t != 0)
    Put(r, *t++);
}

// Writes s escaped; true when it was valid UTF-8 throughout.
bool Escaped(TRec& r, const char* s, std::uint32_t cap) {
  const std::uint32_t n = Types::Len(s, cap);
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  bool valid = true;
  Put(r, '"');
  for (std::uint32_t i = 0; i < n;) {
    const unsigned char c = u[i];
    if (c == '"' || c == '\\') {
      Put(r, '\\');
      Put(r, static_cast<char>(c));
      ++i;
    } else if (c == '\n') {
      Put(r, "\\n");
      ++i;
    } else if (c == '\r') {
      Put(r, "\\r");
      ++i;
    } else if (c == '\t') {
      Put(r, "\\t");
      ++i;
    } else if (c < 0x20) {
      Put(r, "\\u00");
      Put(r, kHex[c >> 4]);
      Put(r, kHex[c & 15]);
      ++i;
    } else {
      // Utf8Len gives the length of a valid sequence starting here, or 0; an invalid byte is
      // replaced on its own and the scan resumes at the next byte.
      const std::uint32_t k = Plat::Utf8Len(u + i, n - i);
      if (k == 0) {
        Put(r, "\\ufffd");
        valid = false;
        ++i;
      } else {
        for (std::uint32_t j = 0; j < k; ++j)
          Put(r, static_cast<char>(u[i + j]));
        i += k;
      }
    }
  }
  Put(r, '"');
  return valid;
}

}  // namespace

void Begin(TRec& r, std::uint32_t extra) {
  r.s = Buffer(r.cap, extra);
  r.l = 0;
  r.depth = 0;
  Obj(r);
}

void Key(TRec& r, const char* k) {
  // Needs an open object (depth at least 1); the first member of each object gets no leading
  // comma.
  bool& first = r.first[r.depth - 1];
  if (!first) Put(r, ',');
  first = false;
  Put(r, '"');
  Put(r, k);
  Put(r, "\":");
}

void Str(TRec& r, const char* s, std::uint32_t cap) {
  Escaped(r, s, cap);
}

void Num(TRec& r, std::uint64_t x) {
  char d[SO::kDecMax];
  // Dec fills d from its end and returns the index of the first digit, so the loop copies just the
  // digits.
  for (std::uint32_t k = SO::Dec(x, d); k < SO::kDecMax; ++k)
    Put(r, d[k]);
}

// x = 125 gives Num(12), '.', then '0' + 5, that is 12.5.
void Tenths(TRec& r, std::uint64_t x) {
  Num(r, x / 10);
  Put(r, '.');
  Put(r, static_cast<char>('0' + x % 10));
}

void Bool(TRec& r, bool b) {
  Put(r, b ? "true" : "false");
}

void Lrg(TRec& r, const Types::TLrgCard& x) {
  // Joins the high and low 32-bit halves into one 64-bit number.
  Num(r, static_cast<std::uint64_t>(x.h) << 32 | x.l);
}

void Obj(TRec& r) {
  Put(r, '{');
  // Each Obj or Arr takes the next slot of first, so at most eight levels may be open.
  r.first[r.depth++] = true;
}

void End(TRec& r) {
  Put(r, '}');
  --r.depth;
}

void Arr(TRec& r) {
  Put(r, '[');
  r.first[r.depth++] = true;
}

void Item(TRec& r) {
  bool& first = r.first[r.depth - 1];
  if (!first) Put(r, ',');
  first = false;
}

void ArrEnd(TRec& r) {
  Put(r, ']');
  --r.depth;
}

void Name(TRec& r, const char* key, const char* s, std::uint32_t cap) {
  Key(r, key);
  if (Escaped(r, s, cap)) return;
  char hexKey[16];
  std::uint32_t k = 0;
  // At most 11 key characters are copied, leaving room in 16 for "_hex" and its NUL.
  for (; key[k] != 0 && k + 5 < sizeof hexKey; ++k)
    hexKey[k] = key[k];
  std::memcpy(hexKey + k, "_hex", 5);
  Key(r, hexKey);
  Hex(r, reinterpret_cast<const std::uint8_t*>(s), Types::Len(s, cap));
}

void Path(TRec& r, const char* s, std::uint32_t cap) {
  Name(r, "path", s, cap);
}

void Hex(TRec& r, const std::uint8_t* b, std::uint32_t n) {
  // When every digit and both quotes fit, Utils::Hex writes them at once and returns the end
  // pointer; the 64-bit sum keeps 2n + 2 from overflowing.
  if (r.cap - r.l >= 2 * static_cast<std::uint64_t>(n) + 2) {
    r.s[r.l++] = '"';
    r.l = static_cast<std::uint32_t>(Utils::Hex(r.s + r.l, b, n) - r.s);
    r.s[r.l++] = '"';
    return;
  }
  // Otherwise each character goes through Put, which drops what no longer fits.
  Put(r, '"');
  for (std::uint32_t i = 0; i < n; ++i) {
    Put(r, kHex[b[i] >> 4]);
    Put(r, kHex[b[i] & 15]);
  }
  Put(r, '"');
}

void Write(TRec& r) {
  // The line end is added to the buffer first, so the whole line leaves in one write.
  Put(r, kEnd);
  Con::WrRaw(Plat::kOut, r.s, r.l);
}

void WriteLast(TRec& r, std::chrono::steady_clock::time_point until, std::uint8_t code) {
  Put(r, kEnd);
  Con::WrLastRaw(Plat::kOut, r.s, r.l, until, code);
}

namespace {
void TextRecord(TRec& r, const char* key, const char* text, std::uint32_t cap) {
  Begin(r);
  Key(r, key);
  Str(r, text, cap);
  End(r);
}
}  // namespace

void WriteText(const char* key, const char* text, std::uint32_t cap) {
  // TRec holds nothing valid until Begin sets its buffer, lengths and depth.
  TRec r;
  TextRecord(r, key, text, cap);
  Write(r);
}

void WriteLastText(const char* key, const char* text, std::uint32_t cap,
                   std::chrono::steady_clock::time_point until, std::uint8_t code) {
  TRec r;
  TextRecord(r, key, text, cap);
  WriteLast(r, until, code);
}

void WriteNum(const char* key, std::uint64_t x) {
  TRec r;
  Begin(r);
  Key(r, key);
  Num(r, x);
  End(r);
  Write(r);
}

void InitModule() {
  if (done) return;
  done = true;
  SO::InitModule();
  Con::InitModule();
  Types::InitModule();
}

}  // namespace Jsn
