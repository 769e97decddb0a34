// The Win32 backend of the platform layer: the kernel32 calls themselves,
// with the arguments the program was designed around.  Error numbers are
// GetLastError's.
//
// Names inside the program are bytes in UTF-8; this backend converts them
// at the system boundary and uses the wide calls, so that every name the
// system has reaches the program as it is spelt, whatever the ANSI code
// page.  TWin32 answers the process calls itself and hands the others to
// the backend's pieces, one concern a file (Plat-win32.h): names, open
// files, written files, directory search, the console.
#include <string>

#include "Plat-win32.h"

namespace Plat {

namespace {

using Win32::Handle;
using Win32::kWideMax;
using Win32::Narrow;
using Win32::NarrowOrMark;
using Win32::WriteAll;

// The command line in UTF-8, converted once.
char* commandLine = nullptr;

class TWin32 final : public TSys {
 public:
  // Process: streams, exit, arguments, memory.
  bool Write(TStream s, const char* p, std::size_t n) override {
    // WriteFile on the standard handle: the bytes go out as they are, with
    // no text-mode translation that would double a CR.
    const HANDLE h = GetStdHandle(s == kErr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
      SetLastError(ERROR_INVALID_HANDLE);  // the stream was closed
      return false;
    }
    return WriteAll(h, p, n, ERROR_WRITE_FAULT);
  }

  [[noreturn]] void Exit(std::uint8_t code) override {
    Win32::RestoreConsole();
    ExitProcess(code);
  }

  const char* CommandLine() override {
    if (commandLine == nullptr) {
      const wchar_t* w = GetCommandLineW();
      const int need = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
      commandLine = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, need > 0 ? need : 1));
      if (commandLine == nullptr) return "";
      commandLine[0] = 0;
      NarrowOrMark(w, commandLine, need > 0 ? static_cast<std::uint32_t>(need) : 1);
    }
    return commandLine;
  }
  int ArgCount() override { return 0; }
  const char* Arg(int) override { return ""; }

  bool ProgramPath(char* buf, std::uint32_t cap) override {
    wchar_t w[kWideMax];
    const DWORD n = GetModuleFileNameW(nullptr, w, kWideMax);
    if (n == 0 || n >= kWideMax) return false;
    const std::uint32_t k = Narrow(w, buf, cap);
    return k > 0 && k <= cap;
  }

  void* Alloc(std::size_t n) override { return HeapAlloc(GetProcessHeap(), 0, n); }
  void Free(void* p) override { HeapFree(GetProcessHeap(), 0, p); }

  std::uint32_t LastError() override { return GetLastError(); }

  // Open files.
  std::uint32_t FileAttributes(const char* n) override { return Win32::FileAttributes(n); }
  THandle OpenRead(const char* n) override { return Win32::OpenRead(n); }
  THandle OpenStream(const char* n) override { return Win32::OpenStream(n); }
  bool ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got) override {
    return Win32::ReadBlock(h, buf, n, got);
  }
  bool FileSize(THandle h, std::uint64_t& size) override { return Win32::FileSize(h, size); }
  bool ViewSize(THandle h, std::uint64_t& size) override { return Win32::ViewSize(h, size); }
  const std::uint8_t* MapView(THandle h, std::uint64_t off, std::uint32_t len) override {
    return Win32::MapView(h, off, len);
  }
  void UnmapView(const std::uint8_t* p, std::uint32_t len) override { Win32::UnmapView(p, len); }
  bool InView(void (*fn)(void*), void* ctx) override { return Win32::InView(fn, ctx); }
  bool SeekTo(THandle h, std::uint64_t off) override { return Win32::SeekTo(h, off); }
  THandle StdIn() override { return Win32::StdIn(); }
  bool IsTerminal(THandle h) override { return Win32::IsTerminal(h); }
  bool IsConsole(TStream s) override { return Win32::IsConsole(s); }
  std::uint32_t Columns(TStream s) override { return Win32::Columns(s); }
  std::uint32_t Cores() override {
    DWORD_PTR mine = 0;
    DWORD_PTR all = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &all) || mine == 0) return 1;
    std::uint32_t n = 0;
    for (; mine != 0; mine &= mine - 1)
      ++n;
    return n;
  }
  bool LastWriteTime(THandle h, std::uint64_t& ft) override { return Win32::LastWriteTime(h, ft); }
  bool DosDateTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time) override {
    return Win32::DosDateTime(ft, date, time);
  }
  bool CloseFile(THandle h) override { return Win32::CloseFile(h); }
  std::uint32_t CurrentDirectory(std::uint32_t len, char* buf) override {
    return Win32::CurrentDirectory(len, buf);
  }

  // Written files.
  THandle CreateNew(const char* n, THandle like) override { return Win32::CreateNew(n, like); }
  bool WriteBlock(THandle h, const void* buf, std::uint32_t n) override {
    return Win32::WriteBlock(h, buf, n);
  }
  bool Flush(THandle h) override { return Win32::Flush(h); }
  bool RenameNew(const char* from, const char* to) override { return Win32::RenameNew(from, to); }
  bool RenameOver(const char* from, const char* to) override { return Win32::RenameOver(from, to); }
  bool Remove(const char* n) override { return Win32::Remove(n); }
  bool MakeDir(const char* n) override { return Win32::MakeDir(n); }
  bool FileId(const char* n, std::uint64_t& dev, std::uint64_t& ino) override {
    return Win32::FileId(n, dev, ino);
  }

  // Directory search.
  THandle FindFirst(const char* pattern, TFindData* w) override {
    return Win32::FindFirst(pattern, w);
  }
  bool FindNext(THandle h, TFindData* w) override { return Win32::FindNext(h, w); }
  void FindEnd(THandle h) override { Win32::FindEnd(h); }
  bool NameMatches(const char* pat, const char* name) override {
    return Win32::NameMatches(pat, name);
  }

  // Console events: the system runs each on a thread of its own, so there
  // is nothing to poll or count.
  bool SetCtrlHandler(TCtrlHandler h) override { return Win32::SetCtrlHandler(h); }
  void PollCtrl() override {}
  void CtrlClaimed() override {}

  std::uint32_t TickCount() override { return GetTickCount(); }
};

}  // namespace

TSys& Native() {
  static TWin32 win32;
  return win32;
}

// The command line comes from GetCommandLineW; the console learns UTF-8
// before the first line.
void SetArgs(int, char**) {
  Win32::ConsoleUtf8();
}

bool IsMissing(std::uint32_t err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY;
}

bool IsTooLong(std::uint32_t err) {
  return err == ERROR_FILENAME_EXCED_RANGE;
}

bool IsNotPlain(std::uint32_t err) {
  return err == ERROR_BAD_FILE_TYPE;
}

bool IsExists(std::uint32_t err) {
  return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
}

bool IsListEnd(std::uint32_t err) {
  return err == ERROR_NO_MORE_FILES || err == ERROR_FILE_NOT_FOUND;
}

// Windows says 232 (the pipe is being closed) or 109; Wine says 233 (no
// process at the other end).
bool IsPipeGone(std::uint32_t err) {
  return err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA || err == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace Plat
