#include "FNames.h"

#include "Config.h"
#include "FIO2.h"
#include "Lib2.h"
#include "Lib3.h"
#include "Lst.h"
#include "Plat.h"
#include "Rep.h"

namespace FNames {

Types::TPthStr in;
Types::TPthStr out;
std::uint32_t skp = 0;
std::uint32_t names = 0;

namespace {

bool done = false;
FIO2::DirEntry der;
// The pattern being expanded: Config.data.in, or the current list line.
Types::TPthStr pin;
bool given = false;  // -i: the one "file" was handed out
// A last-write date that cannot be packed is 0 (policy kPerFile), not a
// stop: the date plays no part in a check.
bool anyDate = false;

// The walk of -r: the directory whose files are scanned (with its final
// separator, empty for the current one), and for each level down to it its
// subdirectory scan and the length of its path in `dir`.  A path of at
// most 126 characters holds at most 63 levels below the start.
constexpr int kLevels = 64;
Types::TPthStr dir;
FIO2::DirEntry subs[kLevels];
std::uint32_t dirLen[kLevels];
bool cut[kLevels];           // a listing of the level's directory failed part way
int depth = -1;              // the deepest open level; -1 when the walk is over
bool inFiles = false;        // der scans the files of `dir`
const char* pat = "";        // the last component of the pattern
std::uint32_t patCap = 0;    // and the characters of pin behind it
std::uint32_t enterErr = 0;  // why the last Enter could not list its directory
bool rootSkipped = false;    // the root of the last walk was reported not entered

// Index of the last c in s, or -1.
std::int64_t Last(const char* s, std::uint32_t n, char c) {
  std::int64_t k = -1;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (s[j] == c) k = j;
  }
  return k;
}

// Index of the last separator in s, or -1; the colon of a leading drive
// ("C:name") ends the directory part as a separator does.
std::int64_t LastSep(const char* s, std::uint32_t n) {
  std::int64_t k = Plat::IsDrive(s, n) ? 1 : -1;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (Plat::IsSep(s[j])) k = j;
  }
  return k;
}

void MkOut();

bool MkNames() {
  if (Config::data.rec) {
    Types::Copy(in, dir);
  } else {
    MkDirName(in, Types::kPthLen, pin, Types::kPthLen);
  }
  Types::Append(in, Types::kPthLen, der.name, sizeof der.name);
  MkOut();
  return true;
}

void MkOut() {
  if (Config::data.out[0] != 0) {
    Types::Copy(out, Config::data.out);
  } else {
    MkBaseName(out, Types::kPthLen, in, Types::kPthLen);
    Types::Append(out, ".txt");
  }
}

}  // namespace

void MkDirName(char* d, std::uint32_t dcap, const char* s, std::uint32_t scap) {
  const std::int64_t k = LastSep(s, Types::Len(s, scap));
  if (k < 0) {
    if (dcap > 0) d[0] = 0;
    return;
  }
  Types::Copy(d, dcap, s, scap);
  if (dcap < k + 1) Lib3::FatalError("FNames.MkDirName: Destination too short");
  if (k + 1 < dcap) d[k + 1] = 0;
}

void MkBaseName(char* d, std::uint32_t dcap, const char* s, std::uint32_t scap) {
  Types::Copy(d, dcap, s, scap);
  const std::uint32_t n = Types::Len(s, scap);
  const std::int64_t dot = Last(s, n, '.');
  if (dot >= 0 && LastSep(s, n) < dot) {
    if (dcap < dot) Lib3::FatalError("FNames.MkBaseName: Destination too short");
    if (dot < dcap) d[dot] = 0;
  } else if (dcap < n) {
    Lib3::FatalError("FNames.MkBaseName: Destination too short");
  }
}

namespace {

// `dir` + s, cut at 128 like every path.
void InDir(Types::TPthStr& p, const char* s, std::uint32_t cap) {
  Types::Copy(p, dir);
  Types::Append(p, Types::kPthLen, s, cap);
}

// A directory path d (with its final separator, or empty) as its lines
// show it: without the final separator (kept where it is all there is,
// "/" or "C:\\"), or ".".
void Shown(Types::TPthStr& p, const char* d) {
  Types::Copy(p, Types::kPthLen, d, Types::kPthLen);
  const std::uint32_t n = Types::Len(p);
  if (n == 0) {
    Types::Copy(p, ".");
  } else if (n > 1 && p[n - 2] != ':' && !(n == 2 && Plat::IsDrive(p, n))) {
    p[n - 1] = 0;
  }
}

// A directory whose listing failed part way: the entries after the
// failure were never seen, so the directory counts as a faulty entry.  In
// the plain run (no option of ours) a search ends there silently, as it
// always did.
void NotWhole(const char* path, std::uint32_t e) {
  if (!Config::Extended()) return;
  ++skp;
  Types::TPthStr shown;
  Shown(shown, path);
  Rep::rep->NotListed(shown, sizeof shown, e);
}

// A subdirectory the walk does not enter: a faulty entry.
void NotEntered(const char* why, const char* path) {
  ++skp;
  Rep::rep->NotEntered(why, path, Types::kPthLen);
}

// A scan of `dir` (the deepest level's) that ended by failing: its line,
// once for the directory.
void Lost(const FIO2::DirEntry& r) {
  if (r.lost == 0 || cut[depth]) return;
  cut[depth] = true;
  NotWhole(dir, r.lost);
}

// Opens `dir` as level depth + 1: its subdirectory scan, then its files.
// False, with the scan closed, when the directory cannot be listed.
bool Enter() {
  Types::TPthStr p;
  InDir(p, "*", 2);
  const int l = depth + 1;
  FIO2::ReadFirstDir(p, Types::kPthLen, subs[l]);
  if (subs[l].hnd == Plat::kInvalidHandle) {
    enterErr = subs[l].err;
    FIO2::ReadClose(subs[l]);
    return false;
  }
  depth = l;
  dirLen[l] = Types::Len(dir);
  cut[l] = false;
  InDir(p, pat, patCap);
  inFiles = true;
  return FIO2::ReadFirstEntry(p, Types::kPthLen, 0, der, anyDate);
}

// The next file of the walk: the rest of the current directory's files,
// then down into the next subdirectory, or back up when a level is done.
bool Walk(bool more) {
  const char sep[2] = {Plat::kPathSep, 0};
  for (;;) {
    if (inFiles) {
      if (more) return MkNames();
      Lost(der);
      FIO2::ReadClose(der);
      inFiles = false;
    }
    if (depth < 0) return false;
    FIO2::DirEntry& s = subs[depth];
    if (dirLen[depth] < Types::kPthLen) dir[dirLen[depth]] = 0;  // back at this level
    if (s.name[0] == 0) {                                        // no subdirectory left here
      Lost(s);
      FIO2::ReadClose(s);
      --depth;
      continue;
    }
    const std::uint32_t n = dirLen[depth] + Types::Len(s.name, sizeof s.name);
    Types::TPthStr p;
    InDir(p, s.name, sizeof s.name);
    FIO2::ReadNextEntry(s);  // the one after it, for later
    // Its path, a separator and the pattern (or the "*" of its subdirectory
    // scan, when the pattern is empty) must reach the system whole, within
    // 127 characters: a cut pattern would match other files.
    const std::uint32_t patLen = Types::Len(pat, patCap);
    if (n + 1 + (patLen > 0 ? patLen : 1) > Types::kPthLen - 1) {
      NotEntered("path too long", p);
      continue;
    }
    Types::Copy(dir, p);
    Types::Append(dir, sep);
    more = Enter();
    if (!inFiles) NotEntered("cannot list", p);
  }
}

// The attribute mask of the scan of pin: a list line without wildcards
// names one file, which is checked hidden or not; where a wildcard or a
// walk enumerates a directory, hidden files are skipped.
std::uint8_t Mask() {
  if (!(Config::data.lst || Config::data.mul) || Config::data.rec) return 0;
  for (std::uint32_t k = 0; k < Types::kPthLen && pin[k] != 0; ++k) {
    if (pin[k] == '*' || pin[k] == '?') return 0;
  }
  return FIO2::kHidden;
}

// The end of a step of the scan of pin (without -r): the names of the
// match, or the line of a listing that failed part way.
bool Found(bool got) {
  if (got) return MkNames();
  if (der.lost != 0) {
    Types::TPthStr d;
    MkDirName(d, Types::kPthLen, pin, Types::kPthLen);
    NotWhole(d, der.lost);
  }
  return false;
}

// A name without wildcards that names a directory, or that ends in a
// separator, means every plain file in it (with -r: the tree below it):
// pin becomes DIR/*.  Only with an option of ours; a plain run keeps the
// name as it is.
void DirectoryAsName() {
  if (!Config::Extended()) return;
  const std::uint32_t n = Types::Len(pin);
  if (n == 0 || n >= Types::kPthLen) return;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (pin[k] == '*' || pin[k] == '?') return;
  }
  const bool sepEnd = Plat::IsSep(pin[n - 1]) || (n == 2 && Plat::IsDrive(pin, n));
  if (!sepEnd && !FIO2::IsDirectory(pin, sizeof pin)) return;
  const char tail[3] = {Plat::kPathSep, '*', 0};
  Types::Append(pin, Types::kPthLen, sepEnd ? tail + 1 : tail, 3);
}

// Starts the expansion of pin; true with in and out set on a match.
bool Start() {
  rootSkipped = false;
  DirectoryAsName();
  // A pattern cut at 128 characters would match other files: it matches
  // nothing.
  if (!FIO2::Fits(pin)) return false;
  if (!Config::data.rec) {
    return Found(FIO2::ReadFirstEntry(pin, Types::kPthLen, Mask(), der, anyDate));
  }
  MkDirName(dir, Types::kPthLen, pin, Types::kPthLen);
  pat = pin + Types::Len(dir);
  patCap = Types::kPthLen - Types::Len(dir);
  depth = -1;
  const bool more = Enter();
  if (!inFiles) {
    // A root that is not there matched nothing; one that is there but
    // cannot be listed is reported like any directory not entered.
    if (!Plat::IsMissing(enterErr)) {
      Types::TPthStr p;
      Shown(p, dir);
      NotEntered("cannot list", p);
      rootSkipped = true;
    }
    return false;
  }
  return Walk(more);
}

// The next match of pin.
bool Step() {
  if (Config::data.rec) return Walk(FIO2::ReadNextEntry(der));
  return Found(FIO2::ReadNextEntry(der));
}

// Ends the expansion of pin.
void Finish() {
  FIO2::ReadClose(der);
  Lib2::Fill(der, 0);
  for (; depth >= 0; --depth)
    FIO2::ReadClose(subs[depth]);
  inFiles = false;
}

// A list line that matched nothing: it names what must be there, so it
// counts as a faulty entry.
void NoMatch() {
  ++skp;
  Rep::rep->NoMatch(pin, sizeof pin);
}

// The next name of a list (-l) or of the arguments (-m) into pin.
std::size_t nextName = 0;
bool NextName() {
  if (Config::data.lst) return Lst::Next(pin);
  if (nextName >= Config::names.size()) return false;
  const std::string& n = Config::names[nextName++];
  Types::Copy(pin, Types::kPthLen, n.c_str(), static_cast<std::uint32_t>(n.size()) + 1);
  return true;
}

// The next name with a match, from the first name's match on.
bool NextLine() {
  while (NextName()) {
    ++names;
    if (Start()) return true;
    Finish();
    if (!rootSkipped) NoMatch();  // else its root's line stands for it
  }
  return false;
}

// Standard input (-i): one file, named by infile.
bool StdIn() {
  if (given) return false;
  given = true;
  Types::Copy(in, Config::data.in);
  MkOut();
  return true;
}

}  // namespace

bool First(FIO2::TPolicy policy) {
  anyDate = policy == FIO2::TPolicy::kPerFile;
  skp = 0;
  names = 0;
  given = false;
  nextName = 0;
  if (Config::data.sin) return StdIn();
  if (Config::data.lst || (Config::data.mul && !Config::names.empty())) return NextLine();
  names = 1;
  Types::Copy(pin, Config::data.in);
  return Start();
}

bool Next() {
  if (Config::data.sin) return StdIn();
  if (Step()) return true;
  if (!Config::data.lst && !Config::data.mul) return false;
  Finish();
  return NextLine();
}

void Close() {
  Finish();
}

void InitModule() {
  if (done) return;
  done = true;
  Rep::InitModule();
  Types::InitModule();
  Lib3::InitModule();
  Lib2::InitModule();
  FIO2::InitModule();
  Config::InitModule();
  Lst::InitModule();
  in[0] = 0;
  out[0] = 0;
  Lib2::Fill(der, 0);
}

}  // namespace FNames
