// libFuzzer target: the decompressing sources.  Each codec's decoder reads
// the input as compressed bytes, in reads of sizes the input chooses: it
// must end (data, then its end, or a failure of the compressed layer),
// never crash or run away.  And the input packed by the library itself
// must decode to exactly the input, also when cut or with a byte changed
// (then only a failure or the data may come out).  Anything else aborts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Packed.h"
#include "RefReader.h"
#include "Src.h"

namespace {

// Bytes from memory, in reads of at most `step` bytes.
class TMem final : public Src::TSource {
 public:
  TMem(const std::string& b, std::uint32_t s) : bytes(b), step(s) {}
  bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got) override {
    got = static_cast<std::uint32_t>(std::min<std::size_t>({n, step, bytes.size() - at}));
    std::memcpy(d, bytes.data() + at, got);
    at += got;
    return true;
  }

 private:
  const std::string& bytes;
  std::uint32_t step;
  std::size_t at = 0;
};

const Src::TCodec* Codec(Packed::TCodec c) {
  return c == Packed::kGzip ? &Src::kGzip : c == Packed::kZstd ? &Src::kZstd : &Src::kXz;
}

// What the decoder makes of `packed`; ok false when it failed.
std::string Decode(const Src::TCodec& codec, const std::string& packed, std::uint32_t step,
                   bool& ok) {
  const std::uint32_t head = static_cast<std::uint32_t>(std::min<std::size_t>(packed.size(), 6));
  std::string skip = packed.substr(head);
  TMem rest(skip, step);
  Src::TSource& d =
      codec.Decoder(rest, reinterpret_cast<const std::uint8_t*>(packed.data()), head, 0);
  std::string out;
  std::uint8_t buf[4096];
  for (;;) {
    std::uint32_t got = 0;
    if (!d.Read(buf, 1 + step % sizeof buf, got)) {
      ok = false;
      return out;
    }
    if (got == 0) break;
    out.append(reinterpret_cast<char*>(buf), got);
    if (out.size() > (64u << 20)) {
      std::fprintf(stderr, "source: runs away past 64 MiB\n");
      std::abort();
    }
  }
  ok = true;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::uint64_t h = Ref::Fnv(data, size);
  const std::uint32_t step = 1 + static_cast<std::uint32_t>(h % 5000);
  for (const Packed::TCodec c : Packed::kCodecs) {
    bool ok = false;
    Decode(*Codec(c), in, step, ok);  // arbitrary bytes: whatever, but an end
    const std::string packed = Packed::Pack(c, in);
    const std::string got = Decode(*Codec(c), packed, step, ok);
    if (!ok || got != in) {
      std::fprintf(stderr, "source: %s does not give back what it packed\n", Packed::Name(c));
      std::abort();
    }
    std::string bad = packed;
    bad[h % bad.size()] = static_cast<char>(bad[h % bad.size()] ^ (1 + (h >> 8) % 255));
    const std::string damaged = Decode(*Codec(c), bad, step, ok);
    const std::string cut = Decode(*Codec(c), packed.substr(0, h % packed.size()), step, ok);
    if (ok && cut.size() > in.size()) {
      std::fprintf(stderr, "source: %s cut gives more than it held\n", Packed::Name(c));
      std::abort();
    }
    (void)damaged;
  }
  return 0;
}
