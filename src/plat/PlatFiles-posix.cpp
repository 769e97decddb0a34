// The POSIX backend's names and open files (TFiles in Plat-posix.h).
//
// Error numbers are errno values.  Attributes follow symbolic links: a
// directory is one after following them, a name beginning with "." is
// hidden, anything neither a regular file nor a directory (FIFO, socket,
// device, dangling link) is a system entry, and a file whose owner may not
// write it is read-only.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "Plat-posix.h"

namespace Plat {
namespace Posix {

namespace {

constexpr std::uint64_t kUnixEpoch = 11644473600ull;  // seconds 1601 .. 1970

thread_local std::uint32_t lastErr = 0;

// The last-write time and size of the file this thread opened last, from
// the status its open read anyway: the reader asks for the time next, the
// size tells the end of a small file without a read that gets nothing, and
// a small file's check is a handful of calls, each of which counts.
struct TOpened {
  int fd = -1;
  std::uint64_t ft = 0;
  std::uint64_t size = 0;
};
thread_local TOpened opened;

const char* BaseName(const char* path) {
  const char* b = strrchr(path, '/');
  return b == nullptr ? path : b + 1;
}

}  // namespace

void SetError(int e) {
  lastErr = static_cast<std::uint32_t>(e);
}
void SetErrno() {
  SetError(errno);
}
std::uint32_t Error() {
  return lastErr;
}

std::uint64_t FileTime(const struct timespec& t) {
  if (t.tv_sec < -static_cast<std::int64_t>(kUnixEpoch)) return 0;
  return (static_cast<std::uint64_t>(t.tv_sec + static_cast<std::int64_t>(kUnixEpoch))) *
             10000000ull +
         static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

std::uint32_t Attributes(const char* base, const struct stat& st, bool ok) {
  std::uint32_t a = 0;
  if (!ok || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) a |= kAttrSystem;
  if (ok && S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (base[0] == '.') a |= kAttrHidden;
  if (ok && (st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  return a == 0 ? kAttrNormal : a;
}

std::uint32_t TFiles::FileAttributes(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0) {
    SetErrno();
    return kInvalidAttributes;
  }
  return Attributes(BaseName(name), st, true);
}

THandle TFiles::OpenRead(const char* name) {
  // Non-blocking, so that a FIFO cannot hold us; only regular files pass,
  // and the flag stays (a call a file less): their reads do not heed it,
  // and ReadBlock waits where one would have blocked all the same.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EWOULDBLOCK) {
    // A regular file under a lease (a file server's oplock): wait for the
    // lease to be broken, as the open does on Windows.  A FIFO never gets
    // here: its read-only open does not fail this way.
    const int e = errno;
    struct stat st;
    if (stat(name, &st) == 0 && S_ISREG(st.st_mode)) {
      do {
        fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
    } else {
      errno = e;
    }
  }
  if (fd < 0) {
    SetErrno();
    return kInvalidHandle;
  }
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = ENXIO;
  }
  if (err != 0) {
    close(fd);
    SetError(err);
    return kInvalidHandle;
  }
  opened.fd = fd;
  opened.ft = FileTime(st.st_mtim);
  opened.size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

THandle TFiles::OpenStream(const char* name) {
  int fd;
  do {
    fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);  // a FIFO waits for its writer
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetErrno();
    return kInvalidHandle;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    SetError(EISDIR);
    return kInvalidHandle;
  }
  return fd;
}

bool TFiles::ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  ssize_t k;
  for (;;) {
    k = read(static_cast<int>(h), buf, n);
    if (k >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    // Standard input left non-blocking by whoever made it: wait for data.
    struct pollfd p = {static_cast<int>(h), POLLIN, 0};
    poll(&p, 1, -1);
  }
  if (k < 0) {
    SetErrno();
    return false;
  }
  got = static_cast<std::uint32_t>(k);
  return true;
}

bool TFiles::LastWriteTime(THandle h, std::uint64_t& ft) {
  if (static_cast<int>(h) == opened.fd) {
    ft = opened.ft;
    return true;
  }
  struct stat st;
  if (fstat(static_cast<int>(h), &st) != 0) {
    SetErrno();
    return false;
  }
  ft = FileTime(st.st_mtim);
  return true;
}

namespace {
bool Described(const struct stat& st, std::uint64_t& size, std::int64_t& ns) {
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    SetErrno();
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}
}  // namespace

bool TFiles::OpenedSize(THandle h, std::uint64_t& size) {
  if (static_cast<int>(h) != opened.fd) return false;
  size = opened.size;
  return true;
}

bool TFiles::SizeAndTime(THandle h, std::uint64_t& size, std::int64_t& ns) {
  struct stat st;
  if (fstat(static_cast<int>(h), &st) != 0) {
    SetErrno();
    return false;
  }
  return Described(st, size, ns);
}

bool TFiles::NameSizeAndTime(const char* name, std::uint64_t& size, std::int64_t& ns) {
  struct stat st;
  if (stat(name, &st) != 0) {
    SetErrno();
    return false;
  }
  return Described(st, size, ns);
}

bool TFiles::CloseFile(THandle h) {
  if (static_cast<int>(h) == opened.fd) opened.fd = -1;
  // On Linux the descriptor is gone even when close reports EINTR.
  if (close(static_cast<int>(h)) != 0 && errno != EINTR) {
    SetErrno();
    return false;
  }
  return true;
}

std::uint32_t TFiles::CurrentDirectory(std::uint32_t len, char* buf) {
  std::vector<char> d(4096);
  while (getcwd(d.data(), d.size()) == nullptr) {
    if (errno != ERANGE) {
      SetErrno();
      return 0;
    }
    d.resize(d.size() * 2);
  }
  const std::size_t n = strlen(d.data());
  if (n + 1 > len) return static_cast<std::uint32_t>(n + 1);
  memcpy(buf, d.data(), n + 1);
  return static_cast<std::uint32_t>(n);
}

}  // namespace Posix
}  // namespace Plat
