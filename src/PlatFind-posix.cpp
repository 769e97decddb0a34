// The POSIX backend's directory search (TDirSearch in Plat-posix.h): a
// directory stream filtered by the pattern's last component, each entry
// described by its status with links followed.  A link to a directory, and
// a dangling one, is marked as a reparse point, so that a walk never
// follows one.
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "Plat-posix.h"

namespace Plat {
namespace Posix {

namespace {

struct TSearch {
  DIR* dir;
  std::string prefix;  // directory part with its final "/", or empty
  std::string pat;     // last component
};

}  // namespace

THandle TDirSearch::FindFirst(const char* pattern, TFindData* w) {
  const char* sep = strrchr(pattern, '/');
  std::string dir = ".";
  auto* s = new TSearch{nullptr, "", pattern};
  if (sep != nullptr) {
    s->prefix.assign(pattern, static_cast<std::size_t>(sep - pattern) + 1);
    s->pat = sep + 1;
    dir = s->prefix;
  }
  s->dir = opendir(dir.c_str());
  if (s->dir == nullptr) {
    SetErrno();
    delete s;
    return kInvalidHandle;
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
  for (;;) {
    errno = 0;
    const struct dirent* e = readdir(s->dir);
    if (e == nullptr) {
      SetError(errno != 0 ? errno : ENOENT);
      return false;
    }
    if (!Match(s->pat.c_str(), e->d_name)) continue;
    const std::string path = s->prefix + e->d_name;
    struct stat st;
    bool ok = stat(path.c_str(), &st) == 0;
    if (!ok && lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
    w->attributes = Attributes(e->d_name, st, ok);
    struct stat ls;
    if (!ok || (S_ISDIR(st.st_mode) && lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode))) {
      w->attributes = (w->attributes & ~kAttrNormal) | kAttrReparsePoint;
    }
    w->lastWrite = FileTime(st.st_mtim);
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    w->sizeHigh = static_cast<std::uint32_t>(size >> 32);
    w->sizeLow = static_cast<std::uint32_t>(size);
    const std::size_t n = strlen(e->d_name);
    const std::size_t k = n < sizeof w->name - 1 ? n : sizeof w->name - 1;
    memcpy(w->name, e->d_name, k);
    w->name[k] = 0;
    return true;
  }
}

void TDirSearch::FindEnd(THandle h) {
  if (h == kInvalidHandle || h == 0) return;
  auto* s = reinterpret_cast<TSearch*>(h);
  closedir(s->dir);
  delete s;
}

}  // namespace Posix
}  // namespace Plat
