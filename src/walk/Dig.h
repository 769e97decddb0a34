// Dig: the digest of a file's bytes as stored (XXH3, 128 bits), made from
// the reads that check it, for the archive's state (--state).
#ifndef ZTMSCN_DIG_H
#define ZTMSCN_DIG_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Dig {

// The digest's text: 32 lower-case hex digits, as `xxhsum -H2` prints it.
constexpr std::size_t kHex = 32;

class TDigest {
 public:
  TDigest();
  ~TDigest();
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;

  void Reset();
  // The next n bytes of the file.
  void Add(const void* p, std::size_t n);
  // The digest of every byte added since Reset, into hex (kHex + 1 with
  // its NUL).
  void Hex(char* hex) const;

 private:
  struct TState;
  std::unique_ptr<TState> s;
};

// XXH3's 64-bit hash of n bytes: the same on every platform.
std::uint64_t Hash64(const void* p, std::size_t n);

}  // namespace Dig

#endif
