// The command line as a stream of classified symbols: options, names, the end.
#include "Args.h"

#include "Plat.h"
#include "Types.h"

namespace Args {

std::uint32_t cnt = 0;
std::uint32_t idx = 0;
TSym sym = symNull;
TStr str;
std::uint32_t len = 0;

namespace {

bool done = false;
bool rest = false;              // past "--": every argument is a name
std::vector<std::string> args;  // argument 0 is the program

// The copy is cut at kStrLen and len is counted from it, so a longer argument loses its tail.
void Take(const std::string& a) {
  Types::Copy(str, kStrLen, a.c_str(), static_cast<std::uint32_t>(a.size()));
  len = Types::Len(str);
}

bool IsOptPrefix(char c) {
  return c == '-' || (Plat::kSlashOption && c == '/');
}

}  // namespace

void Load() {
  args.clear();
  if (const char* line = Plat::sys->CommandLine()) {
    args = Split(line);
    // An empty command line still gets an argument 0, so args is never empty and Reset's size
    // minus one cannot wrap.
    if (args.empty()) args.emplace_back();
  } else {
    // Split by the system already: take them as delivered, minus empty ones.
    const int n = Plat::sys->ArgCount();
    args.emplace_back(n > 0 ? Plat::sys->Arg(0) : "");
    for (int i = 1; i < n; ++i) {
      const char* a = Plat::sys->Arg(i);
      if (a[0] != 0) args.emplace_back(a);
    }
  }
  char path[261];
  // When ProgramPath succeeds, its text replaces argument 0 whichever way the arguments came.
  if (Plat::sys->ProgramPath(path, sizeof path)) args[0] = path;
}

bool Has(char c) {
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--") return false;
    // Only a lone letter counts: "-x", or "/x" where '/' is an option prefix; "-xy" does not match
    // 'x'.
    if (a.size() == 2 && IsOptPrefix(a[0]) && a[1] == c) return true;
  }
  return false;
}

const std::string* TooLong() {
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--") break;  // names: a cut one is told as a path too long
    if (a.size() >= kStrLen && IsOptPrefix(a[0])) return &a;
  }
  return nullptr;
}

const std::string& Raw() {
  static const std::string none;
  // Past the end, after symEOA, this gives an empty string instead of reading beyond args.
  return idx <= cnt ? args[idx] : none;
}

bool HasWord(const char* w, bool prefix) {
  // With npos the whole rest of the argument must equal w; with prefix only its first strlen(w)
  // characters, so "--tel=5" matches "tel=".
  const std::size_t n = prefix ? std::char_traits<char>::length(w) : std::string::npos;
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--") return false;
    if (a.size() > 2 && a[0] == '-' && a[1] == '-' && a.compare(2, n, w) == 0) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> Split(const char* line) {
  std::vector<std::string> out;
  const char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t')
      ++p;
    if (*p == 0) break;
    std::string a;
    bool quoted = false;
    while (*p != 0 && (quoted || (*p != ' ' && *p != '\t'))) {
      // Trace: a\"b "c d" splits into a"b and c d.
      if (*p == '\\' && p[1] == '"') {
        a += '"';
        p += 2;
      } else if (*p == '"') {
        quoted = !quoted;
        ++p;
      } else {
        a += *p++;
      }
    }
    if (!a.empty()) out.push_back(a);
  }
  return out;
}

void Reset() {
  cnt = static_cast<std::uint32_t>(args.size() - 1);
  idx = 0;
  sym = symNull;
  rest = false;
  Take(args[0]);
}

void Read() {
  // idx stops at cnt + 1, so every Read after the end gives symEOA again.
  if (idx <= cnt) ++idx;
  // Only the first "--" is skipped; a later one is read as a name.
  if (!rest && idx <= cnt && args[idx] == "--") {
    rest = true;
    ++idx;
  }
  if (idx > cnt) {
    str[0] = 0;
    len = 0;
    sym = symEOA;
    return;
  }
  Take(args[idx]);
  // A lone "-" is a name; otherwise the prefix is shifted out, so "-abc" becomes "abc" with len 3.
  if (!rest && IsOptPrefix(str[0]) && len >= 2) {
    for (std::uint32_t k = 1; k < len; ++k)
      str[k - 1] = str[k];
    str[len - 1] = 0;
    --len;
    sym = symOpt;
  } else {
    sym = symArg;
  }
}

void InitModule() {
  if (done) return;
  done = true;
  Types::InitModule();
  Load();
  Reset();
}

}  // namespace Args
