// xz: streams (FD 37 7A 58 5A 00), one after another with zero padding
// between them, as xz reads them, each block's check verified by liblzma;
// a stream whose dictionary needs more than 128 MiB is refused by the
// memory limit.  Between streams the next one's magic is looked for here,
// so that bytes after the last stream that begin no stream are damage,
// never taken for a stream cut short.
#include <lzma.h>

#include "Src.h"

namespace Src {

namespace {

constexpr std::uint64_t kMemLimit = (128ull << 20) + (1ull << 20);  // the window and its tables
const std::uint8_t kXzMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};

class TXzDecoder final : public TDecoder {
 public:
  ~TXzDecoder() override { lzma_end(&s); }
  void Start(TSource& raw, const std::uint8_t* head, std::uint32_t n) {
    made = lzma_stream_decoder(&s, kMemLimit, kFlags) == LZMA_OK;
    in.Start(raw, head, n);
    between = false;
    seen = 0;
    pad = 0;
    unchecked = false;
    over = false;
    Reset();
  }

  bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got) override {
    got = 0;
    if (!made) return Failed(TFail::kDamaged);
    if (Pending()) return false;
    s.next_out = d;
    s.avail_out = n;
    while (s.avail_out == n && !over) {
      if (in.left == 0 && !in.end && !in.More() && in.fail != TFail::kNone) return Raw();
      if (between) {
        if (!Between()) return false;
        continue;
      }
      s.next_in = in.p;
      s.avail_in = in.left;
      const lzma_ret r = lzma_code(&s, in.left == 0 && in.end ? LZMA_FINISH : LZMA_RUN);
      in.p += in.left - s.avail_in;
      in.left = static_cast<std::uint32_t>(s.avail_in);
      const std::uint32_t made_ = n - static_cast<std::uint32_t>(s.avail_out);
      if (r == LZMA_UNSUPPORTED_CHECK) {
        unchecked = true;  // decoded on, and the stream's fault at its end
      } else if (r == LZMA_STREAM_END) {
        if (unchecked) return Stop(TFail::kUnchecked, made_, got);
        between = true;
        seen = 0;
        pad = 0;
        UnitEnd(made_);  // every block's check was right
      } else if (r == LZMA_BUF_ERROR) {
        return Stop(TFail::kCut, n - static_cast<std::uint32_t>(s.avail_out), got);  // no progress at the end
      } else if (r == LZMA_MEMLIMIT_ERROR) {
        return Stop(TFail::kWindow, n - static_cast<std::uint32_t>(s.avail_out), got);
      } else if (r != LZMA_OK) {
        return Stop(TFail::kDamaged, n - static_cast<std::uint32_t>(s.avail_out), got);
      }
    }
    got = n - static_cast<std::uint32_t>(s.avail_out);
    return Hand(got);
  }

 private:
  // A check type this liblzma cannot verify is told, not passed over.
  static constexpr std::uint32_t kFlags = LZMA_TELL_UNSUPPORTED_CHECK;
  lzma_stream s = LZMA_STREAM_INIT;
  bool made = false;
  bool unchecked = false;  // the stream's check cannot be verified
  std::uint32_t pad = 0;   // zero bytes after the stream, a multiple of 4 as xz wants
  bool between = false;  // a stream ended: padding, another stream or the end
  int seen = 0;          // of the next stream's magic
  bool over = false;

  // Past padding to the end (over), or through the next stream's magic to
  // its decoder, which is then handed the magic; false on damage or a cut.
  bool Between() {
    while (in.left > 0) {
      const std::uint8_t c = *in.p;
      if (seen == 0 && c == 0) {  // padding
        ++in.p;
        --in.left;
        ++pad;
        continue;
      }
      if (c != kXzMagic[seen] || pad % 4 != 0) return Failed(TFail::kDamaged);
      ++in.p;
      --in.left;
      if (++seen < 6) continue;
      between = false;
      unchecked = false;
      if (lzma_stream_decoder(&s, kMemLimit, kFlags) != LZMA_OK) return Failed(TFail::kDamaged);
      // Nothing comes out of a header: the caller's output is kept aside.
      std::uint8_t* const out = s.next_out;
      const std::size_t room = s.avail_out;
      std::uint8_t none = 0;
      s.next_in = kXzMagic;
      s.avail_in = sizeof kXzMagic;
      s.next_out = &none;
      s.avail_out = 0;
      const lzma_ret r = lzma_code(&s, LZMA_RUN);
      s.next_out = out;
      s.avail_out = room;
      if (r != LZMA_OK && r != LZMA_BUF_ERROR) return Failed(TFail::kDamaged);
      return true;
    }
    if (in.end) {
      if (seen != 0) return Failed(TFail::kCut);
      if (pad % 4 != 0) return Failed(TFail::kDamaged);
      over = true;
    }
    return true;
  }

};

class TXzEncoder final : public TEncoder {
 public:
  ~TXzEncoder() override { lzma_end(&s); }
  void Start(Salv::TSink& sink) {
    made = lzma_easy_encoder(&s, LZMA_PRESET_DEFAULT, LZMA_CHECK_CRC64) == LZMA_OK;
    out = &sink;
  }
  bool Write(const std::uint8_t* d, std::uint32_t n) override {
    s.next_in = d;
    s.avail_in = n;
    while (s.avail_in > 0) {
      if (Step(LZMA_RUN) != LZMA_OK) return false;
    }
    return true;
  }
  bool Finish() override {
    s.avail_in = 0;
    for (;;) {
      const lzma_ret r = Step(LZMA_FINISH);
      if (r == LZMA_STREAM_END) return true;
      if (r != LZMA_OK) return false;
    }
  }

 private:
  lzma_stream s = LZMA_STREAM_INIT;
  bool made = false;
  Salv::TSink* out = nullptr;
  std::uint8_t buf[64 * 1024];

  lzma_ret Step(lzma_action how) {
    if (!made) return LZMA_PROG_ERROR;
    s.next_out = buf;
    s.avail_out = sizeof buf;
    const lzma_ret r = lzma_code(&s, how);
    const auto k = static_cast<std::uint32_t>(sizeof buf - s.avail_out);
    if (k > 0 && !out->Write(buf, k)) return LZMA_PROG_ERROR;
    return r;
  }
};

bool Is(const std::uint8_t* d, std::uint32_t n) {
  static const std::uint8_t kMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
  if (n < 6) return false;
  for (int k = 0; k < 6; ++k) {
    if (d[k] != kMagic[k]) return false;
  }
  return true;
}

}  // namespace

const TCodec kXz = {"xz", ".xz", &Is, &TMade<TXzDecoder, TXzEncoder>::Decoder,
                     &TMade<TXzDecoder, TXzEncoder>::Encoder};

}  // namespace Src
