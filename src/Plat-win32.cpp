// The Win32 backend of the platform layer: the kernel32 calls themselves,
// with the arguments the program was designed around.  Error numbers are
// GetLastError's.
//
// Names inside the program are bytes in UTF-8; this backend converts them
// at the system boundary and uses the wide calls, so that every name the
// system has reaches the program as it is spelt, whatever the ANSI code
// page.  No conversion ever maps a name to another: a name that is not
// valid UTF-8 (a path cut inside a character) fails as a name that does
// not exist, and a name from the system that is not valid UTF-16 (an
// unpaired surrogate) comes with a byte that no UTF-8 name holds, so that
// it too can only fail as a name that does not exist.
//
// Concerns, in order: names (UTF-8 and UTF-16), process and console, files,
// directory search, console events and the clock.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "Plat.h"

namespace Plat {

namespace {

HANDLE Handle(THandle h) {
  return reinterpret_cast<HANDLE>(h);
}
THandle Handle(HANDLE h) {
  return reinterpret_cast<THandle>(h);
}

// --- Names.

constexpr std::uint32_t kWideMax = 1024;  // UTF-16 units of a converted name

// UTF-8 name -> UTF-16 in w (terminated); false when n is not valid UTF-8
// or too long, with the error set as for a name that does not exist.
bool Wide(const char* n, wchar_t (&w)[kWideMax]) {
  const int k = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, n, -1, w, kWideMax);
  if (k > 0) return true;
  w[0] = 0;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

// --- Names as the file calls take them literally.
//
// Every name reaches CreateFileW, GetFileAttributesW and FindFirstFileW as
// an absolute "\\?\" path, which the system takes as it stands: a name
// ending in "." or " " is that file, not its sibling without them, and
// "aux.ztm" or "nul.ztm" is a file, not a device.  What the system would
// otherwise do to a name is done here instead, and only that: the current
// directory joined in (of the name's own drive for "C:name"), "/" taken as
// "\", empty components and "." dropped, ".." going up (never above the
// root).  A name already in "\\?\" or "\\.\" form is left alone.

bool IsSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool IsDriveAt(const std::wstring& s, std::size_t k) {
  return s.size() >= k + 2 && s[k + 1] == L':' &&
         ((s[k] >= L'A' && s[k] <= L'Z') || (s[k] >= L'a' && s[k] <= L'z'));
}

// The full path of a drive's current directory ("C:" -> "C:\\dir"), or of
// the process's when drive is empty.
std::wstring CurrentOf(const std::wstring& drive) {
  std::vector<wchar_t> b(MAX_PATH);
  for (;;) {
    const DWORD n = drive.empty() ? GetCurrentDirectoryW(static_cast<DWORD>(b.size()), b.data())
                                  : GetFullPathNameW(drive.c_str(), static_cast<DWORD>(b.size()),
                                                     b.data(), nullptr);
    if (n == 0) return std::wstring();
    if (n < b.size()) return std::wstring(b.data(), n);
    b.resize(n + 1);
  }
}

// An absolute path without a "\\?\" prefix (a current directory may have
// one): "C:\..." or "\\server\share\...".
std::wstring Plain(const std::wstring& p) {
  if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + p.substr(8);
  if (p.compare(0, 4, L"\\\\?\\") == 0) return p.substr(4);
  return p;
}

// The literal form of w (UTF-16, absolute or not) into out; false when no
// absolute form can be had.
bool Literal(const std::wstring& w, std::wstring& out) {
  if (w.empty()) return false;
  if (w.size() >= 4 && IsSlash(w[0]) && IsSlash(w[1]) && (w[2] == L'?' || w[2] == L'.') &&
      IsSlash(w[3])) {
    out = w;
    return true;
  }
  std::wstring full;
  if (IsSlash(w[0]) && !(w.size() > 1 && IsSlash(w[1]))) {
    // \\name: the root of the current directory's drive or share.
    std::wstring cwd = Plain(CurrentOf(L""));
    if (IsDriveAt(cwd, 0)) {
      full = cwd.substr(0, 2) + w;
    } else {
      std::size_t k = 2, slashes = 0;
      while (k < cwd.size() && !(IsSlash(cwd[k]) && ++slashes == 2))
        ++k;
      full = cwd.substr(0, k) + w;
    }
  } else if (IsSlash(w[0])) {
    full = w;  // \\server\share\...
  } else if (IsDriveAt(w, 0) && w.size() > 2 && IsSlash(w[2])) {
    full = w;  // C:\...
  } else if (IsDriveAt(w, 0)) {
    full = Plain(CurrentOf(w.substr(0, 2))) + L"\\" + w.substr(2);  // C:name
  } else {
    full = Plain(CurrentOf(L"")) + L"\\" + w;
  }
  // The root that ".." never leaves: "C:\\" or "\\server\share\\".
  std::wstring root;
  std::size_t at = 0;
  std::vector<std::wstring> parts;
  auto split = [&](std::size_t from, std::vector<std::wstring>& into) {
    std::size_t k = from;
    while (k <= full.size()) {
      std::size_t e = k;
      while (e < full.size() && !IsSlash(full[e]))
        ++e;
      into.push_back(full.substr(k, e - k));
      k = e + 1;
    }
  };
  if (IsDriveAt(full, 0)) {
    root = L"\\\\?\\" + full.substr(0, 2) + L"\\";
    at = 2;
  } else if (full.size() > 2 && IsSlash(full[0]) && IsSlash(full[1])) {
    std::vector<std::wstring> unc;
    split(2, unc);
    if (unc.size() < 2 || unc[0].empty() || unc[1].empty()) return false;
    root = L"\\\\?\\UNC\\" + unc[0] + L"\\" + unc[1] + L"\\";
    for (std::size_t k = 2; k < unc.size(); ++k)
      parts.push_back(unc[k]);
    at = full.size() + 1;
  } else {
    return false;
  }
  if (at <= full.size()) split(at, parts);
  const bool dirEnd = IsSlash(full.back());
  std::vector<std::wstring> kept;
  for (const std::wstring& p : parts) {
    if (p.empty() || p == L".") continue;
    if (p == L"..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(p);
  }
  out = root;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += L'\\';
    out += kept[k];
  }
  if (dirEnd && !kept.empty()) out += L'\\';
  return true;
}

// A UTF-8 name in its literal form, terminated; false, with the error of a
// name that does not exist, when it is not valid UTF-8 or has no such form.
bool LiteralName(const char* n, std::wstring& out) {
  const int k = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, n, -1, nullptr, 0);
  if (k > 0) {
    std::wstring w(static_cast<std::size_t>(k), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, n, -1, &w[0], k);
    w.resize(static_cast<std::size_t>(k - 1));
    if (Literal(w, out)) return true;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

// UTF-16 (terminated) -> UTF-8 into buf of cap bytes, cut at the cap like
// every name; the number of bytes the whole name takes, or 0 when w is not
// valid UTF-16.
std::uint32_t Narrow(const wchar_t* w, char* buf, std::uint32_t cap) {
  const int need =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return 0;
  if (static_cast<std::uint32_t>(need) <= cap) {
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, buf, static_cast<int>(cap), nullptr,
                        nullptr);
  } else if (cap > 0) {
    char* all = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(need)));
    if (all == nullptr) return 0;
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, all, need, nullptr, nullptr);
    CopyMemory(buf, all, cap - 1);
    buf[cap - 1] = 0;
    HeapFree(GetProcessHeap(), 0, all);
  }
  return static_cast<std::uint32_t>(need);
}

// A name from the system that is not valid UTF-16: each unit that does not
// convert becomes the byte 0xFF, which no UTF-8 name holds.
void NarrowOrMark(const wchar_t* w, char* buf, std::uint32_t cap) {
  if (Narrow(w, buf, cap) != 0) return;
  std::uint32_t o = 0;
  for (const wchar_t* p = w; *p != 0 && o + 4 < cap; ++p) {
    const std::uint32_t c = static_cast<std::uint16_t>(*p);
    const bool pair = c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
    if (c >= 0xD800 && c <= 0xDFFF && !pair) {
      buf[o++] = static_cast<char>(0xFF);
      continue;
    }
    const wchar_t one[3] = {*p, pair ? p[1] : L'\0', 0};
    if (pair) ++p;
    char u[8];
    const int k = WideCharToMultiByte(CP_UTF8, 0, one, -1, u, sizeof u, nullptr, nullptr);
    for (int j = 0; j + 1 < k; ++j)
      buf[o++] = u[j];
  }
  buf[o] = 0;
}

std::uint64_t Ticks(const FILETIME& ft) {
  return static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

FILETIME FileTime(std::uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

void Take(TFindData* w, const WIN32_FIND_DATAW& d) {
  w->attributes = d.dwFileAttributes;
  w->lastWrite = Ticks(d.ftLastWriteTime);
  w->sizeHigh = d.nFileSizeHigh;
  w->sizeLow = d.nFileSizeLow;
  NarrowOrMark(d.cFileName, w->name, sizeof w->name);
}

// One code point of s at i (a surrogate pair is one): its units.
std::size_t PointLen(const std::wstring& s, std::size_t i) {
  return i + 1 < s.size() && s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 &&
                 s[i + 1] <= 0xDFFF
             ? 2
             : 1;
}

// Whether name matches pat as the system's matching would, but with "?"
// one character also beyond U+FFFF (the system's is one UTF-16 unit): "*"
// any run, "?" one code point, everything else one code point compared
// without case, as the system compares names.
bool MatchPoints(const std::wstring& pat, std::size_t p, const std::wstring& name, std::size_t n) {
  while (p < pat.size()) {
    if (pat[p] == L'*') {
      for (std::size_t k = n;; k += PointLen(name, k)) {
        if (MatchPoints(pat, p + 1, name, k)) return true;
        if (k >= name.size()) return false;
      }
    }
    if (n >= name.size()) return false;
    const std::size_t a = PointLen(pat, p);
    const std::size_t b = PointLen(name, n);
    if (pat[p] != L'?' &&
        (a != b || CompareStringOrdinal(pat.c_str() + p, static_cast<int>(a), name.c_str() + n,
                                        static_cast<int>(b), TRUE) != CSTR_EQUAL)) {
      return false;
    }
    p += pat[p] == L'?' ? 1 : a;
    n += b;
  }
  return n == name.size();
}

// A directory search.  Where the pattern's last component holds "?", the
// system is asked with "*" in its place and every entry is held against the
// pattern by MatchPoints (its long or its short name, as the system does).
struct TSearch {
  HANDLE h;
  std::wstring pat;  // the last component, when entries are held against it
};

// The console's output code page before the run, restored at its end.
UINT oldOutputCp = 0;

bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  const HANDLE h = GetStdHandle(stream);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != FALSE;
}

// A console shows the program's UTF-8 lines as such, whichever of the two
// streams is on it (an error text while standard output is redirected).
void ConsoleUtf8() {
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  oldOutputCp = GetConsoleOutputCP();
  if (oldOutputCp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) oldOutputCp = 0;
}

// The command line in UTF-8, converted once.
char* commandLine = nullptr;

TCtrlHandler ctrlHandler = nullptr;

BOOL WINAPI CtrlThunk(DWORD ct) {
  return ctrlHandler(ct) != 0 ? TRUE : FALSE;
}

// Opens a name, literally, for reading.
HANDLE OpenLiteral(const char* name) {
  std::wstring w;
  if (!LiteralName(name, w)) return INVALID_HANDLE_VALUE;
  return CreateFileW(w.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// All n bytes to h, in parts a DWORD holds; a write that takes nothing
// without an error fails with `none`.
bool WriteAll(HANDLE h, const char* p, std::size_t n, DWORD none) {
  while (n > 0) {
    const DWORD part = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
    DWORD done = 0;
    if (!WriteFile(h, p, part, &done, nullptr)) return false;
    if (done == 0) {
      SetLastError(none);
      return false;
    }
    p += done;
    n -= done;
  }
  return true;
}

class TWin32 final : public TSys {
 public:
  // --- Process: streams, exit, arguments, memory (TPosix's own calls).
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
    if (oldOutputCp != 0) SetConsoleOutputCP(oldOutputCp);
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

  // --- Files: names and open files (TFiles on POSIX).
  std::uint32_t FileAttributes(const char* name) override {
    std::wstring w;
    if (!LiteralName(name, w)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(w.c_str());
  }

  // A disk file only: a pipe, a console or a device under a file's name
  // is refused (ERROR_BAD_FILE_TYPE), so that nothing can hold the run.
  THandle OpenRead(const char* name) override {
    const HANDLE h = OpenLiteral(name);
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_DISK) return Handle(h);
    CloseHandle(h);
    SetLastError(ERROR_BAD_FILE_TYPE);
    return kInvalidHandle;
  }

  // A list the user named: taken as named, so that a device or a pipe
  // ("\\\\.\\pipe\\names") may be one.
  THandle OpenStream(const char* name) override {
    wchar_t w[kWideMax];
    if (!Wide(name, w)) return kInvalidHandle;
    return Handle(CreateFileW(w, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  bool ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got) override {
    DWORD k = 0;
    const BOOL ok = ReadFile(Handle(h), buf, n, &k, nullptr);
    got = k;
    // A pipe whose writer has gone: the end of its data, not a failure.
    if (!ok && GetLastError() == ERROR_BROKEN_PIPE) {
      got = 0;
      return true;
    }
    return ok != FALSE;
  }

  bool FileSize(THandle h, std::uint64_t& size) override {
    LARGE_INTEGER n;
    if (GetFileType(Handle(h)) != FILE_TYPE_DISK || !GetFileSizeEx(Handle(h), &n)) return false;
    size = static_cast<std::uint64_t>(n.QuadPart);
    return true;
  }

  // No views here: the scan reads (a view's failure would need structured
  // exceptions, which portable code has not).
  bool ViewSize(THandle, std::uint64_t&) override {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const std::uint8_t* MapView(THandle, std::uint64_t, std::uint32_t) override {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  void UnmapView(const std::uint8_t*, std::uint32_t) override {}
  bool InView(void (*fn)(void*), void* ctx) override {
    fn(ctx);
    return true;
  }
  bool SeekTo(THandle h, std::uint64_t off) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(off);
    return SetFilePointerEx(Handle(h), to, nullptr, FILE_BEGIN) != FALSE;
  }

  THandle StdIn() override {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
      SetLastError(ERROR_INVALID_HANDLE);  // the process has none
      return kInvalidHandle;
    }
    return Handle(h);
  }
  bool IsTerminal(THandle h) override {
    DWORD mode = 0;
    return GetConsoleMode(Handle(h), &mode) != FALSE;  // a console, not NUL or a file
  }

  bool LastWriteTime(THandle h, std::uint64_t& ft) override {
    FILETIME w;
    if (!GetFileTime(Handle(h), nullptr, nullptr, &w)) return false;
    ft = Ticks(w);
    return true;
  }

  bool DosDateTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time) override {
    const FILETIME t = FileTime(ft);
    WORD d = 0;
    WORD s = 0;
    if (!FileTimeToDosDateTime(&t, &d, &s)) return false;
    date = d;
    time = s;
    return true;
  }

  bool CloseFile(THandle h) override { return CloseHandle(Handle(h)) != FALSE; }

  // --- Written files (TNewFiles on POSIX).  The copy is opened with
  // FILE_SHARE_DELETE so that a stop on another thread can delete it while
  // it is being written.
  THandle CreateNew(const char* name, THandle) override {
    std::wstring w;
    if (!LiteralName(name, w)) return kInvalidHandle;
    return Handle(CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  bool WriteBlock(THandle h, const void* buf, std::uint32_t n) override {
    return WriteAll(Handle(h), static_cast<const char*>(buf), n, ERROR_DISK_FULL);
  }
  bool Flush(THandle h) override { return FlushFileBuffers(Handle(h)) != FALSE; }
  // Without MOVEFILE_REPLACE_EXISTING: a name that is taken stays as it is.
  bool RenameNew(const char* from, const char* to) override {
    std::wstring f;
    std::wstring t;
    if (!LiteralName(from, f) || !LiteralName(to, t)) return false;
    return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  bool Remove(const char* name) override {
    std::wstring w;
    if (!LiteralName(name, w)) return false;
    return DeleteFileW(w.c_str()) != FALSE;
  }
  bool MakeDir(const char* name) override {
    std::wstring w;
    if (!LiteralName(name, w)) return false;
    return CreateDirectoryW(w.c_str(), nullptr) != FALSE;
  }
  bool FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino) override {
    std::wstring w;
    if (!LiteralName(name, w)) return false;
    const HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION i;
    const BOOL ok = GetFileInformationByHandle(h, &i);
    const DWORD e = GetLastError();
    CloseHandle(h);
    if (!ok) {
      SetLastError(e);
      return false;
    }
    dev = i.dwVolumeSerialNumber;
    ino = static_cast<std::uint64_t>(i.nFileIndexHigh) << 32 | i.nFileIndexLow;
    return true;
  }

  // As GetCurrentDirectoryA answers: the length without the terminator when
  // it fits in len bytes, else the bytes needed with it; 0 on a failure.
  std::uint32_t CurrentDirectory(std::uint32_t len, char* buf) override {
    const std::wstring w = CurrentOf(L"");
    if (w.empty()) return 0;
    const std::uint32_t need = Narrow(w.c_str(), buf, len);
    if (need == 0) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    return need > len ? need : need - 1;
  }

  // --- Directory search (TDirSearch on POSIX).
  THandle FindFirst(const char* pattern, TFindData* w) override {
    std::wstring p;
    if (!LiteralName(pattern, p)) return kInvalidHandle;
    auto* s = new TSearch{INVALID_HANDLE_VALUE, L""};
    const std::size_t last = p.find_last_of(L'\\') + 1;
    if (p.find(L'?', last) != std::wstring::npos) {
      s->pat = p.substr(last);
      for (std::size_t k = last; k < p.size(); ++k) {
        if (p[k] == L'?') p[k] = L'*';
      }
    }
    WIN32_FIND_DATAW d;
    s->h = FindFirstFileW(p.c_str(), &d);
    if (s->h == INVALID_HANDLE_VALUE) {
      delete s;
      return kInvalidHandle;
    }
    if (Kept(*s, d) || Next(*s, d)) {
      Take(w, d);
      return reinterpret_cast<THandle>(s);
    }
    DWORD e = GetLastError();
    if (e == ERROR_NO_MORE_FILES) e = ERROR_FILE_NOT_FOUND;  // nothing matched, as the system says it
    FindClose(s->h);
    delete s;
    SetLastError(e);
    return kInvalidHandle;
  }

  bool FindNext(THandle h, TFindData* w) override {
    WIN32_FIND_DATAW d;
    if (!Next(*reinterpret_cast<TSearch*>(h), d)) return false;
    Take(w, d);
    return true;
  }

  void FindEnd(THandle h) override {
    if (h == kInvalidHandle || h == 0) return;
    auto* s = reinterpret_cast<TSearch*>(h);
    FindClose(s->h);
    delete s;
  }

  static bool Kept(const TSearch& s, const WIN32_FIND_DATAW& d) {
    return s.pat.empty() || MatchPoints(s.pat, 0, d.cFileName, 0) ||
           (d.cAlternateFileName[0] != 0 && MatchPoints(s.pat, 0, d.cAlternateFileName, 0));
  }
  // The next entry the search keeps; false at the end (ERROR_NO_MORE_FILES)
  // or on a failure, with the system's error.
  static bool Next(TSearch& s, WIN32_FIND_DATAW& d) {
    do {
      if (!FindNextFileW(s.h, &d)) return false;
    } while (!Kept(s, d));
    return true;
  }

  // --- Console events (TConsoleSignals on POSIX): the system runs each
  // on a thread of its own, so there is nothing to poll or count.
  bool SetCtrlHandler(TCtrlHandler h) override {
    ctrlHandler = h;
    return SetConsoleCtrlHandler(&CtrlThunk, TRUE) != FALSE;
  }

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
  ConsoleUtf8();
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
