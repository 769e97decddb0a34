// Rdr: the ZTM record reader.
//
// A ZTM file is a format code byte followed by telegrams: a 16-bit
// little-endian length and the payload (formats 3 and 8), or a length that
// also counts a 32-bit reference standing before the payload (format 7).
// A reader reads one file front to back through a block; the first
// structural fault is reported with two byte positions and ends the file.
// Everything a reader knows of its file is its own (a TReader): a file gets
// a fresh one, and readers on other threads share nothing but the memory
// each is lent and the program's counters below.
#ifndef ZTMSCN_RDR_H
#define ZTMSCN_RDR_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "FIO2.h"
#include "Rep.h"
#include "Stat.h"
#include "Types.h"

namespace Rdr {

constexpr std::uint32_t kTelMax = 2048;

// The program's counters, over all readers.
// Files opened with an accepted code (told at the end, verbose).
extern std::atomic<std::uint32_t> opn;
// For a status line drawn on another thread: the bytes walked in the files
// closed so far and in the open one (told a block or a view at a time),
// and the open file's size once it is past one block (0 when the system
// has none: a stream, compressed data).
extern std::atomic<std::uint64_t> doneBytes;
extern std::atomic<std::uint64_t> openAt;
extern std::atomic<std::uint64_t> openSize;

// The bytes of a view when the scan walks a plain file through views
// (tests make it small).
extern std::uint32_t viewBytes;
// From this many bytes on, and with two processors to run on, the scan
// walks the second half of a plain file on a second thread (tests make it
// small; 0 turns it off).
extern std::uint64_t splitBytes;

// What a closed file came to, for its verdict.
using TResult = Rep::TFileResult;

// At most this many bytes from a fault's position are told with it (-p).
constexpr std::uint32_t kRawMax = 64;

// What a reader is asked to do besides the check.
struct TOptions {
  bool stats = false;     // -t: the figures of the telegrams and the data's size
  bool raws = false;      // -p: the bytes at a fault
  bool stdIn = false;     // the file is standard input (its path only names it)
  bool codecs = false;    // compressed data is read through its decoder (options of ours)
  // What the policy kStop would stop at (a refusal of the system, a date
  // that cannot be packed) ends the file instead, Redo then true: a reader
  // on another thread leaves the stop to the file's turn.
  bool deferStops = false;
  // --state: the file's size and time as opened, and the digest of all
  // its bytes as stored (made from the reads of the check, the rest read
  // at the end), in the result.
  bool digest = false;
  // --report: a format-7 file's references taken along the walk (Refs),
  // in the result, for its plot.
  bool refs = false;
  // The count of files opened with an accepted code it adds to and tells
  // (Rdr::opn when none).
  std::atomic<std::uint32_t>* opened = nullptr;
};

// The memory readers read through (a block of the file and a telegram's
// payload), lent to one reader at a time and kept from file to file: a
// tree of small files would otherwise pay for a fresh block each.
struct TMemory;
struct TMemoryFree {
  void operator()(TMemory* m) const;
};
using TMemoryPtr = std::unique_ptr<TMemory, TMemoryFree>;
TMemoryPtr NewMemory();

// A telegram selection for the telegram lines (-d, -p): numbered lo to hi,
// whose length fields begin at posLo up to below posHi.
struct TSelection {
  std::uint64_t telLo = 1, telHi = UINT64_MAX;
  std::uint64_t posLo = 0, posHi = UINT64_MAX;
};

class TReader {
 public:
  // Lines and records (open, faults, raw bytes, telegrams, close) go to
  // rep as they happen.
  TReader(Rep::TReporter& rep, TMemory& mem, const TOptions& o);
  ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  // One file, from its name to its verdict: open, every telegram (with
  // sel, the telegram lines of the selection), close.
  const TResult& Check(const char* path, const char* shown, std::uint32_t cap,
                       FIO2::TPolicy policy, const TSelection* sel);

  // Opens path and reads its format code; shown/cap is the name its lines
  // show.  A path that fills its whole TPthStr was cut, so it names no
  // file, whatever exists at the cut path.  With the policy kPerFile a
  // refused open or a failed read is the file's fault ("Open: cannot open
  // file, error N", "Read: cannot read file, error N") and ends the file
  // as any fault does; with kStop it stops the program (FIO2).
  void Open(const char* path, const char* shown, std::uint32_t cap,
            FIO2::TPolicy policy = FIO2::TPolicy::kStop);
  // Reads the next telegram; Ok tells whether one was delivered.
  void Read();
  // After a Read that delivered a telegram, walks the rest of the file as
  // Reads would, delivering none: afterwards Ok is false and everything
  // else (Cnt, Pos, Top, the fault reported) stands as after those Reads.
  void Skim();
  // After a Read that delivered a telegram: when it is numbered below first
  // or begins before the position from, walks on as Skim does, delivering
  // none, until a Read delivers one that is neither (Ok, the current
  // telegram) or the file ends.  Whole telegrams go by in walks of the
  // block and views, not one by one.
  void SkimTo(std::uint64_t first, std::uint64_t from);
  // Closes the file, if open: what it came to.
  const TResult& Close();
  // The open file and its current telegram.  The payload (Len bytes) is
  // valid until the next Read or Close.
  std::uint32_t Fdt() const;          // packed last-write date
  std::uint8_t Fmt() const;           // format code
  bool Ok() const;                    // a telegram (after Open: the format) is good
  const std::uint8_t* Tel() const;
  std::uint16_t Len() const;          // payload length
  std::uint32_t Ref() const;          // reference, format 7 only
  Types::TLrgCard Pos() const;        // where the current telegram began
  Types::TLrgCard Top() const;        // bytes consumed: behind the last whole field
  std::uint64_t Cnt() const;          // telegrams delivered
  // A deferred stop was met: what was told is to be dropped and the file
  // read again without deferring.
  bool Redo() const;

  struct TState;

 private:
  std::unique_ptr<TState> s;
};

void InitModule();

}  // namespace Rdr

#endif
