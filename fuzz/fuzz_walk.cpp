// libFuzzer target: the expansion of an input name over a tree in memory.
// The input describes a tree (names with any bytes but NUL and "/", hidden
// entries, links to directories, system entries, directories that cannot
// be listed, any depth, names up to 255 bytes) and a pattern, used with and
// without -r.  What FNames hands out (the input paths in order) and the
// "dir not entered" lines it writes must be those of the plain enumeration
// below, which states the rules once more without the module's arrays,
// levels and cuts; every search must be closed at the end.  Anything else
// aborts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Config.h"
#include "FNames.h"
#include "MemSys.h"
#include "Types.h"

namespace {

// No run of the walk may end the process.
class WalkSys : public MemSys {
 public:
  [[noreturn]] void Exit(std::uint8_t code) override {
    std::fprintf(stderr, "the walk ended the process with %d:\n%s%s\n", code, out.c_str(),
                 err.c_str());
    std::abort();
  }
};

constexpr std::uint32_t kLen = Types::kPthLen;  // a path array: 127 characters and NUL

struct TNode {
  std::string path;  // as the walk spells it
  std::uint32_t attributes;
  bool listable;
  std::vector<std::size_t> kids;  // in listing order
};

// The input, a byte at a time; zeros once it is used up.
struct TInput {
  const std::uint8_t* d;
  std::size_t n;
  std::size_t at = 0;
  bool More() const { return at < n; }
  std::uint8_t Byte() { return at < n ? d[at++] : 0; }
};

// A name's byte: mostly a few letters the patterns use, else any byte but
// NUL and "/" (control bytes included).
char NameByte(std::uint8_t b) {
  if (b < 0x80) return "ab.zt"[b % 5];
  if (b < 0xA0) return static_cast<char>(b == 0x80 ? 0x01 : b - 0x80);
  return static_cast<char>(b);
}

char PatternByte(std::uint8_t b) {
  if (b < 0xE0) return "*?ab.zt*"[b % 8];
  return NameByte(b);
}

bool IsDir(const TNode& e) {
  return (e.attributes & Plat::kAttrDirectory) != 0;
}

// The rules, plainly.
struct TRef {
  const std::vector<TNode>& nodes;
  std::string pat;                // the pattern's last component
  std::vector<std::string> want;  // "F path" and "L line", in order

  static std::string Cut(const std::string& s, std::size_t n) {
    return s.substr(0, std::min(s.size(), n));
  }

  void Line(const char* why, const std::string& path) {
    std::string shown = Cut(path, kLen);
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    want.push_back("L " + Cut(std::string("ZtmScn: dir not entered, ") + why + " \"" + shown + "\"",
                              kLen));  // a line is at most its 128-character array
  }

  static std::string Name(const TNode& e) { return e.path.substr(e.path.rfind('/') + 1); }

  // The files of directory d (spelt `dir`, with its final separator or
  // empty) that the pattern takes: not hidden, not a system entry, not a
  // directory.
  void Files(const TNode& d, const std::string& dir) {
    for (std::size_t k : d.kids) {
      const TNode& e = nodes[k];
      if ((e.attributes & (Plat::kAttrHidden | Plat::kAttrSystem | Plat::kAttrDirectory)) == 0 &&
          Plat::Match(pat.c_str(), Name(e).c_str())) {
        want.push_back("F " + Cut(dir + Name(e), kLen));
      }
    }
  }

  // The files of directory d, then each subdirectory the walk enters, in
  // listing order.
  void Walk(const TNode& d, const std::string& dir) {
    Files(d, dir);
    for (std::size_t k : d.kids) {
      const TNode& e = nodes[k];
      if (!IsDir(e) || (e.attributes & (Plat::kAttrHidden | Plat::kAttrReparsePoint)) != 0)
        continue;
      const std::string path = dir + Name(e);
      // The path, a separator and the pattern, or "*" to list it, in 127.
      if (path.size() + 1 + std::max<std::size_t>(pat.size(), 1) > kLen - 1) {
        Line("path too long", path);
      } else if (!e.listable) {
        Line("cannot list", path);
      } else {
        Walk(e, path + "/");
      }
    }
  }

  void Expand(std::string pattern, bool rec, std::size_t root) {
    // A pattern longer than a path may be is never cut: with an option of
    // ours (-r here) it is handed out once, whole, as a file whose path is
    // too long; otherwise it matches nothing.
    if (pattern.size() >= kLen) {
      if (rec) want.push_back("F " + pattern);
      return;
    }
    // With -r (an option of ours) a name without wildcards that ends in a
    // separator or names a directory (a link to one too) means DIR/*.
    if (rec && !pattern.empty() && pattern.find_first_of("*?") == std::string::npos) {
      if (pattern.back() == '/') {
        pattern += "*";
      } else {
        for (std::size_t k = 0; k < nodes.size(); ++k) {
          if (k != 0 && nodes[k].path == pattern &&
              (nodes[k].attributes & Plat::kAttrDirectory) != 0) {
            pattern += "/*";
            root = k;
          }
        }
      }
      if (pattern.size() >= kLen) return;
    }
    const std::size_t sep = pattern.rfind('/');
    const std::string dir = sep == std::string::npos ? "" : pattern.substr(0, sep + 1);
    pat = pattern.substr(dir.size());
    // With -r the root is listed by its path and "*" too: when that is cut,
    // it matches nothing, as a cut pattern does.
    if (rec && dir.size() + 1 > kLen - 1) return;
    const TNode& d = nodes[root];
    if (!d.listable) {
      if (rec) Line("cannot list", dir.empty() ? "." : dir.substr(0, dir.size() - 1));
      return;
    }
    if (rec) {
      Walk(d, dir);
    } else {
      Files(d, dir);
    }
  }
};

// The lines written since `from`, each as "L line".
void TakeLines(const std::string& out, std::size_t& from, std::vector<std::string>& got) {
  for (std::size_t e; (e = out.find("\r\n", from)) != std::string::npos; from = e + 2)
    got.push_back("L " + out.substr(from, e - from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static WalkSys m;
  static const bool started = [] {
    Plat::sys = &m;
    FNames::InitModule();
    return true;
  }();
  (void)started;
  TInput in{data, size};
  const std::uint8_t flags = in.Byte();
  const std::uint8_t rootPick = in.Byte();
  std::string last;
  for (std::uint8_t k = in.Byte() % 16; k > 0; --k)
    last += PatternByte(in.Byte());
  if (flags & 2) last += ".ztm";
  if (flags & 4) last = std::string(100 + in.Byte() % 40, 'a');  // near and past the cut

  // The tree: node 0 is the current directory.
  std::vector<TNode> nodes = {{"", Plat::kAttrDirectory, true, {}}};
  std::vector<std::size_t> dirs = {0};
  m.Clear();
  while (in.More() && nodes.size() < 400) {
    const std::uint8_t op = in.Byte();
    const std::size_t parent = dirs[in.Byte() % dirs.size()];
    std::string name;
    if (op & 0x10) {
      name.assign(1 + in.Byte(), NameByte(in.Byte()));  // up to 256 bytes
    } else {
      for (int k = 1 + (op >> 5); k > 0; --k)
        name += NameByte(in.Byte());
    }
    if (name.size() > 255) name.resize(255);
    if (name == "." || name == "..") continue;
    const std::string path = nodes[parent].path.empty() ? name : nodes[parent].path + "/" + name;
    bool taken = false;
    for (std::size_t k : nodes[parent].kids)
      taken = taken || nodes[k].path == path;
    if (taken) continue;
    static const std::uint32_t kKinds[4] = {
        Plat::kAttrNormal,                               // a file
        Plat::kAttrDirectory,                            // a directory
        Plat::kAttrDirectory | Plat::kAttrReparsePoint,  // a link to one
        Plat::kAttrSystem | Plat::kAttrReparsePoint};    // a dangling link, a FIFO
    std::uint32_t a = kKinds[op & 3];
    if (op & 4) a = (a & ~Plat::kAttrNormal) | Plat::kAttrHidden;
    TNode e{path, a, (op & 8) == 0 || (a & Plat::kAttrDirectory) == 0, {}};
    m.Add(path, MemSys::TEntry{a, "\x03", e.listable});
    nodes[parent].kids.push_back(nodes.size());
    if (IsDir(e)) dirs.push_back(nodes.size());
    nodes.push_back(e);
  }

  // The pattern: one of the directories (or none), then the last component.
  const std::size_t root = dirs[rootPick % dirs.size()];
  const std::string pattern = (flags & 8) == 0 || root == 0 ? last : nodes[root].path + "/" + last;
  const bool rec = (flags & 1) != 0;

  TRef ref{nodes, "", {}};
  ref.Expand(pattern, rec, (flags & 8) == 0 || root == 0 ? 0 : root);

  Config::data.rec = rec;
  Config::data.sin = false;
  Config::data.lst = false;
  Config::data.jsn = false;
  Config::data.out[0] = 0;
  Types::Copy(Config::data.in, kLen, pattern.c_str(), static_cast<std::uint32_t>(pattern.size()));
  Config::inName = pattern;
  m.out.clear();
  std::vector<std::string> got;
  std::size_t from = 0;
  for (bool more = FNames::First();; more = FNames::Next()) {
    TakeLines(m.out, from, got);
    if (!more) break;
    got.push_back("F " + std::string(FNames::ShownIn(),
                                     Types::Len(FNames::ShownIn(), FNames::ShownCap())));
    if (got.size() > 2 * nodes.size() + 2) break;  // handed out again and again
  }
  FNames::Close();
  if (got != ref.want || m.OpenHandles() != 0 || from != m.out.size()) {
    std::fprintf(stderr, "walk differs (pattern \"%s\", %s), %zu searches left open\n--- got:\n",
                 pattern.c_str(), rec ? "-r" : "no -r", m.OpenHandles());
    for (const std::string& s : got)
      std::fprintf(stderr, "%s\n", s.c_str());
    std::fprintf(stderr, "--- want:\n");
    for (const std::string& s : ref.want)
      std::fprintf(stderr, "%s\n", s.c_str());
    std::fprintf(stderr, "--- tree (attributes, listable, path):\n");
    for (const TNode& e : nodes)
      std::fprintf(stderr, "%04x %d \"%s\"\n", e.attributes, e.listable, e.path.c_str());
    std::abort();
  }
  return 0;
}
