// The platform-neutral part of the platform layer.
#include "Plat.h"

#include <cstdlib>

namespace Plat {

TSys* sys = &Native();

namespace {

constexpr std::uint64_t kTicksPerSec = 10000000;
constexpr std::uint64_t kSecs1601To1980 = 11644473600ull + 315532800ull;

}  // namespace

void Exit(std::uint8_t code) {
  sys->Exit(code);
  std::_Exit(code);  // a backend's Exit never returns; this keeps the promise
}

bool PackDosTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time) {
  std::uint64_t s = ft / kTicksPerSec;
  if (s < kSecs1601To1980) return false;
  s -= kSecs1601To1980;
  const std::uint32_t rem = static_cast<std::uint32_t>(s % 86400);
  // The civil date of a day count without a loop over the years (every
  // listed file comes here): days counted from 0000-03-01, so that a
  // leap day ends its year; 1980-01-01 is day 723120 of that count.
  const std::uint64_t z = s / 86400 + 723120;
  const std::uint64_t era = z / 146097;       // 400-year cycles
  const std::uint64_t doe = z - era * 146097;  // day of the cycle
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // from March 1
  const std::uint64_t mp = (5 * doy + 2) / 153;                       // March = 0
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = era * 400 + yoe + (month <= 2 ? 1 : 0);
  if (year > 2107) return false;
  date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  time = static_cast<std::uint16_t>((rem / 3600) << 11 | (rem / 60 % 60) << 5 | (rem % 60) / 2);
  return true;
}

std::uint32_t Utf8Len(const unsigned char* s, std::uint32_t n) {
  if (n == 0) return 0;
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  std::uint32_t k;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    k = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    k = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    k = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < k || s[1] < lo || s[1] > hi) return 0;
  for (std::uint32_t j = 2; j < k; ++j) {
    if (s[j] < 0x80 || s[j] > 0xBF) return 0;
  }
  return k;
}

namespace {

// Bytes of the character at the start of the NUL-ended s: a well-formed
// UTF-8 sequence whole, any other byte alone.
std::uint32_t CharLen(const char* s) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  std::uint32_t n = 0;
  while (n < 4 && u[n] != 0)
    ++n;
  const std::uint32_t k = Utf8Len(u, n);
  return k == 0 ? 1 : k;
}

}  // namespace

bool TSys::NameMatches(const char* pat, const char* name) {
  return Match(pat, name);
}

std::int64_t UnixNs(std::uint64_t ft) {
  const std::uint64_t epoch = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601
  return (static_cast<std::int64_t>(ft) - static_cast<std::int64_t>(epoch)) * 100;
}

bool TSys::SizeAndTime(THandle h, std::uint64_t& size, std::int64_t& ns) {
  std::uint64_t ft = 0;
  if (!FileSize(h, size) || !LastWriteTime(h, ft)) return false;
  ns = UnixNs(ft);
  return true;
}

bool TSys::NameSizeAndTime(const char* name, std::uint64_t& size, std::int64_t& ns) {
  const THandle h = OpenRead(name);
  if (h == kInvalidHandle) return false;
  const bool got = SizeAndTime(h, size, ns);
  CloseFile(h);
  return got;
}

bool Match(const char* pat, const char* name) {
  // Greedy with one backtrack point: the last "*" seen.  "?" and "*" take
  // whole characters, so that a pattern means on POSIX what it means on
  // Windows.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (*pat == '?') {
      ++pat;
      name += CharLen(name);
    } else if (*pat != 0 && *pat == *name) {
      ++pat;
      ++name;
    } else if (star != nullptr) {
      pat = star + 1;
      resume += CharLen(resume);
      name = resume;
    } else {
      return false;
    }
  }
  while (*pat == '*')
    ++pat;
  return *pat == 0;
}

}  // namespace Plat
