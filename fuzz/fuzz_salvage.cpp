// libFuzzer target: arbitrary bytes as a damaged file, walked by the
// salvage at every level, in whole reads and in short reads whose sizes the
// input chooses.  What is kept must not depend on the reads; the copy must
// be the format code and the traced telegrams, each valid and byte for byte
// where it stands; telegrams and skipped ranges must tile the file after
// the code; the cut must be exactly the bytes before the reader's first
// fault, and a start after a skip must qualify.  Anything else aborts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RefReader.h"
#include "Salv.h"

namespace {

class TSource : public Salv::TSource {
 public:
  TSource(const std::string& b, const std::vector<std::uint32_t>& c) : bytes(b), cuts(c) {}
  bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got, std::uint32_t&) override {
    std::size_t k = std::min<std::size_t>(n, bytes.size() - at);
    if (!cuts.empty()) k = std::min<std::size_t>(k, cuts[turn++ % cuts.size()]);
    bytes.copy(reinterpret_cast<char*>(d), k, at);
    at += k;
    got = static_cast<std::uint32_t>(k);
    return true;
  }

 private:
  const std::string& bytes;
  const std::vector<std::uint32_t>& cuts;
  std::size_t at = 0;
  std::size_t turn = 0;
};

class TSink : public Salv::TSink {
 public:
  std::string bytes;
  bool Write(const std::uint8_t* d, std::uint32_t n) override {
    bytes.append(reinterpret_cast<const char*>(d), n);
    return true;
  }
};

[[noreturn]] void Fail(const char* what, int level) {
  std::fprintf(stderr, "salvage: %s (level %d)\n", what, level);
  std::abort();
}

struct TResult {
  std::string kept;
  Salv::TOutcome o;
};

TResult Walk(const std::string& b, Salv::TLevel l, const std::vector<std::uint32_t>& cuts) {
  TSource src(b, cuts);
  TSink sink;
  TResult r;
  Salv::Walk(src, sink, l, r.o, true);
  r.kept = sink.bytes;
  return r;
}

// The length field at p is one of a telegram of the format.
bool Valid(const std::string& b, std::uint64_t p, std::uint64_t end, int fmt) {
  if (p + 2 > end) return false;
  const std::uint32_t v = static_cast<std::uint8_t>(b[p]) | static_cast<std::uint8_t>(b[p + 1]) << 8;
  const std::uint32_t lo = fmt == 7 ? 5 : 1;
  const std::uint32_t hi = fmt == 7 ? 2052 : 2048;
  return v >= lo && v <= hi && p + 2 + v == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::uint64_t h = Ref::Fnv(data, size);
  std::vector<std::uint32_t> cuts(1 + h % 5);
  for (auto& c : cuts) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    c = 1 + static_cast<std::uint32_t>(h >> 58);
  }
  const Salv::TLevel levels[3] = {Salv::TLevel::kCut, Salv::TLevel::kRule, Salv::TLevel::kFirst8};
  std::string cut;
  for (int l = 0; l < 3; ++l) {
    const TResult r = Walk(bytes, levels[l], {});
    const TResult s = Walk(bytes, levels[l], cuts);
    if (s.kept != r.kept || s.o.cnt != r.o.cnt || s.o.skipped.size() != r.o.skipped.size()) {
      Fail("short reads keep something else", l);
    }
    if (r.o.size != size || r.o.kept != r.kept.size() || r.o.cnt != r.o.telegrams.size()) {
      Fail("outcome does not add up", l);
    }
    if (r.kept.empty()) {
      if (r.o.cnt != 0) Fail("telegrams counted, nothing kept", l);
    } else {
      const int fmt = static_cast<std::uint8_t>(bytes[0]);
      if (r.kept[0] != bytes[0] || (fmt != 3 && fmt != 7 && fmt != 8)) Fail("code byte", l);
      // Telegrams and skipped ranges tile 1 .. size, in order.
      std::string again(1, bytes[0]);
      std::uint64_t at = 1;
      std::size_t t = 0, k = 0;
      while (at < size) {
        if (t < r.o.telegrams.size() && r.o.telegrams[t].from == at) {
          const Salv::TRange& g = r.o.telegrams[t++];
          if (!Valid(bytes, g.from, g.to, fmt)) Fail("invalid telegram kept", l);
          again += bytes.substr(g.from, g.to - g.from);
          at = g.to;
        } else if (k < r.o.skipped.size() && r.o.skipped[k].from == at) {
          const Salv::TRange& g = r.o.skipped[k++];
          if (g.to <= g.from || g.to > size) Fail("skipped range", l);
          // Past a skip inside the file the walk starts where 8 chain or
          // at least 2 reach the end.
          if (g.to < size && l != 0) {
            std::size_t n = 0;
            while (t + n < r.o.telegrams.size() && n < 8 &&
                   (n == 0 ? r.o.telegrams[t].from == g.to
                           : r.o.telegrams[t + n].from == r.o.telegrams[t + n - 1].to)) {
              ++n;
            }
            const bool toEnd = n >= 2 && r.o.telegrams[t + n - 1].to == size;
            if (n < 8 && !toEnd) Fail("start after a skip does not qualify", l);
          }
          at = g.to;
        } else {
          Fail("gap or overlap", l);
        }
      }
      if (t != r.o.telegrams.size() || k != r.o.skipped.size()) Fail("left over", l);
      if (again != r.kept) Fail("copy is not its telegrams", l);
    }
    if (l == 0) {
      // Exactly the bytes before the reader's first fault.
      const std::string ref = Ref::Expected(bytes);
      const std::size_t f = ref.find(", pos ");
      const std::uint64_t pos = f == std::string::npos ? size : std::stoull(ref.substr(f + 6), nullptr, 16);
      const std::string want = pos > 1 ? bytes.substr(0, pos) : "";
      if (r.kept != want) Fail("cut is not the bytes before the first fault", l);
      cut = r.kept;
    } else if (!cut.empty() && r.kept.compare(0, cut.size(), cut) != 0) {
      Fail("salvage does not begin with the cut", l);
    }
  }
  return 0;
}
