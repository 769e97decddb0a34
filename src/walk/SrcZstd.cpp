// zstd: frames (skippable ones passed by), one after another, as the zstd
// tool reads them; a frame whose window is past 128 MiB is refused before
// anything is allocated for it.
#include <zstd.h>
#include <zstd_errors.h>

#include "Src.h"

namespace Src {

namespace {

constexpr int kWindowLog = 27;  // 128 MiB

class TZstdDecoder final : public TDecoder {
 public:
  ~TZstdDecoder() override { ZSTD_freeDCtx(dctx); }
  void Start(TSource& raw, const std::uint8_t* head, std::uint32_t n) {
    if (dctx == nullptr) dctx = ZSTD_createDCtx();
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, kWindowLog);
    in.Start(raw, head, n);
    inFrame = true;  // the magic promised one
    over = false;
    hint = 1;
    drain = false;
    Reset();
  }

  // libzstd hands out nothing from a call that ends in an error, though
  // it may have flushed a frame's last bytes in it: a frame whose one fault
  // is its checksum would lose them.  So each call gets no more input than
  // the decoder asks for next (the checksum then comes in a call of its
  // own), and what a full output left behind is flushed by a call without
  // input first.
  bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got) override {
    got = 0;
    if (dctx == nullptr) return Failed(TFail::kDamaged);
    if (Pending()) return false;
    ZSTD_outBuffer out = {d, n, 0};
    while (out.pos == 0 && !over) {
      ZSTD_inBuffer src = {in.p, 0, 0};
      if (!drain) {
        if (in.left == 0 && !in.More()) {
          if (in.fail != TFail::kNone) return Raw();
          if (inFrame) return Failed(TFail::kCut);
          over = true;
          break;
        }
        src = {in.p, hint < in.left ? hint : in.left, 0};
      }
      const std::size_t r = ZSTD_decompressStream(dctx, &out, &src);
      in.p += src.pos;
      in.left -= static_cast<std::uint32_t>(src.pos);
      if (ZSTD_isError(r)) {
        return Stop(ZSTD_getErrorCode(r) == ZSTD_error_frameParameter_windowTooLarge
                        ? TFail::kWindow
                        : TFail::kDamaged,
                    static_cast<std::uint32_t>(out.pos), got);
      }
      drain = out.pos == out.size && r != 0;  // r 0: the frame is flushed whole
      hint = r == 0 ? 1 : r;
      inFrame = r != 0;
      if (!inFrame) UnitEnd(static_cast<std::uint32_t>(out.pos));  // its checksum, if any, was right
    }
    got = static_cast<std::uint32_t>(out.pos);
    return Hand(got);
  }

 private:
  ZSTD_DCtx* dctx = nullptr;
  bool inFrame = false;  // a frame is begun and not yet whole
  bool over = false;     // every frame is whole and the input has ended
  std::size_t hint = 1;  // input the decoder asks for next
  bool drain = false;    // the last call filled the output: flush before more input

};

class TZstdEncoder final : public TEncoder {
 public:
  ~TZstdEncoder() override { ZSTD_freeCCtx(cctx); }
  void Start(Salv::TSink& sink) {
    if (cctx == nullptr) cctx = ZSTD_createCCtx();
    ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, ZSTD_CLEVEL_DEFAULT);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);  // as the zstd tool writes frames
    out = &sink;
  }
  bool Write(const std::uint8_t* d, std::uint32_t n) override {
    ZSTD_inBuffer src = {d, n, 0};
    while (src.pos < src.size) {
      if (!Step(src, ZSTD_e_continue)) return false;
    }
    return true;
  }
  bool Finish() override {
    ZSTD_inBuffer src = {nullptr, 0, 0};
    for (;;) {
      std::size_t r = 0;
      if (!Step(src, ZSTD_e_end, &r)) return false;
      if (r == 0) return true;
    }
  }

 private:
  ZSTD_CCtx* cctx = nullptr;
  Salv::TSink* out = nullptr;
  std::uint8_t buf[64 * 1024];

  bool Step(ZSTD_inBuffer& src, ZSTD_EndDirective how, std::size_t* rest = nullptr) {
    if (cctx == nullptr) return false;
    ZSTD_outBuffer dst = {buf, sizeof buf, 0};
    const std::size_t r = ZSTD_compressStream2(cctx, &dst, &src, how);
    if (ZSTD_isError(r)) return false;
    if (rest != nullptr) *rest = r;
    return dst.pos == 0 || out->Write(buf, static_cast<std::uint32_t>(dst.pos));
  }
};

// A zstd frame (28 B5 2F FD) or a skippable one (5? 2A 4D 18).
bool Is(const std::uint8_t* d, std::uint32_t n) {
  if (n < 4) return false;
  if (d[0] == 0x28 && d[1] == 0xB5 && d[2] == 0x2F && d[3] == 0xFD) return true;
  return (d[0] & 0xF0) == 0x50 && d[1] == 0x2A && d[2] == 0x4D && d[3] == 0x18;
}

}  // namespace

const TCodec kZstd = {"zstd", ".zst", &Is, &TMade<TZstdDecoder, TZstdEncoder>::Decoder,
                     &TMade<TZstdDecoder, TZstdEncoder>::Encoder};

}  // namespace Src
