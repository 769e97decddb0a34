// FIO2: files and directories over the operating system.
//
// Open files live in a table of 256 slots; callers hold a TFile, a reference
// to a slot.  Two kinds of operation:
//  - The plain ones (OpenRead, RdBin, GetFileDate, Close, ...): every
//    failure of the system is fatal: a "FIO2.Fatal: " line names the
//    operation, the failed call and the error number, and the program
//    stops.  One that returns has succeeded.
//  - The Try ones: never fatal; a failure comes back as the system's error
//    number, and the caller decides what it means (its policy: TPolicy).
//
// A name reaches the system only whole: one that does not fit in the
// characters the system is given (cap - 1) names nothing, since its cut
// form could name another file.
#ifndef ZTMSCN_FIO2_H
#define ZTMSCN_FIO2_H

#include <cstdint>

#include "Plat.h"
#include "Types.h"

namespace FIO2 {

struct TFileDesc {
  std::uint16_t i;  // 0: free; else the slot's own index, 1 to 256
  Plat::THandle h;
};
using TFile = TFileDesc*;

constexpr std::uint32_t kSlots = 256;

// What a failure of the system about one data file does, as the caller of
// the file operations decides: stop the program (the plain run, through the
// plain operations), or come back as that file's fault (runs that give
// every file its verdict, through the Try operations).  Failures that are
// not about one file (the table, the current directory) stop in every run.
enum class TPolicy { kStop, kPerFile };

// Whether n fits whole in the cap - 1 characters that reach the system.
bool Fits(const char* n, std::uint32_t cap);
// Names are fixed texts of `cap` characters; at most cap - 1 reach the system.
bool Exists(const char* n, std::uint32_t cap);
// 0 when n exists, else the system's reason (a name that does not fit: the
// number of a missing name).
std::uint32_t Status(const char* n, std::uint32_t cap);
TFile OpenRead(const char* n, std::uint32_t cap);
// Whether n names a plain file that is there (not a directory, not a
// device or FIFO); never fatal.
bool IsPlainFile(const char* n, std::uint32_t cap);
// Whether n names a directory that is there; never fatal.
bool IsDirectory(const char* n, std::uint32_t cap);
// Standard input as a file (-i, a list "-"); as OpenRead when there is none.
TFile OpenStdIn();
// As OpenStdIn, but never fatal: nullptr with the error number in err.
TFile TryOpenStdIn(std::uint32_t& err);
// As OpenRead, but never fatal: nullptr with the error number in err.
TFile TryOpenRead(const char* n, std::uint32_t cap, std::uint32_t& err);
// As OpenRead, but a name that is not there is no stop: nullptr (the caller
// says so).  One call, where asking whether it is there first would be two.
TFile OpenReadThere(const char* n, std::uint32_t cap);
// A list of names: as TryOpenRead, but anything that reads to its end (a
// FIFO, a pipe, a device) opens, not only a plain file.
TFile TryOpenList(const char* n, std::uint32_t cap, std::uint32_t& err);
std::uint32_t RdBin(TFile f, std::uint8_t* x, std::uint32_t xlen, std::uint32_t l);
// As RdBin, but never fatal: false with the error number in err.
bool TryRdBin(TFile f, std::uint8_t* x, std::uint32_t xlen, std::uint32_t l, std::uint32_t& got,
              std::uint32_t& err);
// Views of an open plain file's bytes, for the scan (Plat's): its size now,
// false when it has none; a view of len bytes from off (a multiple of
// Plat::kViewAlign), nullptr when not; a walk over views, false when a view
// failed under it (the file shrank).
bool ViewSize(TFile f, std::uint64_t& size);
// The size of an open plain file; false for a stream.
bool FileSize(TFile f, std::uint64_t& size);
// The size f had when this thread opened it, where that is known without
// asking the system again.
bool OpenedSize(TFile f, std::uint64_t& size);
const std::uint8_t* MapView(TFile f, std::uint64_t off, std::uint32_t len);
void UnmapView(const std::uint8_t* p, std::uint32_t len);
bool InView(void (*fn)(void*), void* ctx);
// The next read of f starts at off.
void Seek(TFile f, std::uint64_t off);
// As Seek, but never fatal: false with the error number in err.
bool TrySeek(TFile f, std::uint64_t off, std::uint32_t& err);
// Last-write time as MS-DOS date (upper half) and time (lower half).
std::uint32_t GetFileDate(TFile f);
// As GetFileDate, but never fatal: 0 when the time cannot be had or packed
// (a date is only recorded; it plays no part in a check).
std::uint32_t TryGetFileDate(TFile f);
// The packed last-write date of the open file h, on any thread; false when
// the time cannot be had or packed.
bool PackedDate(Plat::THandle h, std::uint32_t& date);
void Close(TFile& f);
void GetDirX(char* t, std::uint32_t len);

template <std::uint32_t N>
inline bool Fits(const char (&n)[N]) {
  return Fits(n, N);
}
template <std::uint32_t N>
inline bool Exists(const char (&n)[N]) {
  return Exists(n, N);
}
template <std::uint32_t N>
inline TFile OpenRead(const char (&n)[N]) {
  return OpenRead(n, N);
}
template <std::uint32_t N>
inline void GetDirX(char (&t)[N]) {
  GetDirX(t, N);
}

// Attribute bits of a directory entry.
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;

struct DirEntry {
  Plat::TFindData* wsp;
  Plat::THandle hnd;
  std::uint8_t msk;
  char name[256];
  Types::TLrgCard size;
  std::uint8_t attr;
  std::uint32_t date;
  bool sub;           // a scan of subdirectories (ReadFirstDir)
  bool anyDate;       // a date that cannot be packed is 0, not a stop
  std::uint32_t err;  // why the scan could not start (hnd invalid), else 0
  // Why the listing failed part way (its entries after the failure were
  // never seen); 0 while it runs and when it ended at its last entry.
  std::uint32_t lost;
  // An entry read ahead of its turn (ReadAheadEntry): the stop its date
  // would make waits for Due, with the system's error number.
  bool ahead;
  bool due;
  std::uint32_t dueErr;
};

// Scans the entries matching pattern n (wildcards in its last component).
// Hidden, system and directory entries come only when m holds their bit.
// A last-write date a packed date cannot hold stops the program, or with
// anyDate is 0.
bool ReadFirstEntry(const char* n, std::uint32_t cap, std::uint8_t m, DirEntry& r,
                    bool anyDate = false);
// Scans the subdirectories among the entries matching n, for a walk down a
// tree: not hidden, not "." or "..", not a link (so a walk never loops), and
// without their date (an old directory stops nothing).  r.hnd is invalid
// afterwards when the directory could not be listed at all.
bool ReadFirstDir(const char* n, std::uint32_t cap, DirEntry& r);
bool ReadNextEntry(DirEntry& r);
// As ReadNextEntry, for an entry read before its turn: a date that would
// stop the program stops it only at Due, which is called when the entry's
// turn comes, so that everything written before it stays before the stop.
bool ReadAheadEntry(DirEntry& r);
void Due(DirEntry& r);
// As ReadFirstEntry, for a scan made before its turn: a date that would
// stop the program sets r.due instead, and a scan that cannot be made (no
// memory) finds nothing.
bool ReadAheadFirst(const char* n, std::uint32_t cap, std::uint8_t m, DirEntry& r,
                    bool anyDate = false);
void ReadClose(DirEntry& r);

// Inside the module; visible for tests.
void Fatal(const char* s, std::uint32_t cap);
template <std::uint32_t N>
inline void Fatal(const char (&s)[N]) {
  Fatal(s, N);
}
TFile Alloc(Plat::THandle h);
void Free(TFile& f);
std::uint8_t MkLocAtrs(std::uint32_t w);

void InitModule();

}  // namespace FIO2

#endif
