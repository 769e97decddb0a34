// The POSIX backend's views of files (TViews in Plat-posix.h): mappings,
// and a guard against the SIGBUS of a mapping whose file shrank.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Plat-posix.h"

namespace Plat {
namespace Posix {

namespace {

// Where a SIGBUS on this thread goes while InView runs: back into InView.
thread_local sigjmp_buf* guard = nullptr;

void OnBus(int sig, siginfo_t*, void*) {
  if (guard != nullptr) siglongjmp(*guard, 1);
  // Not a view's: the default action, when the access is made again.
  signal(sig, SIG_DFL);
}

bool InstallBus() {
  struct sigaction a = {};
  a.sa_sigaction = &OnBus;
  a.sa_flags = SA_SIGINFO;
  sigemptyset(&a.sa_mask);
  return sigaction(SIGBUS, &a, nullptr) == 0;
}

}  // namespace

bool TViews::ViewSize(THandle h, std::uint64_t& size) {
  struct stat st;
  if (fstat(static_cast<int>(h), &st) != 0) {
    SetErrno();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    SetError(ENODEV);
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

const std::uint8_t* TViews::MapView(THandle h, std::uint64_t off, std::uint32_t len) {
  static const bool guarded = InstallBus();
  if (!guarded) return nullptr;  // without the guard a shrinking file would end the run
  void* p = mmap(nullptr, len, PROT_READ, MAP_SHARED, static_cast<int>(h), static_cast<off_t>(off));
  if (p == MAP_FAILED) {
    SetErrno();
    return nullptr;
  }
  return static_cast<const std::uint8_t*>(p);
}

void TViews::UnmapView(const std::uint8_t* p, std::uint32_t len) {
  munmap(const_cast<std::uint8_t*>(p), len);
}

bool TViews::InView(void (*fn)(void*), void* ctx) {
  sigjmp_buf here;
  if (sigsetjmp(here, 1) != 0) {
    guard = nullptr;
    return false;
  }
  guard = &here;
  fn(ctx);
  guard = nullptr;
  return true;
}

bool TViews::SeekTo(THandle h, std::uint64_t off) {
  if (lseek(static_cast<int>(h), static_cast<off_t>(off), SEEK_SET) < 0) {
    SetErrno();
    return false;
  }
  return true;
}

}  // namespace Posix
}  // namespace Plat
