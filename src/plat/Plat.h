// Plat: the one door to the operating system.
//
// Every module above this layer reaches the system only through `Plat::sys`.
// The calls keep the shape of the Windows calls the program was designed
// around (attribute words, FILETIME stamps, handles that may be invalid,
// a "last error" number); the POSIX backend produces the same answers from
// its own calls.  Tests point `sys` at a backend of their own: one held
// wholly in memory, or one that makes any call of another fail.
#ifndef ZTMSCN_PLAT_H
#define ZTMSCN_PLAT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace Plat {

// An open file or a running directory search.
using THandle = std::intptr_t;
constexpr THandle kInvalidHandle = -1;

// Attribute bits as the Windows file API reports them.
constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::uint32_t kAttrNormal = 0x80;
constexpr std::uint32_t kAttrReparsePoint = 0x400;  // a link: the entry stands for another

// Console control types handed to a control handler.
constexpr std::uint32_t kCtrlC = 0;
constexpr std::uint32_t kCtrlBreak = 1;
constexpr std::uint32_t kCtrlClose = 2;
constexpr std::uint32_t kCtrlLogoff = 5;
constexpr std::uint32_t kCtrlShutdown = 6;

// Output streams.
enum TStream { kOut = 1, kErr = 2 };

#ifdef _WIN32
constexpr char kPathSep = '\\';
constexpr bool kSlashOption = true;  // "/x" is an option there
constexpr bool kSlashSep = true;     // and "/" separates as "\" does
constexpr bool kDrives = true;       // "C:name" is name in drive C's current directory
#else
constexpr char kPathSep = '/';
constexpr bool kSlashOption = false;  // "/x" is an absolute path here
constexpr bool kSlashSep = false;
constexpr bool kDrives = false;
#endif

// Whether c ends a directory in a path of this platform.
inline bool IsSep(char c) {
  return c == kPathSep || (kSlashSep && c == '/');
}

// Whether s (n characters) begins with a drive, "C:", whose colon ends the
// directory part of a path as a separator does.
inline bool IsDrive(const char* s, std::uint32_t n) {
  return kDrives && n >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// One directory entry as a search delivers it.
struct TFindData {
  std::uint32_t attributes;
  std::uint64_t lastWrite;  // 100 ns units since 1601-01-01 UTC
  std::uint32_t sizeHigh;
  std::uint32_t sizeLow;
  char name[260];
};

// Where views of a file may begin: a multiple of every page size and of
// Windows' allocation granularity.
constexpr std::uint32_t kViewAlign = 65536;

// How much of a file one view shows.  Each view costs Windows a mapping in
// the process's address space, and Wine some four calls to its server for
// the view and its end: four times fewer views there cut a 256 MiB file's
// walk under Wine by a fifth to two fifths; POSIX keeps its working set
// small instead.
#ifdef _WIN32
constexpr std::uint32_t kViewBytes = 16u << 20;
#else
constexpr std::uint32_t kViewBytes = 4u << 20;
#endif

// Returns nonzero when it handled the event; otherwise the event is passed on.
using TCtrlHandler = std::uint32_t (*)(std::uint32_t ct);

class TSys {
 public:
  virtual ~TSys() = default;

  // Process.
  // All n bytes, or false with LastError() telling why (a closed stream
  // included).
  virtual bool Write(TStream s, const char* p, std::size_t n) = 0;
  [[noreturn]] virtual void Exit(std::uint8_t code) = 0;
  // Whole command line when the system hands over one text, else nullptr.
  virtual const char* CommandLine() = 0;
  // Arguments already split by the system (argument 0 is the program).
  virtual int ArgCount() = 0;
  virtual const char* Arg(int i) = 0;
  // Full path of the program file; false when it cannot be had or fit.
  virtual bool ProgramPath(char* buf, std::uint32_t cap) = 0;
  virtual void* Alloc(std::size_t n) = 0;
  virtual void Free(void* p) = 0;

  // Files.
  virtual std::uint32_t LastError() = 0;
  virtual std::uint32_t FileAttributes(const char* name) = 0;
  // A plain file (on Windows a disk file), never a device or a FIFO.
  virtual THandle OpenRead(const char* name) = 0;
  // Anything that can be read to its end except a directory (a FIFO, a
  // pipe, a device): a list the user named.  May wait for a FIFO's writer.
  virtual THandle OpenStream(const char* name) = 0;
  virtual bool ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got) = 0;
  virtual bool LastWriteTime(THandle h, std::uint64_t& ft) = 0;
  virtual bool DosDateTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time) = 0;
  virtual bool CloseFile(THandle h) = 0;
  // Standard input, for reading as a file (binary, to its end: on Windows a
  // pipe whose writer has gone ends it), and whether it is a terminal.
  virtual THandle StdIn() = 0;
  virtual bool IsTerminal(THandle h) = 0;
  // Whether standard output or error is a terminal (a console).
  virtual bool IsConsole(TStream s) = 0;
  // The width of the terminal (console window) standard output or error
  // is, in characters; 0 when it is none or cannot say.
  virtual std::uint32_t Columns(TStream) { return 0; }
  // The processors this process may run on (at least 1).
  virtual std::uint32_t Cores() = 0;
  // The calling thread (a worker, before its first file) keeps the files it
  // opens to itself, where the system can give a thread a descriptor table
  // of its own: while no thread shares one, the system takes its cheaper
  // single-owner path for every read, status and close.  Elsewhere nothing.
  virtual void OwnFiles() {}
  virtual std::uint32_t CurrentDirectory(std::uint32_t len, char* buf) = 0;

  // Views of an open plain file's bytes, read-only, for the scan of a big
  // file: its bytes need not be copied.  A handle without them (a pipe, a
  // device) says so at ViewSize.
  // The file's size now; false when h has no views (no plain file).
  virtual bool ViewSize(THandle h, std::uint64_t& size) = 0;
  // len bytes from off, a multiple of kViewAlign; nullptr when not.
  virtual const std::uint8_t* MapView(THandle h, std::uint64_t off, std::uint32_t len) = 0;
  virtual void UnmapView(const std::uint8_t* p, std::uint32_t len) = 0;
  // Runs fn(ctx), which reads views; false when a view failed under it (the
  // file shrank: bytes past its new end cannot be had), fn cut short then.
  virtual bool InView(void (*fn)(void*), void* ctx) = 0;
  // The next ReadBlock of h reads from off.
  virtual bool SeekTo(THandle h, std::uint64_t off) = 0;
  // The size now of an open plain file (a disk file on Windows); false for
  // anything else (a pipe, a device).
  virtual bool FileSize(THandle h, std::uint64_t& size) = 0;
  // The size an open plain file had when this thread opened it, where the
  // backend kept it from the open (no call to the system); false where it
  // did not.  A read that stops short right there met the end.
  virtual bool OpenedSize(THandle h, std::uint64_t& size) {
    (void)h;
    (void)size;
    return false;
  }
  // An open plain file's size and last-write time in nanoseconds since
  // 1970-01-01 UTC (as fine as the system keeps them); by default from
  // FileSize and LastWriteTime.
  virtual bool SizeAndTime(THandle h, std::uint64_t& size, std::int64_t& ns);
  // The same of a plain file by its name, without reading it; by default
  // the file is opened for them.
  virtual bool NameSizeAndTime(const char* name, std::uint64_t& size, std::int64_t& ns);

  // Writing new files (repaired copies); never an existing one.
  // Creates name for writing; fails (an "exists" error) when it is there.
  // It is readable by no more than the open file `like` (POSIX: like's
  // permission bits, then the umask; Windows: the rights the directory
  // hands down, as for any new file).
  virtual THandle CreateNew(const char* name, THandle like) = 0;
  // All n bytes, or false (a full disk included).
  virtual bool WriteBlock(THandle h, const void* buf, std::uint32_t n) = 0;
  // Forces what was written onto the disk.
  virtual bool Flush(THandle h) = 0;
  // Gives the file `from` the name `to`, in the same directory, never
  // replacing a file that has it (then an "exists" error).
  virtual bool RenameNew(const char* from, const char* to) = 0;
  // Gives the file `from` the name `to`, in the same directory, in one
  // step, in place of a file that has it (a report written anew).
  virtual bool RenameOver(const char* from, const char* to) = 0;
  virtual bool Remove(const char* name) = 0;
  // Makes one directory; an "exists" error when something has the name.
  virtual bool MakeDir(const char* name) = 0;
  // What tells files apart whatever the name used (device and file
  // number); false when the name cannot be described.
  virtual bool FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino) = 0;

  // Directory search: wildcards in the last component of the pattern.
  virtual THandle FindFirst(const char* pattern, TFindData* w) = 0;
  virtual bool FindNext(THandle h, TFindData* w) = 0;
  virtual void FindEnd(THandle h) = 0;
  // Whether a file's name matches a pattern as this system's search
  // matches them (Windows: without case); by default Match.
  virtual bool NameMatches(const char* pat, const char* name);

  // Console and clock.
  // Each event runs the handler on a thread of its own (Windows: the
  // system's; POSIX: one the backend starts for it), so that a second
  // event is handled while the first one still waits for the console.
  virtual bool SetCtrlHandler(TCtrlHandler h) = 0;
  // Before the process ends: hands a console event that the system has
  // raised but not yet handed over to the handler, on this thread, and waits
  // while another thread is handing one over.  Where the system cannot tell
  // (Windows runs each event on a thread of its own), it does nothing.
  virtual void PollCtrl() = 0;
  // Told by the handler once an event has claimed its part (or declined):
  // from then on a final exit no longer needs to wait for it.  Where the
  // system cannot tell (Windows), it does nothing.
  virtual void CtrlClaimed() = 0;
  // Between files: where events have no thread of their own (the system
  // would give none), hands one raised meanwhile to the handler on this
  // thread; elsewhere it does nothing.
  virtual void CheckCtrl() {}
  virtual std::uint32_t TickCount() = 0;
};

// A backend that hands every call to another: the base of a backend that
// changes a few calls of another (the tests' fault wrapper) and overrides
// only those.
class TSysWrapper : public TSys {
 public:
  explicit TSysWrapper(TSys& t) : target(t) {}
  TSys& target;

  bool Write(TStream s, const char* p, std::size_t n) override { return target.Write(s, p, n); }
  [[noreturn]] void Exit(std::uint8_t code) override {
    target.Exit(code);
    std::_Exit(code);  // a target's Exit never returns; this keeps the promise
  }
  const char* CommandLine() override { return target.CommandLine(); }
  int ArgCount() override { return target.ArgCount(); }
  const char* Arg(int i) override { return target.Arg(i); }
  bool ProgramPath(char* buf, std::uint32_t cap) override { return target.ProgramPath(buf, cap); }
  void* Alloc(std::size_t n) override { return target.Alloc(n); }
  void Free(void* p) override { target.Free(p); }
  std::uint32_t LastError() override { return target.LastError(); }
  std::uint32_t FileAttributes(const char* name) override { return target.FileAttributes(name); }
  THandle OpenRead(const char* name) override { return target.OpenRead(name); }
  THandle OpenStream(const char* name) override { return target.OpenStream(name); }
  bool ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got) override {
    return target.ReadBlock(h, buf, n, got);
  }
  bool LastWriteTime(THandle h, std::uint64_t& ft) override { return target.LastWriteTime(h, ft); }
  bool DosDateTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time) override {
    return target.DosDateTime(ft, date, time);
  }
  bool CloseFile(THandle h) override { return target.CloseFile(h); }
  THandle StdIn() override { return target.StdIn(); }
  bool IsTerminal(THandle h) override { return target.IsTerminal(h); }
  bool IsConsole(TStream s) override { return target.IsConsole(s); }
  std::uint32_t Columns(TStream s) override { return target.Columns(s); }
  std::uint32_t Cores() override { return target.Cores(); }
  void OwnFiles() override { target.OwnFiles(); }
  bool OpenedSize(THandle h, std::uint64_t& size) override { return target.OpenedSize(h, size); }
  std::uint32_t CurrentDirectory(std::uint32_t len, char* buf) override {
    return target.CurrentDirectory(len, buf);
  }
  bool ViewSize(THandle h, std::uint64_t& size) override { return target.ViewSize(h, size); }
  const std::uint8_t* MapView(THandle h, std::uint64_t off, std::uint32_t len) override {
    return target.MapView(h, off, len);
  }
  void UnmapView(const std::uint8_t* p, std::uint32_t len) override { target.UnmapView(p, len); }
  bool InView(void (*fn)(void*), void* ctx) override { return target.InView(fn, ctx); }
  bool SeekTo(THandle h, std::uint64_t off) override { return target.SeekTo(h, off); }
  bool FileSize(THandle h, std::uint64_t& size) override { return target.FileSize(h, size); }
  bool SizeAndTime(THandle h, std::uint64_t& size, std::int64_t& ns) override {
    return target.SizeAndTime(h, size, ns);
  }
  bool NameSizeAndTime(const char* name, std::uint64_t& size, std::int64_t& ns) override {
    return target.NameSizeAndTime(name, size, ns);
  }
  THandle CreateNew(const char* name, THandle like) override {
    return target.CreateNew(name, like);
  }
  bool WriteBlock(THandle h, const void* buf, std::uint32_t n) override {
    return target.WriteBlock(h, buf, n);
  }
  bool Flush(THandle h) override { return target.Flush(h); }
  bool RenameNew(const char* from, const char* to) override { return target.RenameNew(from, to); }
  bool RenameOver(const char* from, const char* to) override {
    return target.RenameOver(from, to);
  }
  bool Remove(const char* name) override { return target.Remove(name); }
  bool MakeDir(const char* name) override { return target.MakeDir(name); }
  bool FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino) override {
    return target.FileId(name, dev, ino);
  }
  THandle FindFirst(const char* pattern, TFindData* w) override {
    return target.FindFirst(pattern, w);
  }
  bool FindNext(THandle h, TFindData* w) override { return target.FindNext(h, w); }
  void FindEnd(THandle h) override { target.FindEnd(h); }
  bool NameMatches(const char* pat, const char* name) override {
    return target.NameMatches(pat, name);
  }
  bool SetCtrlHandler(TCtrlHandler h) override { return target.SetCtrlHandler(h); }
  void PollCtrl() override { target.PollCtrl(); }
  void CtrlClaimed() override { target.CtrlClaimed(); }
  void CheckCtrl() override { target.CheckCtrl(); }
  std::uint32_t TickCount() override { return target.TickCount(); }
};

// The backend of this platform.
TSys& Native();

// The backend in use; Native() unless a test put a fake in its place.
extern TSys* sys;

// Ends the process with the code, without flushing or cleaning up.
[[noreturn]] void Exit(std::uint8_t code);

// Records the arguments as main() received them.
void SetArgs(int argc, char** argv);

// Whether the system's error number says that a name does not exist (as
// opposed to existing but being refused).
bool IsMissing(std::uint32_t err);
// Whether a directory search that answered false has listed every entry
// (rather than failing part way).
bool IsListEnd(std::uint32_t err);
// Whether it says that a path is longer than the system takes.
bool IsTooLong(std::uint32_t err);
// Whether it says that an open found something other than a plain file
// (a device, a FIFO, a socket, a pipe or console under a file's name).
bool IsNotPlain(std::uint32_t err);
// Whether it says that a name is taken already.
bool IsExists(std::uint32_t err);
// Whether it says that the reader of a pipe has gone.
bool IsPipeGone(std::uint32_t err);

// A FILETIME stamp as nanoseconds since 1970-01-01 UTC.
std::int64_t UnixNs(std::uint64_t ft);

// Our own conversion of a FILETIME stamp (UTC) to MS-DOS date and time
// words; false outside 1980-01-01 .. 2107-12-31 23:59:58.
bool PackDosTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time);

// Whether `name` matches `pat`: "*" any run of characters, "?" exactly one,
// everything else literally and case-sensitively.  A character is a
// well-formed UTF-8 sequence, or any other byte alone.
bool Match(const char* pat, const char* name);
// Bytes of the well-formed UTF-8 sequence at s (n bytes there), or 0.
std::uint32_t Utf8Len(const unsigned char* s, std::uint32_t n);

}  // namespace Plat

#endif
