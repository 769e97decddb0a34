// Files and directories over the platform: open files in slots, reads, dates, directory scans.
#include "FIO2.h"

#include <cstring>
#include <mutex>

#include "Con.h"
#include "Lib2.h"
#include "Lib3.h"
#include "Rep.h"
#include "SO.h"

namespace FIO2 {

namespace {

bool done = false;
TFileDesc arr[kSlots + 1];  // slots 1 .. 256; index 0 unused
std::mutex slots;           // readers on several threads take and give back slots
// Set by the first Fatal, so Lib3::Stop is entered once; a Fatal raised during the stop only
// reports and returns to its caller.
bool lck = false;

constexpr std::uint32_t kNameMax = Types::kPthMax;

// A private, terminated copy of a caller's name; false when the name does
// not fit (it fills its whole array), and then nothing may reach the system.
bool Prepare(char (&t)[kNameMax], const char* n, std::uint32_t cap) {
  // cap is the size of the caller's array: with cap 8 and the name "abcdefghij", eight characters
  // are copied, j reaches k, and t is emptied with false.
  const std::uint32_t k = cap < kNameMax ? cap : kNameMax;
  t[0] = 0;
  if (k == 0) return false;
  std::uint32_t j = 0;
  for (; j < k && n[j] != 0; ++j)
    t[j] = n[j];
  if (j == k) {
    t[0] = 0;
    return false;
  }
  t[j] = 0;
  return true;
}

// What the system says of a name that does not exist.
constexpr std::uint32_t kNotFound = 2;  // ENOENT, ERROR_FILE_NOT_FOUND

// "<text><number>" through Fatal.
void FatalNum(const char* text, std::uint32_t num) {
  SO::TLine b;
  SO::WrStr(b, text, 128);
  SO::WrLngCard(b, num, 1);
  Fatal(b.text);
}

// The text is followed by the system's last error number.
void FatalErr(const char* text) {
  FatalNum(text, Plat::sys->LastError());
}

void FatalText(const char* text) {
  SO::TLine b;
  SO::WrStr(b, text, 128);
  Fatal(b.text);
}

// The first free slot from 1 to kSlots, or 0 when every one is taken; Alloc calls it only while
// holding slots.
std::uint32_t Idx() {
  for (std::uint32_t k = 1; k <= kSlots; ++k) {
    if (arr[k].i == 0) return k;
  }
  return 0;
}

// Skipped are entries with a bit of 0x16 that msk does not admit; with sub, also anything but a
// real directory: files, reparse points such as the POSIX search's links, and "." and "..".
bool Skip(const Plat::TFindData& w, std::uint8_t msk, bool sub) {
  if ((MkLocAtrs(w.attributes) & static_cast<std::uint8_t>(~msk) & 0x16) != 0) return true;
  if (!sub) return false;
  const char* n = w.name;
  return (w.attributes & kDirectory) == 0 || (w.attributes & Plat::kAttrReparsePoint) != 0 ||
         (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)));
}

// Clears only the entry's found fields; the search state (wsp, hnd, msk, lost) stays for the next
// FindNext.
void ClrDirEntry(DirEntry& r) {
  Lib2::Fill(r.name, 0);
  Lib2::Fill(r.size, 0);
  r.attr = 0;
  r.date = 0;
}

constexpr const char* kDateFailed = "SetDirEntry: FileTimeToDosDateTime failed, error ";

void SetDirEntry(DirEntry& r, const Plat::TFindData& w) {
  std::uint32_t k = 0;
  for (; k < sizeof r.name && k < sizeof w.name && w.name[k] != 0; ++k)
    r.name[k] = w.name[k];
  if (k < sizeof r.name) r.name[k] = 0;
  r.size.l = w.sizeLow;
  r.size.h = w.sizeHigh;
  r.attr = MkLocAtrs(w.attributes);
  // Directory searches leave the date 0 and never convert, so no date failure can arise there.
  if (r.sub) return;
  std::uint16_t d = 0;
  std::uint16_t t = 0;
  // A failed conversion is ignored with anyDate, kept in due and dueErr when read ahead of its
  // turn (Due raises it later), and otherwise stops the program.
  if (!Plat::sys->DosDateTime(w.lastWrite, d, t)) {
    if (!r.anyDate && r.ahead) {
      r.due = true;
      r.dueErr = Plat::sys->LastError();
    } else if (!r.anyDate) {
      FatalErr(kDateFailed);
    }
    d = 0;  // the date plays no part in a check
    t = 0;
  }
  // Date in the high half, time in the low: d 0x1234 and t 0x5678 pack to 0x12345678.
  r.date = static_cast<std::uint32_t>(d) << 16 | t;
}

// Skips entries the mask excludes; fills r from the first one kept.  A
// search that failed part way keeps its error in r.lost.
bool Settle(DirEntry& r, bool ok) {
  // Each excluded entry costs one FindNext; the first one kept fills r.
  while (ok && Skip(*r.wsp, r.msk, r.sub))
    ok = Plat::sys->FindNext(r.hnd, r.wsp);
  if (!ok) {
    const std::uint32_t e = Plat::sys->LastError();
    // The end of a listing is normal; any other error of a running search goes to lost, while a
    // search that never started keeps its error in r.err.
    if (r.hnd != Plat::kInvalidHandle && !Plat::IsListEnd(e)) r.lost = e;
    return false;
  }
  SetDirEntry(r, *r.wsp);
  return true;
}

}  // namespace

// The reporter tells the message first; only the first Fatal stops the program with 9.
void Fatal(const char* s, std::uint32_t cap) {
  Rep::rep->Fatal(s, cap);
  if (!lck) {
    lck = true;
    Lib3::Stop(9);
  }
}

// The same test every call into the system passes: a name filling cap characters does not fit.
bool Fits(const char* n, std::uint32_t cap) {
  char t[kNameMax];
  return Prepare(t, n, cap);
}

bool Exists(const char* n, std::uint32_t cap) {
  return Status(n, cap) == 0;
}

namespace {

// The attribute word of n, or kInvalidAttributes with the system's reason
// in err (a name that does not fit: the number of a missing name).
std::uint32_t Attributes(const char* n, std::uint32_t cap, std::uint32_t& err) {
  char t[kNameMax];
  err = kNotFound;
  if (!Prepare(t, n, cap)) return Plat::kInvalidAttributes;
  const std::uint32_t a = Plat::sys->FileAttributes(t);
  const std::uint32_t e = a != Plat::kInvalidAttributes ? 0 : Plat::sys->LastError();
  // When the lookup fails yet the system reports error 0, err stays kNotFound, so a failure never
  // reads as success.
  if (a != Plat::kInvalidAttributes || e != 0) err = e;
  return a;
}

}  // namespace

// 0 when n exists, else the system's error, or kNotFound for a name that does not fit.
std::uint32_t Status(const char* n, std::uint32_t cap) {
  std::uint32_t e = 0;
  Attributes(n, cap, e);
  return e;
}

// Exists with neither the directory nor the system attribute.
bool IsPlainFile(const char* n, std::uint32_t cap) {
  std::uint32_t e = 0;
  const std::uint32_t a = Attributes(n, cap, e);
  return a != Plat::kInvalidAttributes && (a & (kDirectory | kSystem)) == 0;
}

bool IsDirectory(const char* n, std::uint32_t cap) {
  std::uint32_t e = 0;
  const std::uint32_t a = Attributes(n, cap, e);
  return a != Plat::kInvalidAttributes && (a & kDirectory) != 0;
}

namespace {

// The open of n (a list's when `list`); kInvalidHandle with the error in err.
Plat::THandle Opened(const char* n, std::uint32_t cap, bool list, std::uint32_t& err) {
  char t[kNameMax];
  err = kNotFound;
  if (!Prepare(t, n, cap)) return Plat::kInvalidHandle;
  const Plat::THandle h = list ? Plat::sys->OpenStream(t) : Plat::sys->OpenRead(t);
  // err is 0 on success, else the system's reason; a cut name keeps kNotFound from above.
  err = h == Plat::kInvalidHandle ? Plat::sys->LastError() : 0;
  return h;
}

}  // namespace

// Every failure stops the program, a missing file included.
TFile OpenRead(const char* n, std::uint32_t cap) {
  std::uint32_t e = 0;
  const Plat::THandle h = Opened(n, cap, false, e);
  if (h == Plat::kInvalidHandle) FatalNum("OpenRead: CreateFile failed, error ", e);
  return Alloc(h);
}

TFile OpenReadThere(const char* n, std::uint32_t cap) {
  std::uint32_t e = 0;
  const Plat::THandle h = Opened(n, cap, false, e);
  // Only an error that Plat::IsMissing accepts yields nullptr; any other refusal stops the
  // program.
  if (h == Plat::kInvalidHandle && Plat::IsMissing(e)) return nullptr;
  if (h == Plat::kInvalidHandle) FatalNum("OpenRead: CreateFile failed, error ", e);
  return Alloc(h);
}

// Never stops: nullptr with the reason in err.
TFile TryOpenRead(const char* n, std::uint32_t cap, std::uint32_t& err) {
  const Plat::THandle h = Opened(n, cap, false, err);
  return h == Plat::kInvalidHandle ? nullptr : Alloc(h);
}

TFile TryOpenList(const char* n, std::uint32_t cap, std::uint32_t& err) {
  const Plat::THandle h = Opened(n, cap, true, err);
  return h == Plat::kInvalidHandle ? nullptr : Alloc(h);
}

// Standard input takes a slot like any opened file.
TFile TryOpenStdIn(std::uint32_t& err) {
  const Plat::THandle h = Plat::sys->StdIn();
  err = h == Plat::kInvalidHandle ? Plat::sys->LastError() : 0;
  return h == Plat::kInvalidHandle ? nullptr : Alloc(h);
}

TFile OpenStdIn() {
  std::uint32_t e = 0;
  const TFile f = TryOpenStdIn(e);
  if (f == nullptr) FatalNum("OpenRead: CreateFile failed, error ", e);
  return f;
}

TFile Alloc(Plat::THandle h) {
  if (h == Plat::kInvalidHandle) FatalText("Alloc: Invalid handle");
  std::uint32_t k = 0;
  {
    // Search and claim happen under one lock, so two threads never get the same slot.
    std::lock_guard<std::mutex> g(slots);
    k = Idx();
    if (k != 0) {
      // A nonzero i marks the slot taken, and it equals the slot's index.
      arr[k].i = static_cast<std::uint16_t>(k);
      arr[k].h = h;
    }
  }
  if (k == 0) {
    FatalText("Alloc: Too many files");
    return nullptr;  // only while a stop is under way
  }
  return &arr[k];
}

void Free(TFile& f) {
  // The handle must have been closed first (Close marks it invalid); a live one stops the program.
  if (f->h != Plat::kInvalidHandle) FatalText("Free: Valid handle");
  {
    std::lock_guard<std::mutex> g(slots);
    f->i = 0;
    f->h = 0;
  }
  // The caller's pointer is cleared, so the freed slot cannot be reached through it.
  f = nullptr;
}

bool TryRdBin(TFile f, std::uint8_t* x, std::uint32_t xlen, std::uint32_t l, std::uint32_t& got,
              std::uint32_t& err) {
  // At most the smaller of l and xlen: l 4096 with xlen 1024 asks for 1024.
  const std::uint32_t want = l < xlen ? l : xlen;
  got = 0;
  err = 0;
  if (!Plat::sys->ReadBlock(f->h, x, want, got)) {
    err = Plat::sys->LastError();
    if (err == 0) err = 1;  // a failure is never mistaken for the end
    return false;
  }
  // A count above what was asked for cannot be trusted, and stops the program.
  if (got > want) {
    SO::TLine b;
    SO::WrStr(b, "RdBin: ReadFile read ");
    SO::WrLngCard(b, got, 1);
    SO::WrStr(b, " instead of ");
    SO::WrLngCard(b, want, 1);
    Fatal(b.text);
  }
  return true;
}

std::uint32_t RdBin(TFile f, std::uint8_t* x, std::uint32_t xlen, std::uint32_t l) {
  std::uint32_t got = 0;
  std::uint32_t e = 0;
  if (!TryRdBin(f, x, xlen, l, got, e)) FatalNum("RdBin: ReadFile failed, error ", e);
  return got;
}

bool ViewSize(TFile f, std::uint64_t& size) {
  return Plat::sys->ViewSize(f->h, size);
}

bool FileSize(TFile f, std::uint64_t& size) {
  return Plat::sys->FileSize(f->h, size);
}

bool OpenedSize(TFile f, std::uint64_t& size) {
  return Plat::sys->OpenedSize(f->h, size);
}

const std::uint8_t* MapView(TFile f, std::uint64_t off, std::uint32_t len) {
  return Plat::sys->MapView(f->h, off, len);
}

void UnmapView(const std::uint8_t* p, std::uint32_t len) {
  Plat::sys->UnmapView(p, len);
}

bool InView(void (*fn)(void*), void* ctx) {
  return Plat::sys->InView(fn, ctx);
}

bool TrySeek(TFile f, std::uint64_t off, std::uint32_t& err) {
  err = 0;
  if (Plat::sys->SeekTo(f->h, off)) return true;
  err = Plat::sys->LastError();
  // A failure without an error number still gets err 1, so err alone tells failure.
  if (err == 0) err = 1;
  return false;
}

void Seek(TFile f, std::uint64_t off) {
  std::uint32_t e = 0;
  if (!TrySeek(f, off, e)) FatalNum("Seek: SetFilePointerEx failed, error ", e);
}

std::uint32_t GetFileDate(TFile f) {
  std::uint64_t ft = 0;
  // Either step failing stops the program; TryGetFileDate gives 0 instead.
  if (!Plat::sys->LastWriteTime(f->h, ft)) FatalErr("GetFileDate: GetFileTime failed, error ");
  std::uint16_t d = 0;
  std::uint16_t t = 0;
  if (!Plat::sys->DosDateTime(ft, d, t)) {
    FatalErr("GetFileDate: FileTimeToDosDateTime failed, error ");
  }
  return static_cast<std::uint32_t>(d) << 16 | t;
}

bool PackedDate(Plat::THandle h, std::uint32_t& date) {
  std::uint64_t ft = 0;
  std::uint16_t d = 0;
  std::uint16_t t = 0;
  // date stays untouched when either step fails.
  if (!Plat::sys->LastWriteTime(h, ft) || !Plat::sys->DosDateTime(ft, d, t)) return false;
  date = static_cast<std::uint32_t>(d) << 16 | t;
  return true;
}

std::uint32_t TryGetFileDate(TFile f) {
  std::uint32_t date = 0;
  // 0 on failure, so a packed date of 0 cannot be told from a failure.
  return PackedDate(f->h, date) ? date : 0;
}

void Close(TFile& f) {
  if (!Plat::sys->CloseFile(f->h)) FatalErr("Close: CloseHandle failed, error ");
  // Marked invalid before Free, which refuses a live handle; f is null afterwards.
  f->h = Plat::kInvalidHandle;
  Free(f);
}

void GetDirX(char* t, std::uint32_t len) {
  const std::uint32_t r = Plat::sys->CurrentDirectory(len, t);
  // 0 means failure; a result above len is the size needed, and both stop the program.
  if (r == 0) {
    FatalErr("GetDirX: GetCurrentDirectory failed, error ");
  } else if (len < r) {
    FatalNum("GetDirX: Provided buffer too small, required size ", r);
  }
}

std::uint8_t MkLocAtrs(std::uint32_t w) {
  // Only the five attribute bits a DirEntry keeps, all within one byte.
  return static_cast<std::uint8_t>(w & (kReadOnly | kHidden | kSystem | kDirectory | kArchive));
}

namespace {

bool Start(const char* n, std::uint32_t cap, std::uint8_t m, bool sub, bool anyDate, DirEntry& r,
           const char* allocFailed, bool ahead = false) {
  char t[kNameMax];
  const bool fits = Prepare(t, n, cap);
  // Every search starts from a zeroed entry, so no field of an earlier search survives.
  Lib2::Fill(r, 0);
  r.ahead = ahead;
  // The find data stays on the platform's heap until ReadClose frees it.
  r.wsp = static_cast<Plat::TFindData*>(Plat::sys->Alloc(sizeof(Plat::TFindData)));
  if (r.wsp == nullptr) {
    if (!ahead) FatalText(allocFailed);  // ahead of its turn: no stop, nothing found
    return false;
  }
  Lib2::Fill(*r.wsp, 0);
  // A name that does not fit skips FindFirst and reads as missing, kNotFound, without reaching the
  // system.
  r.hnd = fits ? Plat::sys->FindFirst(t, r.wsp) : Plat::kInvalidHandle;
  if (r.hnd == Plat::kInvalidHandle) r.err = fits ? Plat::sys->LastError() : kNotFound;
  r.msk = m;
  r.sub = sub;
  r.anyDate = anyDate;
  // When FindFirst failed, Settle returns false and lost stays 0, since the handle is invalid.
  return Settle(r, r.hnd != Plat::kInvalidHandle);
}

}  // namespace

bool ReadFirstEntry(const char* n, std::uint32_t cap, std::uint8_t m, DirEntry& r, bool anyDate) {
  return Start(n, cap, m, false, anyDate, r, "ReadFirstEntry: HeapAlloc failed");
}

bool ReadAheadFirst(const char* n, std::uint32_t cap, std::uint8_t m, DirEntry& r, bool anyDate) {
  const bool got = Start(n, cap, m, false, anyDate, r, "", true);
  // Cleared after the first entry, so later ReadNextEntry calls stop on a date failure;
  // ReadAheadEntry sets it again for its one read.
  r.ahead = false;
  return got;
}

bool ReadFirstDir(const char* n, std::uint32_t cap, DirEntry& r) {
  // Admits the directory and system attributes and keeps only real directories; their dates are
  // never read.
  return Start(n, cap, kDirectory | kSystem, true, true, r, "ReadFirstDir: HeapAlloc failed");
}

bool ReadNextEntry(DirEntry& r) {
  ClrDirEntry(r);
  // A search that never started or is already closed gives no further entries.
  if (r.wsp == nullptr || r.hnd == Plat::kInvalidHandle) return false;
  return Settle(r, Plat::sys->FindNext(r.hnd, r.wsp));
}

bool ReadAheadEntry(DirEntry& r) {
  r.ahead = true;
  const bool got = ReadNextEntry(r);
  r.ahead = false;
  return got;
}

// Raises, once, the date failure a read ahead put off; nothing when none waits.
void Due(DirEntry& r) {
  if (!r.due) return;
  r.due = false;
  FatalNum(kDateFailed, r.dueErr);
}

void ReadClose(DirEntry& r) {
  if (r.wsp != nullptr) Plat::sys->Free(r.wsp);
  r.wsp = nullptr;
  // A closed entry is all zeros: only a running search is ended.
  if (r.hnd != 0 && r.hnd != Plat::kInvalidHandle) Plat::sys->FindEnd(r.hnd);
  // Zeroed, so a second ReadClose finds hnd 0 and ends nothing.
  Lib2::Fill(r, 0);
}

void InitModule() {
  if (done) return;
  done = true;
  Con::InitModule();
  SO::InitModule();
  Lib2::InitModule();
  Lib3::InitModule();
  Rep::InitModule();
  Types::InitModule();
  // Every slot starts free, i being 0.
  Lib2::Fill(arr, 0);
  lck = false;
}

}  // namespace FIO2
