// The POSIX backend's written files (TNewFiles in Plat-posix.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Plat-posix.h"

namespace Plat {
namespace Posix {

THandle TNewFiles::CreateNew(const char* name, THandle like) {
  // Never more readable than its input: a 0600 recording gets a 0600 copy.
  mode_t mode = 0666;
  struct stat st;
  if (like != kInvalidHandle && fstat(static_cast<int>(like), &st) == 0) mode = st.st_mode & 0666;
  int fd;
  do {
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetErrno();
    return kInvalidHandle;
  }
  return fd;
}

bool TNewFiles::WriteBlock(THandle h, const void* buf, std::uint32_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t k = write(static_cast<int>(h), p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      return false;
    }
    if (k == 0) {  // nothing taken and no error: as good as a full disk
      SetError(ENOSPC);
      return false;
    }
    p += k;
    n -= static_cast<std::uint32_t>(k);
  }
  return true;
}

bool TNewFiles::Flush(THandle h) {
  if (fsync(static_cast<int>(h)) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TNewFiles::RenameNew(const char* from, const char* to) {
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  const int e = errno;
  if (e != EPERM && e != ENOTSUP && e != EOPNOTSUPP) {
    SetError(e);
    return false;
  }
  // No links here (FAT, some network shares): rename, once the name is
  // seen to be free.
  struct stat st;
  if (lstat(to, &st) == 0) {
    SetError(EEXIST);
    return false;
  }
  if (rename(from, to) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TNewFiles::RenameOver(const char* from, const char* to) {
  if (rename(from, to) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TNewFiles::Remove(const char* name) {
  if (unlink(name) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TNewFiles::MakeDir(const char* name) {
  if (mkdir(name, 0777) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TNewFiles::FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino) {
  struct stat st;
  if (stat(name, &st) != 0) {
    SetErrno();
    return false;
  }
  dev = static_cast<std::uint64_t>(st.st_dev);
  ino = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

}  // namespace Posix
}  // namespace Plat
