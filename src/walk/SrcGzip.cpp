// gzip: members (1F 8B), one after another, as gzip reads them; each
// member's CRC and length are checked by zlib at its end.
#include <zlib.h>

#include "Src.h"

namespace Src {

namespace {

class TGzipDecoder final : public TDecoder {
 public:
  // Made once a thread; freed when the thread ends.
  ~TGzipDecoder() override {
    if (made) inflateEnd(&z);
  }
  void Start(TSource& raw, const std::uint8_t* head, std::uint32_t n) {
    if (!made) {
      z = z_stream{};
      made = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;  // gzip members only
    } else {
      inflateReset(&z);
    }
    in.Start(raw, head, n);
    inMember = true;
    over = false;
    zeros = false;
    Reset();
  }

  bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got) override {
    got = 0;
    if (!made) return Failed(TFail::kDamaged);
    if (Pending()) return false;
    z.next_out = d;
    z.avail_out = n;
    while (z.avail_out == n && !over) {
      if (in.left == 0 && !in.More()) {
        if (in.fail != TFail::kNone) return Raw();
        if (inMember) return Failed(TFail::kCut);
        over = true;
        break;
      }
      if (!inMember && (zeros || *in.p == 0)) {
        // Zeros after the last member are passed by, as gzip does; a
        // byte that is not one after them is damage.
        zeros = true;
        while (in.left > 0 && *in.p == 0) {
          ++in.p;
          --in.left;
        }
        if (in.left > 0) return Stop(TFail::kDamaged, n - z.avail_out, got);
        continue;
      }
      z.next_in = const_cast<Bytef*>(in.p);
      z.avail_in = in.left;
      inMember = true;
      const int r = inflate(&z, Z_NO_FLUSH);
      in.p += in.left - z.avail_in;
      in.left = z.avail_in;
      if (r == Z_STREAM_END) {
        inMember = false;  // what follows must be another member
        UnitEnd(n - z.avail_out);  // its CRC and length were right
        inflateReset(&z);
      } else if (r != Z_OK && r != Z_BUF_ERROR) {
        return Stop(TFail::kDamaged, n - z.avail_out, got);
      }
    }
    got = n - z.avail_out;
    return Hand(got);
  }

 private:
  z_stream z{};
  bool made = false;
  bool inMember = false;
  bool over = false;
  bool zeros = false;  // only zeros since the last member
};

class TGzipEncoder final : public TEncoder {
 public:
  ~TGzipEncoder() override {
    if (made) deflateEnd(&z);
  }
  void Start(Salv::TSink& sink) {
    if (!made) {
      z = z_stream{};
      made = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK;
    } else {
      deflateReset(&z);
    }
    // The header's system field as the POSIX build's zlib writes it, on
    // every platform: a copy is the same bytes wherever it was made.
    head = gz_header{};
    head.os = 3;
    if (made) deflateSetHeader(&z, &head);
    out = &sink;
  }
  bool Write(const std::uint8_t* d, std::uint32_t n) override {
    z.next_in = const_cast<Bytef*>(d);
    z.avail_in = n;
    while (z.avail_in > 0) {
      if (Step(Z_NO_FLUSH) != Z_OK) return false;
    }
    return true;
  }
  bool Finish() override {
    z.avail_in = 0;
    for (;;) {
      const int r = Step(Z_FINISH);
      if (r == Z_STREAM_END) return true;
      if (r != Z_OK && r != Z_BUF_ERROR) return false;
    }
  }

 private:
  z_stream z{};
  gz_header head{};
  bool made = false;
  Salv::TSink* out = nullptr;
  std::uint8_t buf[64 * 1024];

  // One deflate into buf, what it made written out; a failed write is a
  // stream error.
  int Step(int flush) {
    if (!made) return Z_STREAM_ERROR;
    z.next_out = buf;
    z.avail_out = sizeof buf;
    const int r = deflate(&z, flush);
    const std::uint32_t made_ = static_cast<std::uint32_t>(sizeof buf - z.avail_out);
    if (made_ > 0 && !out->Write(buf, made_)) return Z_STREAM_ERROR;
    return r;
  }
};

bool Is(const std::uint8_t* d, std::uint32_t n) {
  return n >= 2 && d[0] == 0x1F && d[1] == 0x8B;
}

}  // namespace

const TCodec kGzip = {"gzip", ".gz", &Is, &TMade<TGzipDecoder, TGzipEncoder>::Decoder,
                     &TMade<TGzipDecoder, TGzipEncoder>::Encoder};

}  // namespace Src
