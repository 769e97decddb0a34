// Inside the Windows backend: the pieces it is built from, one per concern,
// each in a file of its own (as the POSIX backend's).  TWin32
// (Plat-win32.cpp) answers the process calls itself and hands every other
// call to the functions declared here.  Error numbers are GetLastError's;
// names are UTF-8 inside the program and UTF-16 at the system's calls.
#ifndef ZTMSCN_PLAT_WIN32_H
#define ZTMSCN_PLAT_WIN32_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "Plat.h"

namespace Plat {
namespace Win32 {

inline HANDLE Handle(THandle h) {
  return reinterpret_cast<HANDLE>(h);
}
inline THandle Handle(HANDLE h) {
  return reinterpret_cast<THandle>(h);
}

// Names (PlatNames-win32.cpp).
constexpr std::uint32_t kWideMax = 1024;  // UTF-16 units of a converted name
// UTF-8 name -> UTF-16 in w (terminated); false when n is not valid UTF-8
// or too long, with the error set as for a name that does not exist.
bool Wide(const char* n, wchar_t (&w)[kWideMax]);
// The full path of a drive's current directory ("C:" -> "C:\\dir"), or of
// the process's when drive is empty.
std::wstring CurrentOf(const std::wstring& drive);
// A UTF-8 name in its literal "\\?\" form, terminated; false, with the
// error of a name that does not exist, when it has none.
bool LiteralName(const char* n, std::wstring& out);
// UTF-16 -> UTF-8 into buf, cut at cap; the bytes the whole name takes, or
// 0 when w is not valid UTF-16.
std::uint32_t Narrow(const wchar_t* w, char* buf, std::uint32_t cap);
// As Narrow, each unit that does not convert becoming the byte 0xFF.
void NarrowOrMark(const wchar_t* w, char* buf, std::uint32_t cap);

// Open files (PlatFiles-win32.cpp).
std::uint64_t Ticks(const FILETIME& ft);
std::uint32_t FileAttributes(const char* name);
THandle OpenRead(const char* name);
THandle OpenStream(const char* name);
bool ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got);
bool FileSize(THandle h, std::uint64_t& size);
bool ViewSize(THandle h, std::uint64_t& size);
const std::uint8_t* MapView(THandle h, std::uint64_t off, std::uint32_t len);
void UnmapView(const std::uint8_t* p, std::uint32_t len);
// The file's mapping, if a view made one, closed (as the file is).
void DropMapping(THandle h);
bool InView(void (*fn)(void*), void* ctx);
bool SeekTo(THandle h, std::uint64_t off);
THandle StdIn();
bool IsTerminal(THandle h);
bool IsConsole(TStream s);
std::uint32_t Columns(TStream s);
bool LastWriteTime(THandle h, std::uint64_t& ft);
bool DosDateTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time);
bool CloseFile(THandle h);
std::uint32_t CurrentDirectory(std::uint32_t len, char* buf);

// Written files (PlatWrite-win32.cpp).
// All n bytes to h, in parts a DWORD holds; a write that takes nothing
// without an error fails with `none`.
bool WriteAll(HANDLE h, const char* p, std::size_t n, DWORD none);
THandle CreateNew(const char* name, THandle like);
bool WriteBlock(THandle h, const void* buf, std::uint32_t n);
bool Flush(THandle h);
bool RenameNew(const char* from, const char* to);
bool RenameOver(const char* from, const char* to);
bool Remove(const char* name);
bool MakeDir(const char* name);
bool FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino);

// Directory search (PlatFind-win32.cpp).
THandle FindFirst(const char* pattern, TFindData* w);
bool FindNext(THandle h, TFindData* w);
void FindEnd(THandle h);
bool NameMatches(const char* pat, const char* name);

// The console (PlatSigs-win32.cpp).
void ConsoleUtf8();
void RestoreConsole();
bool SetCtrlHandler(TCtrlHandler h);

}  // namespace Win32
}  // namespace Plat

#endif
