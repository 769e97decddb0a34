// Rdr: the ZTM record reader.
//
// A ZTM file is a format code byte followed by telegrams: a 16-bit
// little-endian length and the payload (formats 3 and 8), or a length that
// also counts a 32-bit reference standing before the payload (format 7).
// One file at a time is read front to back through a block; the first
// structural fault is reported with two byte positions and ends the file.
#ifndef ZTMSCN_RDR_H
#define ZTMSCN_RDR_H

#include <atomic>
#include <cstdint>

#include "FIO2.h"
#include "Rep.h"
#include "Stat.h"
#include "Types.h"

namespace Rdr {

constexpr std::uint32_t kTelMax = 2048;

extern std::uint32_t fdt;  // packed last-write date of the open file
extern std::uint8_t fmt;   // format code of the open file
extern bool ok;            // a telegram (or, after Open, the format) is good
// The current payload, len bytes: in place in the read-ahead block, or in
// the reader's own area when the telegram crossed a block boundary.  Valid
// until the next Read or Close.
extern const std::uint8_t* tel;
extern std::uint16_t len;               // payload length
extern std::uint32_t ref;               // reference, format 7 only
extern Types::TLrgCard pos;             // where the current telegram began
extern Types::TLrgCard top;             // bytes consumed: behind the last whole field
extern std::uint64_t cnt;               // telegrams delivered from the open file
extern std::atomic<std::uint32_t> opn;  // files opened with an accepted code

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

// What the last file closed came to, for its verdict.
using TResult = Rep::TFileResult;
extern TResult res;

// Opens FNames.in and reads its format code.  A path that fills its whole
// TPthStr was cut, so it names no file, whatever exists at the cut path.
// With the policy kPerFile a refused open or a failed read is the file's
// fault ("Open: cannot open file, error N", "Read: cannot read file,
// error N") and ends the file as any fault does; with kStop it stops the
// program (FIO2).  Lines and records go to the reporter, as they happen.
void Open(FIO2::TPolicy policy = FIO2::TPolicy::kStop);
// Reads the next telegram; ok tells whether one was delivered.
void Read();
// After a Read that delivered a telegram, walks the rest of the file as
// Reads would, delivering none: afterwards ok is false and everything else
// (cnt, pos, top, the fault reported) stands as after those Reads.
void Skim();
// After a Read that delivered a telegram: when it is numbered below first
// or begins before the position from, walks on as Skim does, delivering
// none, until a Read delivers one that is neither (ok true, the current
// telegram) or the file ends.  Whole telegrams go by in walks of the
// block and views, not one by one.
void SkimTo(std::uint64_t first, std::uint64_t from);
// At most this many bytes from a fault's position are told with it (-p).
constexpr std::uint32_t kRawMax = 64;
// Closes the open file, if any, and resets the file's state.
void Close();

// A small plain file checked whole on another thread, for Took.
struct TProbe {
  std::uint8_t fmt;
  std::uint64_t cnt;   // its telegrams
  std::uint64_t size;  // its bytes
  std::uint32_t fdt;
  Stat::TAgg stats;    // with -t
};
// Checks the file at path whole on the calling thread, sharing nothing
// with the reader's state: true when Open and Read would find it intact
// (a code they accept, telegrams to its very end) and it holds at most cap
// bytes, which b has room for.  Anything else (a fault, a refusal of the
// system, compressed data, more bytes) is false, and nothing is told: the
// reader then reads the file itself and tells what it finds.
bool Probe(const char* path, std::uint8_t* b, std::uint32_t cap, TProbe& p);
// FNames.in, which Probe found intact, told as Open, Read, Skim and Close
// would tell it, without reading it again.
void Took(const TProbe& p);

void InitModule();

}  // namespace Rdr

#endif
