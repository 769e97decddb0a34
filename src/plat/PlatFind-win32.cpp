// Directory search on Windows: FindFirstFileW and FindNextFileW, with "?"
// taken as one character also beyond U+FFFF (the system's "?" is one UTF-16
// unit): where the pattern holds "?", the system is asked with "*" in its
// place and every entry is held against the pattern here, by its long or
// its short name, as the system matches them.
#include <cstring>
#include <string>
#include <vector>

#include "Plat-win32.h"

namespace Plat {
namespace Win32 {

namespace {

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

// Whether the search keeps the entry d.
bool Kept(const TSearch& s, const WIN32_FIND_DATAW& d) {
  return s.pat.empty() || MatchPoints(s.pat, 0, d.cFileName, 0) ||
         (d.cAlternateFileName[0] != 0 && MatchPoints(s.pat, 0, d.cAlternateFileName, 0));
}
// The next entry the search keeps; false at the end (ERROR_NO_MORE_FILES)
// or on a failure, with the system's error.
bool Next(TSearch& s, WIN32_FIND_DATAW& d) {
  do {
    if (!FindNextFileW(s.h, &d)) return false;
  } while (!Kept(s, d));
  return true;
}

}  // namespace

THandle FindFirst(const char* pattern, TFindData* w) {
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

bool FindNext(THandle h, TFindData* w) {
  WIN32_FIND_DATAW d;
  if (!Next(*reinterpret_cast<TSearch*>(h), d)) return false;
  Take(w, d);
  return true;
}

void FindEnd(THandle h) {
  if (h == kInvalidHandle || h == 0) return;
  auto* s = reinterpret_cast<TSearch*>(h);
  FindClose(s->h);
  delete s;
}

bool NameMatches(const char* pat, const char* name) {
  // UTF-16 both, to compare as the search does; a name that is no UTF-8
  // (one shown with its bytes marked) is compared byte for byte.
  auto wide = [](const char* a, std::wstring& w) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, a, -1, nullptr, 0);
    if (n <= 0) return false;
    w.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, a, -1, &w[0], n);
    w.resize(static_cast<std::size_t>(n - 1));
    return true;
  };
  std::wstring p;
  std::wstring n;
  if (!wide(pat, p) || !wide(name, n)) return Match(pat, name);
  return MatchPoints(p, 0, n, 0);
}

}  // namespace Win32
}  // namespace Plat
