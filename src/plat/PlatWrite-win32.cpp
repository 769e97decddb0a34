// Written files on Windows (repaired copies, standard output's bytes): a
// copy is opened with FILE_SHARE_DELETE so that a stop on another thread
// can delete it while it is being written, and renamed without ever
// replacing a file.
#include <cstring>
#include <string>
#include <vector>

#include "Plat-win32.h"

namespace Plat {
namespace Win32 {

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

// FILE_SHARE_DELETE so that a stop on another thread can delete it while
// it is being written.
THandle CreateNew(const char* name, THandle) {
  std::wstring w;
  if (!LiteralName(name, w)) return kInvalidHandle;
  return Handle(CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}
bool WriteBlock(THandle h, const void* buf, std::uint32_t n) {
  return WriteAll(Handle(h), static_cast<const char*>(buf), n, ERROR_DISK_FULL);
}
bool Flush(THandle h) { return FlushFileBuffers(Handle(h)) != FALSE; }
// Without MOVEFILE_REPLACE_EXISTING: a name that is taken stays as it is.
bool RenameNew(const char* from, const char* to) {
  std::wstring f;
  std::wstring t;
  if (!LiteralName(from, f) || !LiteralName(to, t)) return false;
  return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}
bool RenameOver(const char* from, const char* to) {
  std::wstring f;
  std::wstring t;
  if (!LiteralName(from, f) || !LiteralName(to, t)) return false;
  return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         FALSE;
}
bool Remove(const char* name) {
  std::wstring w;
  if (!LiteralName(name, w)) return false;
  return DeleteFileW(w.c_str()) != FALSE;
}
bool MakeDir(const char* name) {
  std::wstring w;
  if (!LiteralName(name, w)) return false;
  return CreateDirectoryW(w.c_str(), nullptr) != FALSE;
}
bool FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino) {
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

}  // namespace Win32
}  // namespace Plat
