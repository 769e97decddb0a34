// The Windows backend's views of files: mappings of a disk file, and a
// guard against a page that can no longer be read (EXCEPTION_IN_PAGE_ERROR:
// the file shrank or its medium failed) without structured exceptions,
// which GCC has not: a vectored handler that jumps back into InView when
// the fault lies in a view and InView runs on the faulting thread.
#include <setjmp.h>

#include <map>
#include <mutex>

#include "Plat-win32.h"

namespace Plat {
namespace Win32 {

namespace {

// Where a fault in a view on this thread goes while InView runs.
thread_local jmp_buf* guard = nullptr;

LONG CALLBACK OnFault(EXCEPTION_POINTERS* e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (guard == nullptr || (code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // A read of a mapped file's page: the address is a view's.
  MEMORY_BASIC_INFORMATION m;
  const ULONG_PTR* info = e->ExceptionRecord->ExceptionInformation;
  const void* at = e->ExceptionRecord->NumberParameters >= 2 ? reinterpret_cast<const void*>(info[1])
                                                             : nullptr;
  if (at == nullptr || VirtualQuery(at, &m, sizeof m) == 0 || m.Type != MEM_MAPPED) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  jmp_buf* g = guard;
  guard = nullptr;
  longjmp(*g, 1);
}

bool InstallGuard() {
  return AddVectoredExceptionHandler(1, &OnFault) != nullptr;
}

// One mapping a file, made at its first view and closed with the file
// (each costs a call to the system, and under Wine one to its server):
// views of it from several threads share it.
std::mutex mx;
std::map<HANDLE, HANDLE> mappings;  // file: its mapping

}  // namespace

bool ViewSize(THandle h, std::uint64_t& size) {
  LARGE_INTEGER n;
  if (GetFileType(Handle(h)) != FILE_TYPE_DISK || !GetFileSizeEx(Handle(h), &n)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

const std::uint8_t* MapView(THandle h, std::uint64_t off, std::uint32_t len) {
  static const bool guarded = InstallGuard();
  if (!guarded) return nullptr;  // without the guard a failing page would end the run
  HANDLE m = nullptr;
  {
    std::lock_guard<std::mutex> g(mx);
    auto it = mappings.find(Handle(h));
    if (it == mappings.end()) {
      // The file as it is now: a view past its end fails, and the reading
      // takes over, as when the file has grown since.
      m = CreateFileMappingW(Handle(h), nullptr, PAGE_READONLY, 0, 0, nullptr);
      if (m == nullptr) return nullptr;
      mappings[Handle(h)] = m;
    } else {
      m = it->second;
    }
  }
  void* p = MapViewOfFile(m, FILE_MAP_READ, static_cast<DWORD>(off >> 32),
                          static_cast<DWORD>(off), len);
  return static_cast<const std::uint8_t*>(p);
}

void DropMapping(THandle h) {
  std::lock_guard<std::mutex> g(mx);
  auto it = mappings.find(Handle(h));
  if (it == mappings.end()) return;
  CloseHandle(it->second);  // its views stay valid until unmapped
  mappings.erase(it);
}

void UnmapView(const std::uint8_t* p, std::uint32_t) {
  if (p != nullptr) UnmapViewOfFile(p);
}

bool InView(void (*fn)(void*), void* ctx) {
  jmp_buf here;
  jmp_buf* const outer = guard;
  if (setjmp(here) != 0) {
    guard = outer;
    return false;
  }
  guard = &here;
  fn(ctx);
  guard = outer;
  return true;
}

}  // namespace Win32
}  // namespace Plat
