// Src: where the reader's bytes come from.  One interface for every kind of
// input: a file read in blocks (a plain file also walked through views of
// its bytes), standard input, and a decompressor over either (gzip, zstd,
// xz), so that the reader keeps the format's rules and nothing else.
//
// A compressed input is known by its first bytes (a ZTM file begins with
// 3, 7 or 8, which no codec's magic does).  Each codec is one file
// (SrcGzip.cpp, SrcZstd.cpp, SrcXz.cpp) holding its decoder and its
// encoder (for the repaired copies of compressed inputs) behind a TCodec;
// the libraries are Debian's: zlib, libzstd, liblzma.  A decoder's state
// is made once and reset for each file, so memory stays bounded: at most
// a window of 128 MiB, beyond which a frame is the file's fault.
#ifndef ZTMSCN_SRC_H
#define ZTMSCN_SRC_H

#include <cstdint>
#include <memory>

#include "Dig.h"
#include "FIO2.h"
#include "Salv.h"

namespace Src {

// Why a source failed.
enum class TFail : std::uint8_t {
  kNone,
  kSystem,   // the system refused a read (err its number)
  kDamaged,  // the decompressor rejects the data
  kCut,      // the file ends inside a member, frame or stream
  kWindow,   // a frame needs a window of more than 128 MiB
  kUnchecked,  // a check the decoder cannot verify (an xz check type it lacks)
};

// The fault text of a failure of the compressed layer.
const char* Text(TFail f);

class TSource {
 public:
  virtual ~TSource() = default;
  // Up to n bytes of the data into d; got 0 at its end.  False when it
  // failed: fail says why (and err, for kSystem).
  virtual bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got) = 0;
  // Views of a plain file's bytes, for the scan: false (nullptr) where the
  // source has none.  SeekTo makes the next Read start at off.
  virtual bool ViewSize(std::uint64_t& size) {
    (void)size;
    return false;
  }
  virtual const std::uint8_t* Map(std::uint64_t off, std::uint32_t len) {
    (void)off;
    (void)len;
    return nullptr;
  }
  virtual void Unmap(const std::uint8_t* p, std::uint32_t len) {
    (void)p;
    (void)len;
  }
  virtual bool SeekTo(std::uint64_t off) {
    (void)off;
    return false;
  }
  // A plain file's size now; false for a stream, whose size is what it
  // holds when read to its end.
  virtual bool Size(std::uint64_t& size) {
    (void)size;
    return false;
  }
  // The bytes of the data that a check verified or that no check covers:
  // after a failure of the compressed layer, where the member, frame or
  // stream it broke in began.  All of them for data that is not compressed.
  virtual std::uint64_t Sure() const { return UINT64_MAX; }
  TFail fail = TFail::kNone;
  std::uint32_t err = 0;
};

// The bytes of an open file (or standard input) as they are.  With the
// policy kStop a refused read or seek stops the program (FIO2).
class TFileSource final : public TSource {
 public:
  // The file f; plain: a plain file (views, a size), else a stream.
  void Attach(FIO2::TFile file, FIO2::TPolicy policy, bool plain);
  bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got) override;
  bool ViewSize(std::uint64_t& size) override;
  const std::uint8_t* Map(std::uint64_t off, std::uint32_t len) override;
  void Unmap(const std::uint8_t* p, std::uint32_t len) override;
  bool SeekTo(std::uint64_t off) override;
  bool Size(std::uint64_t& size) override;
  std::uint64_t got = 0;  // bytes read since Attach
  // At the end of a plain file: it ends before the size it was said to
  // have, so it shrank while read.
  bool Shrank() const { return off < promised; }

  // --state: every byte goes into dig once, in file order, whether read or
  // seen through a view; dug counts them (kTorn: a view failed while its
  // bytes went in, so the digest is to be made again).
  static constexpr std::uint64_t kTorn = UINT64_MAX;
  Dig::TDigest* dig = nullptr;
  std::uint64_t dug = 0;
  // The n bytes at d are the file's from `at` on: those past dug go in.
  void Digest(const std::uint8_t* d, std::uint64_t at, std::uint64_t n) {
    if (dig == nullptr || at > dug || at + n <= dug) return;
    const std::uint64_t from = dug;
    dug = kTorn;  // until Add returns: a view may fail under it
    dig->Add(d + (from - at), static_cast<std::size_t>(at + n - from));
    dug = at + n;
  }
  // The digest of the whole file: what no read or view brought yet is read
  // now.  False when the system refused a read.
  bool DigestRest(std::uint8_t* block, std::uint32_t n);

 private:
  // Where the next read starts, and the largest size the file was said to
  // have: a plain file that ends before it shrank while read, and its end
  // there is no end of its telegrams.
  std::uint64_t off = 0;
  std::uint64_t promised = 0;
  FIO2::TFile f = nullptr;
  FIO2::TPolicy policy = FIO2::TPolicy::kStop;
  bool plain = false;  // a plain file (with views and a size), not a stream
  // The size the open saw, where known (a plain file): a read that stops
  // short exactly there met the end, and the next read gets nothing
  // without asking (ended) - a small file's read less.
  std::uint64_t opened = 0;
  bool sized = false;
  bool ended = false;
};

// A decoder's compressed input: first the head the reader had read, then
// the raw source's blocks, through one buffer.
class TPacked {
 public:
  static constexpr std::uint32_t kBytes = 256 * 1024;  // holds any head
  void Start(TSource& src, const std::uint8_t* head, std::uint32_t n);
  // More bytes into the buffer once it is used up: false at the raw
  // source's end or when it failed (then fail and err are its).
  bool More();
  const std::uint8_t* p = nullptr;  // the bytes not yet taken
  std::uint32_t left = 0;
  bool end = false;  // the raw source has no more
  TFail fail = TFail::kNone;
  std::uint32_t err = 0;

 private:
  TSource* raw = nullptr;
  std::uint8_t buf[kBytes];
};

// The common part of the decoders: a failure found while bytes were
// already decoded in the same call is told at the next Read, so that the
// reader gets every byte that decoded before it.
class TDecoder : public TSource {
 public:
  std::uint64_t Sure() const override { return unit; }

 protected:
  TPacked in;  // the compressed bytes
  TFail pending = TFail::kNone;
  std::uint64_t handed = 0;  // bytes handed out before this Read
  std::uint64_t unit = 0;    // where the member, frame or stream being decoded began
  void Reset() {
    pending = TFail::kNone;
    fail = TFail::kNone;
    err = 0;
    handed = 0;
    unit = 0;
  }
  // A member, frame or stream ended, verified, after `made` bytes of this Read.
  void UnitEnd(std::uint32_t made) { unit = handed + made; }
  // Read's success: got bytes handed out.
  bool Hand(std::uint32_t got) {
    handed += got;
    return true;
  }
  bool Failed(TFail f) {
    fail = f;
    return false;
  }
  // The raw source failed: its failure is this one's.
  bool Raw() {
    fail = in.fail;
    err = in.err;
    return false;
  }
  // At the start of Read: a failure still to be told.
  bool Pending() {
    if (pending == TFail::kNone) return false;
    fail = pending;
    return true;
  }
  // Fails with f, or first hands out the `made` bytes decoded before it.
  bool Stop(TFail f, std::uint32_t made, std::uint32_t& got) {
    if (made > 0) {
      pending = f;
      got = made;
      return Hand(made);
    }
    fail = f;
    return false;
  }
};

// Runs fn(ctx), which reads views; false when a view failed under it.
bool InView(void (*fn)(void*), void* ctx);

// The writing side of a codec: what is written goes out compressed to the
// sink it was made for; Finish writes the end of the stream.
class TEncoder : public Salv::TSink {
 public:
  virtual bool Finish() = 0;
};

// A codec: its name (JSON), the suffix of its files, its magic, and its
// decoder and encoder, each made once and reset for each use.
struct TCodec {
  const char* name;
  const char* suffix;
  bool (*Is)(const std::uint8_t* d, std::uint32_t n);  // n is at least kMagic or all there is
  // A source of the data that raw holds compressed, whose first n bytes
  // were read already into head.  Two may be in use at once (slot 0 or
  // 1): a copy's input and the copy it is held against.
  TSource& (*Decoder)(TSource& raw, const std::uint8_t* head, std::uint32_t n, int slot);
  TEncoder& (*Encoder)(Salv::TSink& out);
};

// A codec's decoder D and encoder E, each made once a thread and started
// for each use: the TCodec's two functions.
template <class D, class E>
struct TMade {
  static TSource& Decoder(TSource& raw, const std::uint8_t* head, std::uint32_t n, int slot) {
    // Each thread's own (readers on several threads decode at once), made
    // at its first use: a thread that never decodes holds none.
    static thread_local std::unique_ptr<D> d[2];
    if (!d[slot]) d[slot].reset(new D);
    d[slot]->Start(raw, head, n);
    return *d[slot];
  }
  static TEncoder& Encoder(Salv::TSink& out) {
    static thread_local std::unique_ptr<E> e;
    if (!e) e.reset(new E);
    e->Start(out);
    return *e;
  }
};

// Bytes enough to tell every codec by.
constexpr std::uint32_t kMagic = 6;

// Reads from src into d (cap bytes, n of them there already) until the
// first kMagic bytes are in or src has ended; false when it failed.
bool Head(TSource& src, std::uint8_t* d, std::uint32_t cap, std::uint32_t& n);

// The codec whose magic d (n bytes) begins with, or nullptr.
const TCodec* Detect(const std::uint8_t* d, std::uint32_t n);

extern const TCodec kGzip;
extern const TCodec kZstd;
extern const TCodec kXz;

void InitModule();

}  // namespace Src

#endif
