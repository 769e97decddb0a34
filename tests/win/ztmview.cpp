// A helper of the Windows tests: maps FILE through the backend's views,
// says "mapped", waits for a line on standard input (the test shrinks the
// file meanwhile), then reads the whole view under the backend's guard and
// says "whole" or "failed".
#include <cstdio>
#include <cstdint>

#include "Plat-win32.h"

namespace {
const std::uint8_t* view = nullptr;
std::uint32_t n = 0;
volatile unsigned sum = 0;
void Touch(void*) {
  for (std::uint32_t k = 0; k < n; k += 4096)
    sum = sum + view[k];
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE f = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  std::uint64_t size = 0;
  if (!Plat::Win32::ViewSize(Plat::Win32::Handle(f), size)) return 4;
  n = static_cast<std::uint32_t>(size);
  view = Plat::Win32::MapView(Plat::Win32::Handle(f), 0, n);
  if (view == nullptr) return 5;
  std::printf("mapped\n");
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 6;
  const bool whole = Plat::Win32::InView(&Touch, nullptr);
  std::printf(whole ? "whole\n" : "failed\n");
  std::fflush(stdout);
  // A second time: the guard stands for the next view as well.
  const bool again = Plat::Win32::InView(&Touch, nullptr);
  std::printf(again ? "whole\n" : "failed\n");
  Plat::Win32::UnmapView(view, n);
  Plat::Win32::DropMapping(Plat::Win32::Handle(f));
  CloseHandle(f);
  return 0;
}
