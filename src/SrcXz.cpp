// xz: streams (FD 37 7A 58 5A 00), one after another, as xz reads them,
// each block's check verified by liblzma; a stream whose dictionary needs
// more than 128 MiB is refused by the memory limit.
#include <lzma.h>

#include "Src.h"

namespace Src {

namespace {

// 129 MiB in all, (128 << 20) + (1 << 20) = 135266304 bytes; a stream needing more makes lzma_code
// answer LZMA_MEMLIMIT_ERROR, told as kWindow.
constexpr std::uint64_t kMemLimit = (128ull << 20) + (1ull << 20);  // the window and its tables

class TXzDecoder final : public TSource {
 public:
  // made records whether liblzma set the decoder up; with LZMA_CONCATENATED it decodes stream
  // after stream and reports LZMA_STREAM_END only after LZMA_FINISH, so concatenated files are
  // read whole.
  void Start(TSource& raw, const std::uint8_t* head, std::uint32_t n) {
    made = lzma_stream_decoder(&s, kMemLimit, LZMA_CONCATENATED) == LZMA_OK;
    in.Start(raw, head, n);
    over = false;
    fail = TFail::kNone;
    err = 0;
  }

  // Loops while nothing has been produced and the data has not ended, so got is 0 only once the
  // last stream is over.
  bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got) override {
    got = 0;
    if (!made) return Failed(TFail::kDamaged);
    s.next_out = d;
    s.avail_out = n;
    while (s.avail_out == n && !over) {
      // An empty input that could not be refilled because the raw source failed passes that
      // source's own fault on, not a decoding one.
      if (in.left == 0 && !in.end && !in.More() && in.fail != TFail::kNone) return Raw();
      s.next_in = in.p;
      s.avail_in = in.left;
      // LZMA_FINISH only once the input is used up and at its end, telling liblzma that no further
      // stream follows.
      const lzma_ret r = lzma_code(&s, in.left == 0 && in.end ? LZMA_FINISH : LZMA_RUN);
      // Steps past what liblzma consumed: with left 4096 and avail_in 1000 after the call, p moves
      // 3096 and left becomes 1000.
      in.p += in.left - s.avail_in;
      in.left = static_cast<std::uint32_t>(s.avail_in);
      if (r == LZMA_STREAM_END) {
        over = true;
      } else if (r == LZMA_BUF_ERROR) {
        return Failed(TFail::kCut);  // no progress at the end of the input
      } else if (r == LZMA_MEMLIMIT_ERROR) {
        return Failed(TFail::kWindow);
      } else if (r != LZMA_OK) {
        return Failed(TFail::kDamaged);
      }
    }
    got = n - static_cast<std::uint32_t>(s.avail_out);
    return true;
  }

 private:
  lzma_stream s = LZMA_STREAM_INIT;
  bool made = false;
  TPacked in;
  bool over = false;

  bool Failed(TFail f) {
    fail = f;
    return false;
  }
  // Copies the raw source's fault and system error, so a read failure is told as such.
  bool Raw() {
    fail = in.fail;
    err = in.err;
    return false;
  }
};

// Compresses into the sink with the default preset and a CRC64 check, through a 64 KiB buffer that
// each Step empties into the sink.
class TXzEncoder final : public TEncoder {
 public:
  void Start(Salv::TSink& sink) {
    made = lzma_easy_encoder(&s, LZMA_PRESET_DEFAULT, LZMA_CHECK_CRC64) == LZMA_OK;
    out = &sink;
  }
  bool Write(const std::uint8_t* d, std::uint32_t n) override {
    s.next_in = d;
    s.avail_in = n;
    // Runs until liblzma has taken all input; part of the output may stay inside liblzma until
    // Finish.
    while (s.avail_in > 0) {
      if (Step(LZMA_RUN) != LZMA_OK) return false;
    }
    return true;
  }
  bool Finish() override {
    s.avail_in = 0;
    // Each Step drains at most 64 KiB, so a long tail takes several rounds before LZMA_STREAM_END.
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
    // An encoder that failed to start answers LZMA_PROG_ERROR, so Write and Finish return false.
    if (!made) return LZMA_PROG_ERROR;
    s.next_out = buf;
    s.avail_out = sizeof buf;
    const lzma_ret r = lzma_code(&s, how);
    const auto k = static_cast<std::uint32_t>(sizeof buf - s.avail_out);
    // A sink that refuses the bytes also gives LZMA_PROG_ERROR, failing Write or Finish.
    if (k > 0 && !out->Write(buf, k)) return LZMA_PROG_ERROR;
    return r;
  }
};

// Each Decoder or Encoder call restarts this same object, so one of each is in use at a time.
TXzDecoder decoder;
TXzEncoder encoder;

// Fewer than six bytes never match.
bool Is(const std::uint8_t* d, std::uint32_t n) {
  static const std::uint8_t kMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
  if (n < 6) return false;
  for (int k = 0; k < 6; ++k) {
    if (d[k] != kMagic[k]) return false;
  }
  return true;
}

TSource& Decoder(TSource& raw, const std::uint8_t* head, std::uint32_t n) {
  decoder.Start(raw, head, n);
  return decoder;
}

TEncoder& Encoder(Salv::TSink& out) {
  encoder.Start(out);
  return encoder;
}

}  // namespace

const TCodec kXz = {"xz", ".xz", &Is, &Decoder, &Encoder};

}  // namespace Src
