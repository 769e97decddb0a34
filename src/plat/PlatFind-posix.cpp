// The POSIX backend's directory search (TDirSearch in Plat-posix.h): a
// directory stream filtered by the pattern's last component, each entry
// described by its status with links followed.  A link to a directory, and
// a dangling one, is marked as a reparse point, so that a walk never
// follows one.
//
// Every entry the stream lists is accounted for: one whose status cannot
// be read (a damaged directory block, a link whose target is refused) is
// delivered as a file of its own, so that its open fails with the system's
// reason; only an entry that is gone (ENOENT) is passed over.  A directory
// that can be read but not searched cannot be listed: its entries could
// not be described.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Plat-posix.h"

namespace Plat {
namespace Posix {

namespace {

// The attribute word of an entry whose status cannot be read: hidden by
// its name, a directory when the listing says so, else a plain file.
std::uint32_t Unknown(const char* name, unsigned char type) {
  std::uint32_t a = 0;
  if (name[0] == '.') a |= kAttrHidden;
#ifdef DT_DIR
  if (type == DT_DIR) a |= kAttrDirectory;
#else
  (void)type;
#endif
  return a == 0 ? kAttrNormal : a;
}

constexpr std::uint64_t kDosEpoch = 119600064000000000ull;

struct TSearch {
  DIR* dir;
  // The directory, in which each entry's status is looked up by its name
  // alone: the whole path would be walked again from its first component
  // for every entry.
  int fd;
  std::string pat;     // last component
  // A last component without wildcards names one entry: it is looked up
  // by its name, never by reading the whole directory (a list of names of
  // one large directory would read it once a name).
  bool exact;
  bool given;  // the one entry was looked up
  // Its status (the entry itself, links not followed) as FindFirst looked
  // it up, or why not.
  struct stat ls;
  int lsErr;
};

// The directory of the last name looked up alone, kept open for the next:
// a list names its files one at a time, most of them in few directories.
// It is taken again only while its path still leads to it.
struct TLastDir {
  std::string path;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  TLastDir() = default;
  TLastDir(const TLastDir&) = delete;
  TLastDir& operator=(const TLastDir&) = delete;
  ~TLastDir() {
    if (fd >= 0) close(fd);
  }
};
thread_local TLastDir lastDir;

// The directory `dir` opened, or the last one's descriptor while dir still
// names it; -1 when it cannot be opened.  The descriptor is lastDir's.
int OpenDir(const std::string& dir) {
  struct stat now;
  if (lastDir.fd >= 0 && lastDir.path == dir && stat(dir.c_str(), &now) == 0 &&
      now.st_dev == lastDir.dev && now.st_ino == lastDir.ino) {
    return lastDir.fd;
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &now) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  if (lastDir.fd >= 0) close(lastDir.fd);
  lastDir.path = dir;
  lastDir.fd = fd;
  lastDir.dev = now.st_dev;
  lastDir.ino = now.st_ino;
  return fd;
}

bool Wild(const std::string& pat) {
  return pat.find_first_of("*?") != std::string::npos;
}

// The entry `name` of s's directory (its type as the listing has it) into
// w; false when it is gone.  known: the entry's own status, read already.
bool Describe(const TSearch& s, const char* name, unsigned char type, TFindData* w,
              const struct stat* known = nullptr) {
  struct stat st;
  // A plain file's status is its own: no second look.
  const bool plain = known != nullptr && S_ISREG(known->st_mode);
  if (plain) st = *known;
  bool ok = plain || fstatat(s.fd, name, &st, 0) == 0;
  const int why = ok ? 0 : errno;
  struct stat ls;
  // The entry itself only where it matters: a plain file needs no more.
  const bool link = (!ok || S_ISDIR(st.st_mode)) && fstatat(s.fd, name, &ls, AT_SYMLINK_NOFOLLOW) == 0;
  if (!ok && !link && errno == ENOENT) return false;  // gone meanwhile
  if (!ok && link && S_ISLNK(ls.st_mode) && (why == ENOENT || why == ENOTDIR || why == ELOOP)) {
    // Dangling: its target does not exist.
    w->attributes = (Attributes(name, ls, false) & ~kAttrNormal) | kAttrReparsePoint;
    st = ls;
  } else if (!ok) {
    // Listed but not described: a file whose open tells why.
    std::memset(&st, 0, sizeof st);
    ok = false;
    w->attributes = Unknown(name, type);
  } else {
    w->attributes = Attributes(name, st, true);
    if (S_ISDIR(st.st_mode) && link && S_ISLNK(ls.st_mode)) {
      w->attributes = (w->attributes & ~kAttrNormal) | kAttrReparsePoint;
    }
  }
  // No date is known of an entry not described: the first a packed date
  // holds (1980-01-01), so that nothing stops before its open says why.
  w->lastWrite = ok || link ? FileTime((ok ? st : ls).st_mtim) : kDosEpoch;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  w->sizeHigh = static_cast<std::uint32_t>(size >> 32);
  w->sizeLow = static_cast<std::uint32_t>(size);
  const std::size_t n = strlen(name);
  const std::size_t k = n < sizeof w->name - 1 ? n : sizeof w->name - 1;
  memcpy(w->name, name, k);
  w->name[k] = 0;
  return true;
}

}  // namespace

THandle TDirSearch::FindFirst(const char* pattern, TFindData* w) {
  const char* sep = strrchr(pattern, '/');
  std::string dir = ".";
  auto* s = new TSearch{nullptr, -1, pattern, false, false, {}, 0};
  if (sep != nullptr) {
    dir.assign(pattern, static_cast<std::size_t>(sep - pattern) + 1);  // with its final "/"
    s->pat = sep + 1;
  }
  s->exact = !s->pat.empty() && !Wild(s->pat);
  if (s->exact) {
    // Opened all the same: a directory that cannot be read finds nothing,
    // whichever way its entries are found; and the name is looked up in
    // it, so that one that cannot be searched (mode r--) finds nothing
    // either, as below.
    const int fd = OpenDir(dir);
    if (fd < 0) {
      SetErrno();
      delete s;
      return kInvalidHandle;
    }
    s->lsErr = fstatat(fd, s->pat.c_str(), &s->ls, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    struct stat self;
    if (s->lsErr == EACCES && fstatat(fd, ".", &self, 0) == 0) {
      s->lsErr = EPERM;  // the entry refused, not the directory: not described
    }
    if (s->lsErr == EACCES) {
      SetError(EACCES);
      delete s;
      return kInvalidHandle;
    }
    s->fd = fd;
  } else {
    // Opened all the same: a directory that cannot be listed finds nothing,
    // whichever way its entries are found.
    s->dir = opendir(dir.c_str());
    struct stat self;
    if (s->dir != nullptr) s->fd = dirfd(s->dir);
    if (s->dir != nullptr && fstatat(s->fd, ".", &self, 0) != 0) {
      const int e = errno;  // readable, not searchable (mode r--)
      closedir(s->dir);
      s->dir = nullptr;
      errno = e;
    }
    if (s->dir == nullptr) {
      SetErrno();
      delete s;
      return kInvalidHandle;
    }
  }
  const THandle h = reinterpret_cast<THandle>(s);
  if (!FindNext(h, w)) {
    const std::uint32_t e = Error();
    FindEnd(h);
    SetError(static_cast<int>(e));
    return kInvalidHandle;
  }
  return h;
}

bool TDirSearch::FindNext(THandle h, TFindData* w) {
  auto* s = reinterpret_cast<TSearch*>(h);
  if (s->exact) {
    // The name, if it is there, as readdir would list it.
    if (s->given) {
      SetError(ENOENT);
      return false;
    }
    s->given = true;
    unsigned char type = 0;  // unknown
    if (s->lsErr == 0) {
#ifdef DT_DIR
      if (S_ISDIR(s->ls.st_mode)) type = DT_DIR;
#endif
    } else if (s->lsErr == ENOENT || s->lsErr == ENAMETOOLONG) {
      SetError(ENOENT);  // no entry of that name
      return false;
    }  // else not described, there or not: a file whose open tells why
    if (Describe(*s, s->pat.c_str(), type, w, s->lsErr == 0 ? &s->ls : nullptr)) return true;
    SetError(ENOENT);
    return false;
  }
  for (;;) {
    errno = 0;
    const struct dirent* e = readdir(s->dir);
    if (e == nullptr) {
      SetError(errno != 0 ? errno : ENOENT);
      return false;
    }
    if (!Match(s->pat.c_str(), e->d_name)) continue;
    if (Describe(*s, e->d_name, e->d_type, w)) return true;
  }
}

void TDirSearch::FindEnd(THandle h) {
  if (h == kInvalidHandle || h == 0) return;
  auto* s = reinterpret_cast<TSearch*>(h);
  if (s->dir != nullptr) closedir(s->dir);  // and its descriptor, s->fd; an exact name's is lastDir's
  delete s;
}

}  // namespace Posix
}  // namespace Plat
