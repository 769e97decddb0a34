// Salv: the walk that keeps what survived in a damaged ZTM file.
//
// The file comes in front to back from a source; what is kept goes out to a
// sink in order: the format code byte, then whole telegrams, each byte for
// byte as it stands in the file.  Nothing is ever rewritten or invented by
// the walk itself; what it may let through is a run of bytes that happens
// to chain as telegrams (see kRule).
//
// Levels:
//  - kCut: the telegrams before the first fault, exactly what the reader
//    delivers.
//  - kRule: past a fault inside the file the walk tries every later offset;
//    a start qualifies when 8 telegrams with valid lengths chain from it, or
//    its chain ends exactly at the end of the file after at least 2.  Of the
//    qualifying starts within the first one's 8 telegrams it takes the one
//    whose chain reaches furthest (followed up to kHorizon bytes past the
//    first), then the one with more telegrams, then the later one.  A fault
//    at the end of the file (a cut length, reference or payload) ends the
//    walk: there is nothing behind it.
//  - kFirst8: as kRule, but the first qualifying start is taken; kept only
//    to measure the rule against.
// Memory stays flat: a window of about 1 MiB slides over the file.
#ifndef ZTMSCN_SALV_H
#define ZTMSCN_SALV_H

#include <cstdint>
#include <vector>

#include "Rec.h"

namespace Salv {

enum class TLevel { kCut, kRule, kFirst8 };

// How far past the first qualifying start the candidates' chains are
// followed when they are compared.
constexpr std::uint32_t kHorizon = 64 * 1024;

using TRange = Rec::TRange;

class TSource {
 public:
  virtual ~TSource() = default;
  // Up to n bytes into d, got 0 at the end; false when the system refused
  // (err its number).
  virtual bool Read(std::uint8_t* d, std::uint32_t n, std::uint32_t& got, std::uint32_t& err) = 0;
};

class TSink {
 public:
  virtual ~TSink() = default;
  // All n bytes, or false.
  virtual bool Write(const std::uint8_t* d, std::uint32_t n) = 0;
};

struct TOutcome {
  std::uint8_t fmt = 0;       // the format code (nothing is kept unless 3, 7 or 8)
  std::uint64_t cnt = 0;      // telegrams kept
  std::uint64_t kept = 0;     // bytes written, the code byte included; 0 when no telegram was kept
  std::uint64_t size = 0;     // bytes of the file
  std::vector<TRange> skipped;  // what was left out, in order
  std::vector<TRange> telegrams;  // with `trace`: every telegram kept (for measuring)
  bool readFailed = false;
  bool writeFailed = false;
  std::uint32_t err = 0;  // the system's number for the read that failed
};

// Walks the file of src at the level, writing what it keeps to out.  The
// sink sees nothing at all when no telegram is kept.
void Walk(TSource& src, TSink& out, TLevel level, TOutcome& o, bool trace = false);

void InitModule();

}  // namespace Salv

#endif
