// Names at the Windows system boundary: UTF-8 inside the program, UTF-16
// for the wide calls, and the literal "\\?\" form in which every name
// reaches the file calls.  No conversion ever maps a name to another: a
// name that is not valid UTF-8 fails as a name that does not exist, and a
// name from the system that is not valid UTF-16 comes with a byte that no
// UTF-8 name holds.
#include <cstring>
#include <string>
#include <vector>

#include "Plat-win32.h"

namespace Plat {
namespace Win32 {

// UTF-8 name -> UTF-16 in w (terminated); false when n is not valid UTF-8
// or too long, with the error set as for a name that does not exist.
bool Wide(const char* n, wchar_t (&w)[kWideMax]) {
  const int k = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, n, -1, w, kWideMax);
  if (k > 0) return true;
  w[0] = 0;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

// --- Names as the file calls take them literally.
//
// Every name reaches CreateFileW, GetFileAttributesW and FindFirstFileW as
// an absolute "\\?\" path, which the system takes as it stands: a name
// ending in "." or " " is that file, not its sibling without them, and
// "aux.ztm" or "nul.ztm" is a file, not a device.  What the system would
// otherwise do to a name is done here instead, and only that: the current
// directory joined in (of the name's own drive for "C:name"), "/" taken as
// "\", empty components and "." dropped, ".." going up (never above the
// root).  A name already in "\\?\" or "\\.\" form is left alone.

bool IsSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool IsDriveAt(const std::wstring& s, std::size_t k) {
  return s.size() >= k + 2 && s[k + 1] == L':' &&
         ((s[k] >= L'A' && s[k] <= L'Z') || (s[k] >= L'a' && s[k] <= L'z'));
}

// The full path of a drive's current directory ("C:" -> "C:\\dir"), or of
// the process's when drive is empty.
std::wstring CurrentOf(const std::wstring& drive) {
  std::vector<wchar_t> b(MAX_PATH);
  for (;;) {
    const DWORD n = drive.empty() ? GetCurrentDirectoryW(static_cast<DWORD>(b.size()), b.data())
                                  : GetFullPathNameW(drive.c_str(), static_cast<DWORD>(b.size()),
                                                     b.data(), nullptr);
    if (n == 0) return std::wstring();
    if (n < b.size()) return std::wstring(b.data(), n);
    b.resize(n + 1);
  }
}

// An absolute path without a "\\?\" prefix (a current directory may have
// one): "C:\..." or "\\server\share\...".
std::wstring Plain(const std::wstring& p) {
  if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + p.substr(8);
  if (p.compare(0, 4, L"\\\\?\\") == 0) return p.substr(4);
  return p;
}

// The literal form of w (UTF-16, absolute or not) into out; false when no
// absolute form can be had.
bool Literal(const std::wstring& w, std::wstring& out) {
  if (w.empty()) return false;
  if (w.size() >= 4 && IsSlash(w[0]) && IsSlash(w[1]) && (w[2] == L'?' || w[2] == L'.') &&
      IsSlash(w[3])) {
    out = w;
    return true;
  }
  std::wstring full;
  if (IsSlash(w[0]) && !(w.size() > 1 && IsSlash(w[1]))) {
    // \\name: the root of the current directory's drive or share.
    std::wstring cwd = Plain(CurrentOf(L""));
    if (IsDriveAt(cwd, 0)) {
      full = cwd.substr(0, 2) + w;
    } else {
      std::size_t k = 2, slashes = 0;
      while (k < cwd.size() && !(IsSlash(cwd[k]) && ++slashes == 2))
        ++k;
      full = cwd.substr(0, k) + w;
    }
  } else if (IsSlash(w[0])) {
    full = w;  // \\server\share\...
  } else if (IsDriveAt(w, 0) && w.size() > 2 && IsSlash(w[2])) {
    full = w;  // C:\...
  } else if (IsDriveAt(w, 0)) {
    full = Plain(CurrentOf(w.substr(0, 2))) + L"\\" + w.substr(2);  // C:name
  } else {
    full = Plain(CurrentOf(L"")) + L"\\" + w;
  }
  // The root that ".." never leaves: "C:\\" or "\\server\share\\".
  std::wstring root;
  std::size_t at = 0;
  std::vector<std::wstring> parts;
  auto split = [&](std::size_t from, std::vector<std::wstring>& into) {
    std::size_t k = from;
    while (k <= full.size()) {
      std::size_t e = k;
      while (e < full.size() && !IsSlash(full[e]))
        ++e;
      into.push_back(full.substr(k, e - k));
      k = e + 1;
    }
  };
  if (IsDriveAt(full, 0)) {
    root = L"\\\\?\\" + full.substr(0, 2) + L"\\";
    at = 2;
  } else if (full.size() > 2 && IsSlash(full[0]) && IsSlash(full[1])) {
    std::vector<std::wstring> unc;
    split(2, unc);
    if (unc.size() < 2 || unc[0].empty() || unc[1].empty()) return false;
    root = L"\\\\?\\UNC\\" + unc[0] + L"\\" + unc[1] + L"\\";
    for (std::size_t k = 2; k < unc.size(); ++k)
      parts.push_back(unc[k]);
    at = full.size() + 1;
  } else {
    return false;
  }
  if (at <= full.size()) split(at, parts);
  const bool dirEnd = IsSlash(full.back());
  std::vector<std::wstring> kept;
  for (const std::wstring& p : parts) {
    if (p.empty() || p == L".") continue;
    if (p == L"..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(p);
  }
  out = root;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += L'\\';
    out += kept[k];
  }
  if (dirEnd && !kept.empty()) out += L'\\';
  return true;
}

// A UTF-8 name in its literal form, terminated; false, with the error of a
// name that does not exist, when it is not valid UTF-8 or has no such form.
bool LiteralName(const char* n, std::wstring& out) {
  const int k = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, n, -1, nullptr, 0);
  if (k > 0) {
    std::wstring w(static_cast<std::size_t>(k), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, n, -1, &w[0], k);
    w.resize(static_cast<std::size_t>(k - 1));
    if (Literal(w, out)) return true;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

// UTF-16 (terminated) -> UTF-8 into buf of cap bytes, cut at the cap like
// every name; the number of bytes the whole name takes, or 0 when w is not
// valid UTF-16.
std::uint32_t Narrow(const wchar_t* w, char* buf, std::uint32_t cap) {
  const int need =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return 0;
  if (static_cast<std::uint32_t>(need) <= cap) {
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, buf, static_cast<int>(cap), nullptr,
                        nullptr);
  } else if (cap > 0) {
    char* all = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(need)));
    if (all == nullptr) return 0;
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, all, need, nullptr, nullptr);
    CopyMemory(buf, all, cap - 1);
    buf[cap - 1] = 0;
    HeapFree(GetProcessHeap(), 0, all);
  }
  return static_cast<std::uint32_t>(need);
}

// A name from the system that is not valid UTF-16: each unit that does not
// convert becomes the byte 0xFF, which no UTF-8 name holds.
void NarrowOrMark(const wchar_t* w, char* buf, std::uint32_t cap) {
  if (Narrow(w, buf, cap) != 0) return;
  std::uint32_t o = 0;
  for (const wchar_t* p = w; *p != 0 && o + 4 < cap; ++p) {
    const std::uint32_t c = static_cast<std::uint16_t>(*p);
    const bool pair = c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
    if (c >= 0xD800 && c <= 0xDFFF && !pair) {
      buf[o++] = static_cast<char>(0xFF);
      continue;
    }
    const wchar_t one[3] = {*p, pair ? p[1] : L'\0', 0};
    if (pair) ++p;
    char u[8];
    const int k = WideCharToMultiByte(CP_UTF8, 0, one, -1, u, sizeof u, nullptr, nullptr);
    for (int j = 0; j + 1 < k; ++j)
      buf[o++] = u[j];
  }
  buf[o] = 0;
}

}  // namespace Win32
}  // namespace Plat
