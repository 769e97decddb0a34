#include "Lst.h"

#include "FIO2.h"

namespace Lst {

namespace {

bool done = false;
FIO2::TFile f = nullptr;
std::uint8_t buf[4096];
std::uint32_t n = 0;  // valid bytes in buf
std::uint32_t i = 0;  // bytes of buf taken
bool end = false;     // the list has no more bytes

// The next byte into c; false at the end of the list.
bool Get(std::uint8_t& c) {
  if (i == n) {
    if (end) return false;
    n = FIO2::RdList(f, buf, sizeof buf, sizeof buf);
    i = 0;
    if (n == 0) {
      end = true;
      return false;
    }
  }
  c = buf[i++];
  return true;
}

}  // namespace

bool Open(const char* name, std::uint32_t cap) {
  if (f != nullptr) FIO2::Close(f);  // a list before it (tests parse many command lines)
  const bool std = Types::Len(name, cap) == 1 && name[0] == '-';
  f = std ? FIO2::OpenStdIn() : FIO2::TryOpenRead(name, cap);
  if (f == nullptr) return false;
  std::uint32_t got = 0;
  if (!FIO2::TryRdBin(f, buf, sizeof buf, sizeof buf, got)) return false;
  n = got;
  i = 0;
  end = got == 0;
  return true;
}

bool Next(Types::TPthStr& t) {
  for (;;) {
    std::uint32_t len = 0;  // bytes of the line before its LF
    bool nul = false;
    bool any = false;
    std::uint8_t c = 0;
    while (Get(c)) {
      any = true;
      if (c == '\n') break;
      if (c == 0) nul = true;
      if (len < Types::kPthLen) t[len] = static_cast<char>(c);
      ++len;
    }
    if (!any) return false;
    if (len > 0 && len <= Types::kPthLen && t[len - 1] == '\r') --len;  // CR LF
    const std::uint32_t k = len < Types::kPthLen ? len : Types::kPthLen;
    if (nul) {
      // Never a name: a full path does not fit, so it matches nothing.
      for (std::uint32_t j = 0; j < Types::kPthLen; ++j) {
        if (j >= k || t[j] == 0) t[j] = '\x01';
      }
      return true;
    }
    if (k == 0) continue;  // an empty line
    if (k < Types::kPthLen) t[k] = 0;
    return true;
  }
}

void InitModule() {
  if (done) return;
  done = true;
  FIO2::InitModule();
  Types::InitModule();
}

}  // namespace Lst
