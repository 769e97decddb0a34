// The names of a list (-l), one a line or NUL-ended, read front to back.
#include "Lst.h"

#include <cstring>

#include "FIO2.h"

namespace Lst {

namespace {

bool done = false;
FIO2::TFile f = nullptr;
std::uint8_t buf[65536];
std::uint32_t n = 0;  // valid bytes in buf
std::uint32_t i = 0;  // bytes of buf taken
bool end = false;     // the list has no more bytes

enum TCode { kUtf8, kUtf16Le, kUtf16Be };
TCode code = kUtf8;
std::uint8_t sep = '\n';  // what ends a name
bool lost = false;        // a unit converted to no character: shown as '?'
// UTF-16: a unit read ahead (after a high surrogate), and the UTF-8 bytes
// of the last character converted that are still to be handed out.
bool ahead = false;
std::uint32_t aheadUnit = 0;
std::uint8_t conv[4];
std::uint32_t convN = 0;
std::uint32_t convI = 0;

// Names Next handed out, and where the last Peek stopped: the start of the
// line of the name `peekIdx` (counted as those), while the buffer holds
// what it held then (fills counts its fills).  Peek is asked for one name
// more each time; from i, each ask would scan the whole read-ahead again.
std::uint64_t names = 0;
std::uint64_t fills = 0;
std::uint64_t peekFill = ~std::uint64_t{0};
std::uint64_t peekIdx = 0;
std::uint32_t peekAt = 0;

bool Fill() {
  if (end) return false;
  ++fills;
  n = FIO2::RdBin(f, buf, sizeof buf, sizeof buf);  // a list is no data file: fatal
  i = 0;
  if (n == 0) end = true;
  return n != 0;
}

// The next byte of the list into c; false at its end.
bool Raw(std::uint8_t& c) {
  if (i == n && !Fill()) return false;
  c = buf[i++];
  return true;
}

// The next UTF-16 unit; false at the end.  A lone last byte is a unit that
// converts to no character.
bool Unit(std::uint32_t& u) {
  if (ahead) {
    ahead = false;
    u = aheadUnit;
    return true;
  }
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  if (!Raw(a)) return false;
  if (!Raw(b)) {
    u = 0xDC00;  // a lone surrogate: no character
    return true;
  }
  u = code == kUtf16Le ? (a | static_cast<std::uint32_t>(b) << 8)
                       : (static_cast<std::uint32_t>(a) << 8 | b);
  return true;
}

// The next character of a UTF-16 list as UTF-8 bytes into conv.  What
// converts to no character (an unpaired surrogate) becomes a '?' and is
// told in `lost`, so that its name names no file: no conversion maps a
// name to another.
bool Convert() {
  std::uint32_t u = 0;
  if (!Unit(u)) return false;
  std::uint32_t cp = u;
  if (u >= 0xD800 && u <= 0xDBFF) {
    std::uint32_t v = 0;
    const bool more = Unit(v);
    if (more && v >= 0xDC00 && v <= 0xDFFF) {
      cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
    } else {
      ahead = more;  // not the pair's second half: a character of its own
      aheadUnit = v;
      cp = '?';
      lost = true;
    }
  } else if (u >= 0xDC00 && u <= 0xDFFF) {
    cp = '?';
    lost = true;
  }
  convI = 0;
  if (cp < 0x80) {
    conv[0] = static_cast<std::uint8_t>(cp);
    convN = 1;
  } else if (cp < 0x800) {
    conv[0] = static_cast<std::uint8_t>(0xC0 | cp >> 6);
    conv[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    convN = 2;
  } else if (cp < 0x10000) {
    conv[0] = static_cast<std::uint8_t>(0xE0 | cp >> 12);
    conv[1] = static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F));
    conv[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    convN = 3;
  } else {
    conv[0] = static_cast<std::uint8_t>(0xF0 | cp >> 18);
    conv[1] = static_cast<std::uint8_t>(0x80 | (cp >> 12 & 0x3F));
    conv[2] = static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F));
    conv[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    convN = 4;
  }
  return true;
}

// The next byte of the list's text in UTF-8 into c; false at its end.
bool Get(std::uint8_t& c) {
  if (code == kUtf8) return Raw(c);
  if (convI == convN && !Convert()) return false;
  c = conv[convI++];
  return true;
}

// Reads past the rest of a UTF-8 line too long to keep, up to its end.
void SkipLine() {
  for (;;) {
    if (i == n && !Fill()) return;
    const void* e = std::memchr(buf + i, sep, n - i);
    if (e != nullptr) {
      i = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(e) - buf) + 1;
      return;
    }
    i = n;
  }
}

// Reads until the first three bytes are in (or the list ended), then
// takes a byte-order mark: UTF-8's is skipped, UTF-16's sets the code.
bool Start() {
  n = 0;
  i = 0;
  ++fills;
  names = 0;
  end = false;
  code = kUtf8;
  lost = false;
  ahead = false;
  convN = 0;
  convI = 0;
  while (n < 3) {
    std::uint32_t got = 0;
    std::uint32_t e = 0;
    if (!FIO2::TryRdBin(f, buf + n, sizeof buf - n, sizeof buf - n, got, e)) return false;
    if (got == 0) {
      end = true;
      break;
    }
    n += got;
  }
  if (n >= 3 && buf[0] == 0xEF && buf[1] == 0xBB && buf[2] == 0xBF) {
    i = 3;
  } else if (n >= 2 && buf[0] == 0xFF && buf[1] == 0xFE) {
    i = 2;
    code = kUtf16Le;
  } else if (n >= 2 && buf[0] == 0xFE && buf[1] == 0xFF) {
    i = 2;
    code = kUtf16Be;
  }
  return true;
}

}  // namespace

bool Open(const char* name, std::uint32_t cap, bool nul) {
  if (f != nullptr) FIO2::Close(f);  // a list before it (tests parse many command lines)
  sep = nul ? 0 : '\n';
  const bool std = Types::Len(name, cap) == 1 && name[0] == '-';
  std::uint32_t e = 0;
  f = std ? FIO2::OpenStdIn() : FIO2::TryOpenList(name, cap, e);
  if (f == nullptr) return false;
  return Start();
}

bool Next(std::string& t, bool& broken) {
  for (;;) {
    t.clear();
    broken = false;
    bool any = false;
    std::uint8_t c = 0;
    while (Get(c)) {
      any = true;
      if (c == sep) break;
      if (c == 0 || lost) {  // nothing to show as it was read
        c = '?';
        lost = false;
        broken = true;
      }
      if (t.size() < kKeep) {
        t.push_back(static_cast<char>(c));
      } else if (code == kUtf8) {
        SkipLine();  // nothing but the line's end matters now
        break;
      }
    }
    if (!any) return false;
    if (sep == '\n' && !t.empty() && t.back() == '\r') t.pop_back();  // CR LF
    if (t.empty()) continue;
    ++names;
    return true;
  }
}

bool Peek(std::size_t k, std::string& t) {
  if (f == nullptr || code != kUtf8) return false;
  std::uint32_t at = i;
  std::size_t seen = 0;  // names passed
  if (peekFill == fills && peekAt >= i && peekIdx >= names && peekIdx - names <= k) {
    at = peekAt;
    seen = static_cast<std::size_t>(peekIdx - names);
  }
  while (at < n) {
    const void* e = std::memchr(buf + at, sep, n - at);
    if (e == nullptr) return false;  // not whole yet: only its read would tell
    const auto end = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(e) - buf);
    std::uint32_t len = end - at;
    if (sep == '\n' && len > 0 && buf[end - 1] == '\r') --len;  // CR LF
    if (len > 0) {
      if (seen == k) {
        peekFill = fills;
        peekAt = at;
        peekIdx = names + k;
        if (std::memchr(buf + at, 0, len) != nullptr) return false;  // broken: a line of its own
        t.assign(reinterpret_cast<const char*>(buf + at), len);
        return true;
      }
      ++seen;
    }
    at = end + 1;
  }
  return false;
}

void InitModule() {
  if (done) return;
  done = true;
  FIO2::InitModule();
  Types::InitModule();
}

}  // namespace Lst
