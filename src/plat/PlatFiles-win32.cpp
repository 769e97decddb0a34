// Open files on Windows: attributes, opening (disk files only, except a
// list the user named), reading, sizes, times, the current directory.
// Views of files are PlatView-win32.cpp's.
#include <cstring>
#include <string>
#include <vector>

#include "Plat-win32.h"

namespace Plat {
namespace Win32 {

std::uint64_t Ticks(const FILETIME& ft) {
  return static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

FILETIME FileTime(std::uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

// Opens a name, literally, for reading.
HANDLE OpenLiteral(const char* name) {
  std::wstring w;
  if (!LiteralName(name, w)) return INVALID_HANDLE_VALUE;
  return CreateFileW(w.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::uint32_t FileAttributes(const char* name) {
  std::wstring w;
  if (!LiteralName(name, w)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(w.c_str());
}

// A disk file only: a pipe, a console or a device under a file's name
// is refused (ERROR_BAD_FILE_TYPE), so that nothing can hold the run.
THandle OpenRead(const char* name) {
  const HANDLE h = OpenLiteral(name);
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_DISK) return Handle(h);
  CloseHandle(h);
  SetLastError(ERROR_BAD_FILE_TYPE);
  return kInvalidHandle;
}

// A list the user named: taken as named, so that a device or a pipe
// ("\\\\.\\pipe\\names") may be one.
THandle OpenStream(const char* name) {
  wchar_t w[kWideMax];
  if (!Wide(name, w)) return kInvalidHandle;
  return Handle(CreateFileW(w, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got) {
  DWORD k = 0;
  const BOOL ok = ReadFile(Handle(h), buf, n, &k, nullptr);
  got = k;
  // A pipe whose writer has gone, or whose server disconnected after its
  // last write: the end of its data, not a failure.
  if (!ok && (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_PIPE_NOT_CONNECTED)) {
    got = 0;
    return true;
  }
  return ok != FALSE;
}

bool FileSize(THandle h, std::uint64_t& size) {
  LARGE_INTEGER n;
  if (GetFileType(Handle(h)) != FILE_TYPE_DISK || !GetFileSizeEx(Handle(h), &n)) return false;
  size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

bool SeekTo(THandle h, std::uint64_t off) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(off);
  return SetFilePointerEx(Handle(h), to, nullptr, FILE_BEGIN) != FALSE;
}

THandle StdIn() {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);  // the process has none
    return kInvalidHandle;
  }
  return Handle(h);
}
bool IsTerminal(THandle h) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(h), &mode) != FALSE;  // a console, not NUL or a file
}
bool IsConsole(TStream s) {
  const HANDLE h = GetStdHandle(s == kErr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != FALSE;
}
std::uint32_t Columns(TStream s) {
  CONSOLE_SCREEN_BUFFER_INFO i;
  const HANDLE h = GetStdHandle(s == kErr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (!GetConsoleScreenBufferInfo(h, &i) || i.srWindow.Right < i.srWindow.Left) return 0;
  return static_cast<std::uint32_t>(i.srWindow.Right - i.srWindow.Left + 1);
}

bool LastWriteTime(THandle h, std::uint64_t& ft) {
  FILETIME w;
  if (!GetFileTime(Handle(h), nullptr, nullptr, &w)) return false;
  ft = Ticks(w);
  return true;
}

bool DosDateTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time) {
  const FILETIME t = FileTime(ft);
  WORD d = 0;
  WORD s = 0;
  if (!FileTimeToDosDateTime(&t, &d, &s)) return false;
  date = d;
  time = s;
  return true;
}

bool CloseFile(THandle h) {
  DropMapping(h);
  return CloseHandle(Handle(h)) != FALSE;
}

// As GetCurrentDirectoryA answers: the length without the terminator when
// it fits in len bytes, else the bytes needed with it; 0 on a failure.
std::uint32_t CurrentDirectory(std::uint32_t len, char* buf) {
  const std::wstring w = CurrentOf(L"");
  if (w.empty()) return 0;
  const std::uint32_t need = Narrow(w.c_str(), buf, len);
  if (need == 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return need > len ? need : need - 1;
}

}  // namespace Win32
}  // namespace Plat
