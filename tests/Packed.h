// Bytes compressed by the libraries themselves (zlib, libzstd, liblzma), so
// that the tests need no compressor program: one gzip member, one zstd
// frame or one xz stream of the given bytes.  No GoogleTest here: the fuzz
// target uses it too.
#ifndef ZTMSCN_TESTS_PACKED_H
#define ZTMSCN_TESTS_PACKED_H

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <string>

namespace Packed {

enum TCodec { kGzip, kZstd, kXz };
constexpr TCodec kCodecs[] = {kGzip, kZstd, kXz};

inline const char* Name(TCodec c) {
  return c == kGzip ? "gzip" : c == kZstd ? "zstd" : "xz";
}
inline const char* Suffix(TCodec c) {
  return c == kGzip ? ".gz" : c == kZstd ? ".zst" : ".xz";
}

// level 0: stored blocks, the data's bytes as they are from offset 15 on.
inline std::string Gzip(const std::string& b, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, b.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data()));
  z.avail_in = static_cast<uInt>(b.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// windowLog 0: the library's choice; otherwise that window, with no
// content size in the frame (so that it is not shrunk to fit).
inline std::string Zstd(const std::string& b, int windowLog = 0) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);  // as the zstd tool writes frames
  if (windowLog != 0) {
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  }
  std::string out(ZSTD_compressBound(b.size()) + 64, '\0');
  ZSTD_outBuffer o = {&out[0], out.size(), 0};
  ZSTD_inBuffer i = {b.data(), b.size(), 0};
  // The input first, its end after: a frame made in one call would know
  // its size and shrink its window to it.
  ZSTD_compressStream2(c, &o, &i, ZSTD_e_continue);
  ZSTD_inBuffer none = {nullptr, 0, 0};
  while (ZSTD_compressStream2(c, &o, &none, ZSTD_e_end) != 0) {
  }
  out.resize(o.pos);
  ZSTD_freeCCtx(c);
  return out;
}

inline std::string Xz(const std::string& b) {
  std::string out(lzma_stream_buffer_bound(b.size()), '\0');
  std::size_t pos = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                          reinterpret_cast<const std::uint8_t*>(b.data()), b.size(),
                          reinterpret_cast<std::uint8_t*>(&out[0]), &pos, out.size());
  out.resize(pos);
  return out;
}

inline std::string Pack(TCodec c, const std::string& b) {
  return c == kGzip ? Gzip(b) : c == kZstd ? Zstd(b) : Xz(b);
}

// The data of a compressed file, whatever its codec (concatenated parts
// too); empty when it does not decode whole.
inline std::string Unpack(TCodec c, const std::string& p) {
  std::string out;
  char buf[65536];
  if (c == kGzip) {
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data()));
    z.avail_in = static_cast<uInt>(p.size());
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      const int r = inflate(&z, Z_NO_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
      if (r == Z_STREAM_END) {
        if (z.avail_in == 0) break;
        inflateReset(&z);
      } else if (r != Z_OK) {
        out.clear();
        break;
      }
    }
    inflateEnd(&z);
  } else if (c == kZstd) {
    ZSTD_DCtx* d = ZSTD_createDCtx();
    ZSTD_inBuffer i = {p.data(), p.size(), 0};
    std::size_t r = 1;
    while (i.pos < i.size) {
      ZSTD_outBuffer o = {buf, sizeof buf, 0};
      r = ZSTD_decompressStream(d, &o, &i);
      if (ZSTD_isError(r)) return std::string();
      out.append(buf, o.pos);
    }
    ZSTD_freeDCtx(d);
    if (r != 0) out.clear();
  } else {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return out;
    s.next_in = reinterpret_cast<const std::uint8_t*>(p.data());
    s.avail_in = p.size();
    for (;;) {
      s.next_out = reinterpret_cast<std::uint8_t*>(buf);
      s.avail_out = sizeof buf;
      const lzma_ret r = lzma_code(&s, LZMA_FINISH);
      out.append(buf, sizeof buf - s.avail_out);
      if (r == LZMA_STREAM_END) break;
      if (r != LZMA_OK) {
        out.clear();
        break;
      }
    }
    lzma_end(&s);
  }
  return out;
}

}  // namespace Packed

#endif
