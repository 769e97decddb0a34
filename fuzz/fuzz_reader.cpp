// libFuzzer target: arbitrary bytes as a file's content, read by the reader
// through the memory backend, in whole reads and in short reads whose sizes
// the input chooses, so that fields and payloads are split at any place;
// telegram by telegram, as the scan walks it (Rdr::Skim), and walked up to
// a selection (Rdr::SkimTo) then read.  Every
// telegram (its payload bytes included), fault and position must be those
// of a plain byte-at-a-time reading, and the invariants hold (pos <= top <=
// size, 1 <= len <= 2048); anything else aborts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ReaderTrace.h"
#include "RefReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemSys m;
  static const bool started = (StartReader(m), true);
  (void)started;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string want = Ref::Expected(bytes);
  const std::string bare = WithoutTelegrams(want);
  // Read sizes of 1 to 16 bytes, from the input's own hash.
  std::uint64_t h = Ref::Fnv(data, size);
  std::vector<std::uint32_t> cuts(1 + h % 5);
  for (auto& c : cuts) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    c = 1 + static_cast<std::uint32_t>(h >> 60);
  }
  for (int pass = 0; pass < 4; ++pass) {
    // Telegram by telegram, then as the scan walks (no telegram lines).
    m.cuts = pass % 2 == 0 ? std::vector<std::uint32_t>{} : cuts;
    m.Bytes(bytes);
    const std::string got = pass < 2 ? ReaderTrace(m, size) : SkimTrace(m);
    const std::string& w = pass < 2 ? want : bare;
    if (got != w) {
      std::fprintf(stderr, "reader differs (%s reads%s)\n--- got:\n%s\n--- want:\n%s\n",
                   pass % 2 == 0 ? "whole" : "short", pass < 2 ? "" : ", scan", got.c_str(),
                   w.c_str());
      std::abort();
    }
  }
  // A selection from the input's hash: walked up to, then read.
  const std::uint64_t first = 1 + h % (size / 3 + 2);
  const std::uint64_t from = (h >> 20) % (size + 2);
  for (int pass = 0; pass < 2; ++pass) {
    m.cuts = pass == 0 ? std::vector<std::uint32_t>{} : cuts;
    m.Bytes(bytes);
    const std::uint64_t f = pass == 0 ? first : 1;
    const std::string got = ReaderTrace(m, size, true, f, from);
    const std::string w = Selected(want, f, from);
    if (got != w) {
      std::fprintf(stderr, "selection %llu from %llu differs\n--- got:\n%s\n--- want:\n%s\n",
                   static_cast<unsigned long long>(f), static_cast<unsigned long long>(from),
                   got.c_str(), w.c_str());
      std::abort();
    }
  }
  return 0;
}
