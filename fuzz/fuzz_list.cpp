// libFuzzer target: a list of names (-l) read ahead against the same list
// read in turn.  The input's first byte chooses NUL-ended names and the
// order the read-ahead asks in; the rest is the list.  Every name Peek
// tells ahead must be the one Next hands out in its turn.  Anything else
// aborts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Lst.h"

namespace {

std::string file;  // the list of the input, removed at the end

void RemoveFile() {
  unlink(file.c_str());
}

const std::string& File() {
  if (file.empty()) {
    char t[] = "/tmp/ztmfuzzlistXXXXXX";
    const int fd = mkstemp(t);
    if (fd < 0) std::abort();
    close(fd);
    file = t;
    std::atexit(&RemoveFile);
    Lst::InitModule();
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string& path = File();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  const bool nul = (data[0] & 1) != 0;
  // How far ahead each turn asks: up to 1 + (bits 1-4) names, forward, and
  // with bit 5 back to the first again.
  const std::size_t far = 1 + (data[0] >> 1 & 15);
  const bool back = (data[0] & 32) != 0;
  if (!Lst::Open(path.c_str(), static_cast<std::uint32_t>(path.size() + 1), nul)) std::abort();
  std::vector<std::string> next;                          // what Next handed out
  std::vector<std::pair<std::size_t, std::string>> told;  // (the Next it names, the name)
  for (;;) {
    for (std::size_t k = 0; k < far; ++k) {
      std::string t;
      if (Lst::Peek(k, t)) told.emplace_back(next.size() + k, t);
    }
    if (back) {
      std::string t;
      if (Lst::Peek(0, t)) told.emplace_back(next.size(), t);
    }
    std::string t;
    bool broken = false;
    if (!Lst::Next(t, broken)) break;
    next.push_back((broken ? "\x01" : "") + t);  // a broken name is never told
  }
  for (const auto& p : told) {
    if (p.first >= next.size() || next[p.first] != p.second) std::abort();
  }
  return 0;
}
