// ztmgen [-w] FILE SIZE FORMAT MINLEN MAXLEN [SEED]: writes a ZTM file of
// random telegrams and prints how many whole telegrams it holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Gen.h"

namespace {

const char kUsage[] =
    "usage: ztmgen [-w] FILE SIZE FORMAT MINLEN MAXLEN [SEED]\n"
    "  Writes FILE: the format code, then telegrams with payloads of MINLEN to\n"
    "  MAXLEN bytes (FORMAT 7 adds a reference to each), random from SEED (1).\n"
    "  SIZE may end in K, M or G (binary units).  The file is SIZE bytes long\n"
    "  and its last telegram is cut short there (the reader reports it), unless\n"
    "  it happens to end exactly there.  With -w it holds whole telegrams only:\n"
    "  it stops at the last one that fits, so it may be shorter than SIZE, and\n"
    "  it is intact.  Prints the number of whole telegrams.\n";

}  // namespace

int main(int argc, char** argv) {
  // With -w first, shifting argv and argc keeps FILE at argv[1] and SIZE at argv[2] either way.
  const bool whole = argc > 1 && std::strcmp(argv[1], "-w") == 0;
  if (whole) {
    ++argv;
    --argc;
  }
  if (argc < 6) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  char* end = nullptr;
  // One suffix character after the digits scales the number: "3M" is 3 << 20 = 3145728 bytes, and
  // any other character after the digits is ignored.
  std::uint64_t size = std::strtoull(argv[2], &end, 10);
  if (*end == 'K') size <<= 10;
  if (*end == 'M') size <<= 20;
  if (*end == 'G') size <<= 30;
  // Fields go in TSpec order; SEED defaults to 1.
  Gen::TSpec s{size,
               static_cast<std::uint8_t>(std::atoi(argv[3])),
               static_cast<std::uint32_t>(std::atoi(argv[4])),
               static_cast<std::uint32_t>(std::atoi(argv[5])),
               argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 1,
               whole};
  // An empty range is refused, and a payload length above 65535 would not fit the two length bytes
  // Fill writes.
  if (s.minLen > s.maxLen || s.maxLen > 65535) {
    std::fprintf(stderr, "ztmgen: bad length range\n");
    return 2;
  }
  // Write gives -1 when the file cannot be opened, written or closed, and perror then reports the
  // cause.
  const std::int64_t tels = Gen::Write(argv[1], s);
  if (tels < 0) {
    std::perror(argv[1]);
    return 1;
  }
  // Only whole telegrams are counted, not one cut short at SIZE.
  std::printf("%lld\n", static_cast<long long>(tels));
  return 0;
}
