// Rec: the records that pass between the modules that find things out and
// the reporter that tells them: the configuration, a file's result, what
// became of its copy, a range of bytes.  Plain types only, so that the
// reporter sits below every module that reports and above nothing it
// reports about.
#ifndef ZTMSCN_REC_H
#define ZTMSCN_REC_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Stat.h"
#include "Types.h"

namespace Rec {

// The configuration record, filled once at start-up (Config).
struct TDataDesc {
  char prg[16];
  std::uint32_t ver;
  char ext[32];
  bool dbg;
  bool vrb;
  bool bin;
  Types::TPthStr dir;
  Types::TPthStr in;
  Types::TPthStr out;
  bool sum;  // -s: a verdict line per file and a total
  bool sts;  // -e: the exit code reports the data
  bool rec;  // -r: matching files in subdirectories too
  bool sin;  // -i: standard input is the one file; in only names it
  bool lst;  // -l: in names a list of input names ("-": standard input)
  bool jsn;  // -j: JSON records on standard output (Jsn)
  bool mul;  // -m: every name is an input (names); no outfile
  bool qui;  // -q: intact files write nothing (with -s, -e, -j)
  bool cut;  // -c: a copy of each faulty file, cut at its first fault (sum, sts on)
  bool sal;  // -x: a copy of each faulty file, every intact telegram kept (sum, sts on)
  bool stt;  // -t: statistics of each file after its verdict (sum on)
  bool nul;  // -0: the names of the list (-l) end with a NUL byte, not a line end
  bool dmp;  // -p: every telegram whole, with its number and position; raw bytes at a fault
  std::uint8_t bar;  // the status line: --progress 1, --no-progress 2, neither 0
  std::uint8_t tbl;  // --table: tsv 1, csv 2, none 0 (stt, sum on)
  bool dry;          // -n: with -c, -x, what each copy would be; nothing written
  bool ste;          // --state: each verdict tells what the state says of its file
  // --tel, --pos (sel: one was given): the telegrams -p and -d show,
  // numbers telLo..telHi and length fields in [posLo, posHi); all of them
  // by default.
  bool sel;
  std::uint64_t telLo;
  std::uint64_t telHi;
  std::uint64_t posLo;
  std::uint64_t posHi;
};

// A range of a file's bytes (Salv: what a copy left out).
struct TRange {
  std::uint64_t from;  // half-open: from .. to - 1
  std::uint64_t to;
};

// Points of a plot of a format-7 file: (telegram number, reference), at
// most kRefPoints of them.
using TRefPoints = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
constexpr std::size_t kRefPoints = 512;

// What one file came to, for its verdict: the count and the bytes
// consumed at its end, and its first fault.
struct TFileResult {
  bool bad;  // a fault was reported for it
  std::uint8_t fmt;
  std::uint64_t cnt;
  Types::TLrgCard top;
  Types::TLrgCard badPos;
  Types::TLrgCard badTop;
  const char* text;  // the first fault's text, without its error number
  bool sys;          // it was the system's failure, numbered err
  std::uint32_t err;
  // With -t: the file's bytes (a stream's: all it held) and the figures of
  // its telegrams counted.
  std::uint64_t size;
  Stat::TAgg stats;
  // A compressed file: its codec's name ("gzip", "zstd", "xz") and, with
  // -t, its own bytes; nullptr and 0 otherwise.
  const char* codec;
  std::uint64_t packed;
  // When the compressed layer's failure became the first fault (the root
  // cause of a telegram fault found in what it decoded): that telegram
  // fault, at the same positions; nullptr otherwise.
  const char* text2;
  // --state: the file's size and last-write time (nanoseconds since 1970)
  // as it was opened (timed: the system told them), and the digest of all
  // its bytes as stored, in hex (empty when they could not all be read).
  bool timed;
  std::uint64_t fileSize;
  std::int64_t mtimeNs;
  char digest[33];
  // The driver's: what the state says of the file ("new", "same",
  // "changed", "corrupt", "missing"); nullptr without a state.
  const char* state;
  // --report, format 7: references taken along the walk (Refs), at most
  // a plot's points; null when none were taken.
  std::shared_ptr<const TRefPoints> refs;
};

// --state: the files of the run by what the state says of them.
struct TStateCounts {
  std::uint32_t fresh, same, changed, corrupt, missing, skipped;
};

// What became of a faulty file's repaired copy (-c, -x), told with its
// verdict.
struct TCopy {
  enum TKind { kNone, kWritten, kNothing, kExists, kError, kSame, kDry };
  TKind kind = kNone;
  const char* path = nullptr;  // the copy's (written, exists, error, same)
  std::uint32_t cap = 0;
  std::uint64_t cnt = 0;      // telegrams kept
  std::uint64_t skipped = 0;  // bytes left out
  const std::vector<TRange>* ranges = nullptr;  // what was left out
  bool each = false;          // a line for every range (-x)
  bool compressedCut = false; // it ends where the compressed input's checks stopped passing
  std::uint32_t err = 0;      // kError: the system's number
  // kWritten: set once the line that tells of the copy is written (a stop
  // before that removes the copy: none is there without its line).
  std::atomic<bool>* told = nullptr;
};

}  // namespace Rec

#endif
