// A damage simulator for the salvage tests: ZTM files of formats 3, 7 and 8
// with random, text-like or telemetry-like payloads, then damaged the ways
// recordings are (overwrites, zero fills, deletions, insertions, several
// places, truncation), with every byte's origin kept so that the telegrams
// that came through intact are known exactly.
//
// No GoogleTest here.
#ifndef ZTMSCN_TESTS_DAMAGE_H
#define ZTMSCN_TESTS_DAMAGE_H

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Damage {

enum TPayload { kRandom, kText, kTelemetry };

struct TFile {
  std::string bytes;
  std::vector<std::int64_t> origin;  // each byte's offset in the original, -1 if new
  std::vector<std::pair<std::uint64_t, std::uint64_t>> tels;  // the original's telegrams
};

// An intact file: fmt, n telegrams of 1 .. maxLen payload bytes.
inline TFile Make(std::mt19937_64& g, std::uint8_t fmt, TPayload kind, std::uint32_t n,
                  std::uint32_t maxLen) {
  TFile f;
  f.bytes.push_back(static_cast<char>(fmt));
  std::uniform_int_distribution<std::uint32_t> len(1, maxLen);
  std::uint32_t level = 500;  // telemetry: a slowly moving reading
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t l = len(g);
    const std::uint64_t start = f.bytes.size();
    const std::uint32_t field = fmt == 7 ? l + 4 : l;
    f.bytes.push_back(static_cast<char>(field & 0xFF));
    f.bytes.push_back(static_cast<char>(field >> 8));
    if (fmt == 7) {
      for (int b = 0; b < 4; ++b)
        f.bytes.push_back(static_cast<char>(b == 0 ? k & 0xFF : b == 1 ? (k >> 8) & 0xFF : 0));
    }
    for (std::uint32_t j = 0; j < l; ++j) {
      char c;
      if (kind == kRandom) {
        c = static_cast<char>(g() & 0xFF);
      } else if (kind == kText) {
        const char* const kChars = "etaoin shrdlu ETAOIN,.;:0123456789\n";
        c = kChars[g() % 35];
      } else {
        // 16-bit readings near a level, little-endian: small numbers that
        // read as valid lengths everywhere.
        if (j % 2 == 0) level = (level + static_cast<std::uint32_t>(g() % 21) + 990) % 1000;
        c = static_cast<char>(j % 2 == 0 ? level & 0xFF : level >> 8);
      }
      f.bytes.push_back(c);
    }
    f.tels.push_back({start, f.bytes.size()});
  }
  for (std::size_t k = 0; k < f.bytes.size(); ++k)
    f.origin.push_back(static_cast<std::int64_t>(k));
  return f;
}

enum TKind { kOverwrite, kZeroFill, kDelete, kInsert, kTruncate };

// Damages f once, the kind given, at a random place past the format code.
inline void Apply(std::mt19937_64& g, TFile& f, TKind kind) {
  if (f.bytes.size() < 4) return;
  std::uniform_int_distribution<std::size_t> at(1, f.bytes.size() - 1);
  const std::size_t p = at(g);
  const std::size_t span = 1 + g() % (kind == kZeroFill ? 4096 : 300);
  const std::size_t end = std::min(f.bytes.size(), p + span);
  switch (kind) {
    case kOverwrite:
      for (std::size_t k = p; k < end; ++k) {
        f.bytes[k] = static_cast<char>(g() & 0xFF);
        f.origin[k] = -1;
      }
      break;
    case kZeroFill:
      for (std::size_t k = p; k < end; ++k) {
        f.bytes[k] = 0;
        f.origin[k] = -1;
      }
      break;
    case kDelete:
      f.bytes.erase(p, end - p);
      f.origin.erase(f.origin.begin() + static_cast<std::ptrdiff_t>(p),
                     f.origin.begin() + static_cast<std::ptrdiff_t>(end));
      break;
    case kInsert: {
      std::string in;
      for (std::size_t k = 0; k < span; ++k)
        in.push_back(static_cast<char>(g() & 0xFF));
      f.bytes.insert(p, in);
      f.origin.insert(f.origin.begin() + static_cast<std::ptrdiff_t>(p), span, -1);
      break;
    }
    case kTruncate:
      f.bytes.resize(p);
      f.origin.resize(p);
      break;
  }
}

// The telegrams of the original that stand whole and unchanged in the
// damaged file, as (start, end) there.
inline std::set<std::pair<std::uint64_t, std::uint64_t>> Intact(const TFile& f) {
  std::vector<std::int64_t> where(f.tels.empty() ? 0 : f.tels.back().second, -1);
  for (std::size_t k = 0; k < f.origin.size(); ++k) {
    if (f.origin[k] >= 0) where[static_cast<std::size_t>(f.origin[k])] = static_cast<std::int64_t>(k);
  }
  std::set<std::pair<std::uint64_t, std::uint64_t>> s;
  for (const auto& t : f.tels) {
    const std::int64_t p = where[t.first];
    if (p < 0) continue;
    bool whole = true;
    for (std::uint64_t k = 0; k < t.second - t.first && whole; ++k) {
      const std::size_t q = static_cast<std::size_t>(p) + k;
      whole = q < f.origin.size() && f.origin[q] == static_cast<std::int64_t>(t.first + k);
    }
    if (whole) s.insert({static_cast<std::uint64_t>(p), static_cast<std::uint64_t>(p) + t.second - t.first});
  }
  return s;
}

}  // namespace Damage

#endif
