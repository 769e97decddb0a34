// Where the reader's bytes come from: a file read or viewed, standard input, a codec's decoder.
#include "Src.h"

#include <cstring>

namespace Src {

namespace {
// Makes InitModule run its body once; later calls return at once, so FIO2::InitModule is set up
// only on the first call.
bool done = false;
}  // namespace

// Any kind without a case of its own, kSystem and kNone included, gives the general "cannot read
// file" text.
const char* Text(TFail f) {
  switch (f) {
    case TFail::kDamaged:
      return "Read: compressed data damaged";
    case TFail::kCut:
      return "Read: compressed data cut";
    case TFail::kWindow:
      return "Read: compressed window too large";
    case TFail::kUnchecked:
      return "Read: compressed check not verified";
    default:
      return "Read: cannot read file";
  }
}

void TFileSource::Attach(FIO2::TFile file, FIO2::TPolicy p, bool v) {
  f = file;
  policy = p;
  plain = v;
  got = 0;
  off = 0;
  promised = 0;
  fail = TFail::kNone;
  err = 0;
  dug = 0;
  // Only a plain file with a known opened size can be judged ended by a short read.
  sized = plain && FIO2::OpenedSize(f, opened);
  ended = false;
  if (dig != nullptr) dig->Reset();
}

bool TFileSource::Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& k) {
  if (ended) {
    k = 0;
    return true;
  }
  if (policy == FIO2::TPolicy::kStop) {
    k = FIO2::RdBin(f, d, n, n);  // a refusal stops the program
  } else {
    std::uint32_t e = 0;
    if (!FIO2::TryRdBin(f, d, n, n, k, e)) {
      fail = TFail::kSystem;
      err = e;
      return false;
    }
  }
  // A short read that lands exactly on the opened size ends the file, so later calls return 0
  // without asking the system: opened 100, off 96, n 8, k 4 gives ended.
  ended = sized && k > 0 && k < n && off + k == opened;
  // Digest sees the block at its file offset before off moves past it.
  Digest(d, off, k);
  got += k;
  off += k;
  return true;
}

// Reads from dug to the end through Read, so Digest takes in every byte not yet digested; kTorn
// restarts the digest from offset 0, and block serves only as scratch space.
bool TFileSource::DigestRest(std::uint8_t* block, std::uint32_t n) {
  if (dig == nullptr) return false;
  if (dug == kTorn) {
    dig->Reset();
    dug = 0;
  }
  if (off != dug && !SeekTo(dug)) return false;
  std::uint32_t k = 0;
  do {
    if (!Read(block, n, k)) return false;
  } while (k != 0);
  return true;
}

bool TFileSource::ViewSize(std::uint64_t& size) {
  if (!plain || !FIO2::ViewSize(f, size)) return false;
  // promised only grows, to the largest size yet reported.
  if (size > promised) promised = size;
  return true;
}

const std::uint8_t* TFileSource::Map(std::uint64_t off, std::uint32_t len) {
  return FIO2::MapView(f, off, len);
}

void TFileSource::Unmap(const std::uint8_t* p, std::uint32_t len) {
  FIO2::UnmapView(p, len);
}

bool TFileSource::SeekTo(std::uint64_t to) {
  // Any new place may have bytes behind it, so an earlier end no longer holds; off moves only when
  // the seek succeeds.
  ended = false;
  if (policy == FIO2::TPolicy::kStop) {
    FIO2::Seek(f, to);
    off = to;
    return true;
  }
  std::uint32_t e = 0;
  if (FIO2::TrySeek(f, to, e)) {
    off = to;
    return true;
  }
  fail = TFail::kSystem;
  err = e;
  return false;
}

bool TFileSource::Size(std::uint64_t& size) {
  if (!plain || !FIO2::FileSize(f, size)) return false;
  if (size > promised) promised = size;
  return true;
}

void TPacked::Start(TSource& src, const std::uint8_t* head, std::uint32_t n) {
  raw = &src;
  std::memcpy(buf, head, n);
  p = buf;
  left = n;
  end = false;
  fail = TFail::kNone;
  err = 0;
}

bool TPacked::More() {
  if (end) return false;
  std::uint32_t got = 0;
  // A refusal copies the raw source's failure and ends the stream; a read of 0 bytes ends it too.
  if (!raw->Read(buf, kBytes, got)) {
    fail = raw->fail;
    err = raw->err;
    end = true;
    return false;
  }
  p = buf;
  left = got;
  end = got == 0;
  return !end;
}

bool InView(void (*fn)(void*), void* ctx) {
  return FIO2::InView(fn, ctx);
}

bool Head(TSource& src, std::uint8_t* d, std::uint32_t cap, std::uint32_t& n) {
  // n carries the bytes already held; reaching the end short of kMagic still returns true, and
  // only a refused read gives false.
  while (n < kMagic) {
    std::uint32_t got = 0;
    if (!src.Read(d + n, cap - n, got)) return false;
    if (got == 0) break;
    n += got;
  }
  return true;
}

const TCodec* Detect(const std::uint8_t* d, std::uint32_t n) {
  // Codecs are tried in this order, and the first match wins.
  for (const TCodec* c : {&kGzip, &kZstd, &kXz}) {
    if (c->Is(d, n)) return c;
  }
  return nullptr;
}

void InitModule() {
  if (done) return;
  done = true;
  FIO2::InitModule();
}

}  // namespace Src
