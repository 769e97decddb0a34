// Input names: a pattern expanded, a tree walked, a list's lines, each file handed out in turn.
#include "FNames.h"

#include <cstring>
#include <deque>
#include <string>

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
// The pattern being expanded: Config.data.in, or the current list line,
// whole in `name` and as a path in `pin`.  A broken name (a list line that
// cannot be shown as it was read) names nothing; one longer than a path may
// be is handed out once, as itself (`over`).
Types::TPthStr pin;
std::string name;
bool broken = false;
bool over = false;
bool once = false;  // the one path of the name was handed out (over, Exact)
bool given = false;  // -i: the one "file" was handed out
// A last-write date that cannot be packed is 0 (policy kPerFile), not a
// stop: the date plays no part in a check.
bool anyDate = false;

// The walk of -r: the directory whose files are scanned (with its final
// separator, empty for the current one), and for each level down to it its
// subdirectory scan and the length of its path in `dir`.  Levels are made
// as the walk first goes that deep (a path of 126 characters holds at most
// 63, one of the system's limit thousands) and kept for the next walk;
// a deque never moves a level that is in use.
struct TLevel {
  FIO2::DirEntry subs;
  std::uint32_t dirLen;
  bool cut;  // a listing of the level's directory failed part way
};
Types::TPthStr dir;
std::deque<TLevel> levels;
int depth = -1;              // the deepest open level; -1 when the walk is over
bool inFiles = false;        // der scans the files of `dir`
const char* pat = "";        // the last component of the pattern
std::uint32_t patCap = 0;    // and the characters of pin behind it
std::uint32_t enterErr = 0;  // why the last Enter could not list its directory
bool rootSkipped = false;    // the root of the last walk was reported not entered
// Entries Peek read ahead of their turn, in listing order from slot
// aheadAt on (a ring: taking one moves nothing), each as the listing left
// der after it, and whether it got one; Step takes them in turn.  The
// first aheadOk of them are files Peek told (none stops the read-ahead).
FIO2::DirEntry ahead[kAhead];
bool aheadGot[kAhead];
int nAhead = 0;
int aheadAt = 0;
int aheadOk = 0;
int Slot(int j) {
  return (aheadAt + j) % kAhead;
}

// Names of a list (-l) or of the arguments (-m) after the current one
// whose one file Peek could tell ahead of their turn, in order: the name,
// and the path and size of its file.  The name after the last of them is
// not one (linesStop) or not looked at yet.
struct TLineAhead {
  std::string name;
  std::string path;
  std::uint64_t size;
};
std::deque<TLineAhead> linesAhead;
bool linesStop = false;
// The current name's, when Peek found its file ahead: Start hands that out
// without looking it up again.
TLineAhead lineTaken;
bool taken = false;

// Index of the last c in s, or -1.
std::int64_t Last(const char* s, std::uint32_t n, char c) {
  std::int64_t k = -1;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (s[j] == c) k = j;
  }
  return k;
}

void MkOut();

// The path of the entry e of the directory being listed: the walk's
// directory, or the pattern's directory part, and its name.
void PathOf(const FIO2::DirEntry& e, Types::TPthStr& p) {
  if (Config::data.rec) {
    Types::Copy(p, Types::pthLen, dir, Types::pthLen);
  } else {
    MkDirName(p, Types::pthLen, pin, Types::pthLen);
  }
  Types::Append(p, Types::pthLen, e.name, sizeof e.name);
}

bool MkNames() {
  PathOf(der, in);
  MkOut();
  return true;
}

void MkOut() {
  if (Config::data.out[0] != 0) {
    Types::Copy(out, Types::pthLen, Config::data.out, Types::pthLen);
  } else {
    MkBaseName(out, Types::pthLen, in, Types::pthLen);
    Types::Append(out, Types::pthLen, ".txt", 5);
  }
}

}  // namespace

std::int64_t LastSep(const char* s, std::uint32_t n) {
  std::int64_t k = Plat::IsDrive(s, n) ? 1 : -1;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (Plat::IsSep(s[j])) k = j;
  }
  return k;
}

bool Covers(const char* path) {
  if (Config::data.lst || Config::data.mul || Config::data.sin || broken || over) return false;
  Types::TPthStr d;
  MkDirName(d, Types::pthLen, pin, Types::pthLen);
  const std::uint32_t dn = Types::Len(d, Types::pthLen);
  const std::size_t n = std::strlen(path);
  if (n <= dn || std::strncmp(path, d, dn) != 0) return false;
  const char* rest = path + dn;
  const std::int64_t sep = LastSep(rest, static_cast<std::uint32_t>(n - dn));
  if (sep >= 0 && !Config::data.rec) return false;
  const char* own = rest + sep + 1;
  return Plat::sys->NameMatches(pin + dn, own) && !Config::Excluded(own);
}

std::uint32_t Below() {
  if (Config::data.rec && !levels.empty()) return levels[0].dirLen;
  return static_cast<std::uint32_t>(LastSep(in, Types::Len(in, Types::pthLen)) + 1);
}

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

// `dir` + s, cut at the path capacity like every path.
void InDir(Types::TPthStr& p, const char* s, std::uint32_t cap) {
  Types::Copy(p, Types::pthLen, dir, Types::pthLen);
  Types::Append(p, Types::pthLen, s, cap);
}

// A directory path d (with its final separator, or empty) as its lines
// show it: without the final separator (kept where it is all there is,
// "/" or "C:\\"), or ".".
void Shown(Types::TPthStr& p, const char* d) {
  Types::Copy(p, Types::pthLen, d, Types::pthLen);
  const std::uint32_t n = Types::Len(p, Types::pthLen);
  if (n == 0) {
    Types::Copy(p, Types::pthLen, ".", 2);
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
  Rep::rep->NotListed(shown, Types::pthLen, e);
}

// A subdirectory the walk does not enter: a faulty entry.
void NotEntered(const char* why, const char* path) {
  ++skp;
  Rep::rep->NotEntered(why, path, Types::pthLen);
}

// A scan of `dir` (the deepest level's) that ended by failing: its line,
// once for the directory.
void Lost(const FIO2::DirEntry& r) {
  if (r.lost == 0 || levels[depth].cut) return;
  levels[depth].cut = true;
  NotWhole(dir, r.lost);
}

// Opens `dir` as level depth + 1: its subdirectory scan, then its files.
// False, with the scan closed, when the directory cannot be listed.
bool Enter() {
  Types::TPthStr p;
  InDir(p, "*", 2);
  const int l = depth + 1;
  if (levels.size() <= static_cast<std::size_t>(l)) levels.emplace_back();
  FIO2::ReadFirstDir(p, Types::pthLen, levels[l].subs);
  if (levels[l].subs.hnd == Plat::kInvalidHandle) {
    enterErr = levels[l].subs.err;
    FIO2::ReadClose(levels[l].subs);
    return false;
  }
  depth = l;
  levels[l].dirLen = Types::Len(dir, Types::pthLen);
  levels[l].cut = false;
  InDir(p, pat, patCap);
  inFiles = true;
  return FIO2::ReadFirstEntry(p, Types::pthLen, 0, der, anyDate);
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
    FIO2::DirEntry& s = levels[depth].subs;
    if (levels[depth].dirLen < Types::pthLen) dir[levels[depth].dirLen] = 0;  // back at this level
    if (s.name[0] == 0) {  // no subdirectory left here
      Lost(s);
      FIO2::ReadClose(s);
      --depth;
      continue;
    }
    const std::uint32_t n = levels[depth].dirLen + Types::Len(s.name, sizeof s.name);
    // Its path, a separator and the pattern (or the "*" of its subdirectory
    // scan, when the pattern is empty) must reach the system whole, within
    // the path capacity: a cut pattern would match other files.  Its line
    // shows the path whole.
    const std::uint32_t patLen = Types::Len(pat, patCap);
    if (n + 1 + (patLen > 0 ? patLen : 1) > Types::pthLen - 1) {
      const std::string whole = std::string(dir, levels[depth].dirLen) + s.name;
      FIO2::ReadNextEntry(s);  // the one after it, for later
      ++skp;
      Rep::rep->NotEntered("path too long", whole.c_str(),
                           static_cast<std::uint32_t>(whole.size() + 1));
      continue;
    }
    Types::TPthStr p;
    InDir(p, s.name, sizeof s.name);
    FIO2::ReadNextEntry(s);  // the one after it, for later
    Types::Copy(dir, Types::pthLen, p, Types::pthLen);
    Types::Append(dir, Types::pthLen, sep, 2);
    more = Enter();
    if (!inFiles) NotEntered("cannot list", p);
  }
}

// Whether pin holds a wildcard.
bool Wild() {
  for (std::uint32_t k = 0; k < Types::pthLen && pin[k] != 0; ++k) {
    if (pin[k] == '*' || pin[k] == '?') return true;
  }
  return false;
}

// The attribute mask of the scan of pin: a list line without wildcards
// names one file, which is checked hidden or not; where a wildcard or a
// walk enumerates a directory, hidden files are skipped.
std::uint8_t Mask() {
  if (!(Config::data.lst || Config::data.mul) || Config::data.rec || Wild()) return 0;
  return FIO2::kHidden;
}

// A name longer than a path may be, with an option of ours: never cut
// (its first part could name another file), handed out once as itself, so
// that it gets its verdict, 'Open: path too long'.
bool Overlong() {
  over = true;
  once = true;
  Types::Copy(in, Types::pthLen, name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
  MkOut();
  return true;
}

// A name without wildcards that the listing passed by although it names
// something other than a directory (a FIFO, a socket, a device; on Windows
// a file with the system attribute; a hidden file) is still what the user
// named: handed out, so that its open says what it is or it is checked.
// Only where every file gets its verdict.
bool Exact() {
  if (!Config::PerFile() || Config::data.rec || Wild()) return false;
  if (!FIO2::Exists(pin, Types::pthLen) || FIO2::IsDirectory(pin, Types::pthLen)) return false;
  const std::uint32_t n = Types::Len(pin, Types::pthLen);
  const std::int64_t k = LastSep(pin, n);
  Types::Copy(der.name, sizeof der.name, pin + k + 1, static_cast<std::uint32_t>(n - (k + 1)));
  once = true;
  return MkNames();
}

// The end of a step of the scan of pin (without -r): the names of the
// match, or the line of a listing that failed part way.
bool Found(bool got, bool first) {
  if (got) return MkNames();
  if (der.lost != 0) {
    Types::TPthStr d;
    MkDirName(d, Types::pthLen, pin, Types::pthLen);
    NotWhole(d, der.lost);
    return false;
  }
  if (!first) return false;
  if (Config::Extended() && Plat::IsTooLong(der.err)) return Overlong();
  return Exact();
}

// A name without wildcards that names a directory, or that ends in a
// separator, means every plain file in it (with -r: the tree below it):
// pin becomes DIR/*.  Only with an option of ours; a plain run keeps the
// name as it is.
void DirectoryAsName() {
  if (!Config::Extended()) return;
  const std::uint32_t n = Types::Len(pin, Types::pthLen);
  if (n == 0 || n >= Types::pthLen || Wild()) return;
  const bool sepEnd = Plat::IsSep(pin[n - 1]) || (n == 2 && Plat::IsDrive(pin, n));
  if (!sepEnd && !FIO2::IsDirectory(pin, Types::pthLen)) return;
  const char tail[3] = {Plat::kPathSep, '*', 0};
  Types::Append(pin, Types::pthLen, sepEnd ? tail + 1 : tail, 3);
}

// Starts the expansion of name; true with in and out set on a match.
bool Start() {
  rootSkipped = false;
  over = false;
  once = false;
  if (broken) return false;
  if (taken) {
    // Found ahead of its turn: its one file, as found then.
    taken = false;
    Types::Copy(pin, Types::pthLen, name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
    Types::Copy(in, Types::pthLen, lineTaken.path.c_str(),
                static_cast<std::uint32_t>(lineTaken.path.size() + 1));
    MkOut();
    once = true;
    return true;
  }
  if (name.size() >= Types::pthLen && Config::Extended()) return Overlong();
  Types::Copy(pin, Types::pthLen, name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
  DirectoryAsName();
  // A pattern cut at the path capacity would match other files: it
  // matches nothing.
  if (!FIO2::Fits(pin, Types::pthLen)) return false;
  if (!Config::data.rec) {
    return Found(FIO2::ReadFirstEntry(pin, Types::pthLen, Mask(), der, anyDate), true);
  }
  MkDirName(dir, Types::pthLen, pin, Types::pthLen);
  pat = pin + Types::Len(dir, Types::pthLen);
  patCap = Types::pthLen - Types::Len(dir, Types::pthLen);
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

// The next entry of der: the first one read ahead, whose stop (if any)
// comes now, in its turn.
bool NextEntry() {
  if (nAhead == 0) return FIO2::ReadNextEntry(der);
  der = ahead[aheadAt];
  const bool got = aheadGot[aheadAt];
  aheadAt = Slot(1);
  --nAhead;
  if (aheadOk > 0) --aheadOk;
  FIO2::Due(der);
  return got;
}

// The next match of pin.
bool Step() {
  if (once) return false;
  if (Config::data.rec) return Walk(NextEntry());
  return Found(NextEntry(), false);
}

// Ends the expansion of pin.
void Finish() {
  over = false;
  once = false;
  nAhead = 0;
  aheadAt = 0;
  aheadOk = 0;
  FIO2::ReadClose(der);
  Lib2::Fill(der, 0);
  for (; depth >= 0; --depth)
    FIO2::ReadClose(levels[depth].subs);
  inFiles = false;
}

// A list line that matched nothing: it names what must be there, so it
// counts as a faulty entry.
void NoMatch() {
  ++skp;
  Rep::rep->NoMatch(name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
}

// The next name of a list (-l) or of the arguments (-m) into name.
std::size_t nextName = 0;
bool NextName() {
  bool got = true;
  if (Config::data.lst) {
    got = Lst::Next(name, broken);
  } else if (nextName >= Config::names.size()) {
    got = false;
  } else {
    name = Config::names[nextName++];
    broken = false;
  }
  taken = false;
  if (linesAhead.empty()) {
    linesStop = false;  // the name that stopped Peek is behind
  } else if (got && !broken && linesAhead.front().name == name) {
    lineTaken = std::move(linesAhead.front());
    taken = true;
    linesAhead.pop_front();
  } else {
    linesAhead.clear();
    linesStop = false;
  }
  return got;
}

// The k-th name after the current one (0: the next), when it can be told
// without reading or writing anything.
bool PeekName(std::size_t k, std::string& n) {
  if (Config::data.lst) return Lst::Peek(k, n);
  if (nextName + k >= Config::names.size()) return false;
  n = Config::names[nextName + k];
  return true;
}

// The one file a name expands to, found as Start would find it, when that
// is all its turn will make happen: a name without wildcards, not a
// directory, that names a file the scan hands out (no line, no stop, no
// exclusion).  Its path as MkNames makes it.
bool LineFile(const std::string& nm, std::string& path, std::uint64_t& size) {
  if (nm.empty() || nm.size() >= Types::pthLen || nm.find_first_of("*?") != std::string::npos) {
    return false;
  }
  Types::TPthStr p;
  Types::Copy(p, Types::pthLen, nm.c_str(), static_cast<std::uint32_t>(nm.size() + 1));
  const auto n = static_cast<std::uint32_t>(nm.size());
  // What DirectoryAsName would make a pattern of (a directory named so is
  // no file the scan below finds either).
  if (Config::Extended() && (Plat::IsSep(p[n - 1]) || (n == 2 && Plat::IsDrive(p, n)))) {
    return false;
  }
  if (!FIO2::Fits(p, Types::pthLen)) return false;
  FIO2::DirEntry e;
  const bool got = FIO2::ReadAheadFirst(p, Types::pthLen, FIO2::kHidden, e, anyDate);
  const bool one = got && !e.due && (Config::excludes.empty() || !Config::Excluded(e.name));
  if (one) {
    Types::TPthStr f;
    MkDirName(f, Types::pthLen, p, Types::pthLen);
    Types::Append(f, Types::pthLen, e.name, sizeof e.name);
    path = f;
    size = Types::Big(e.size);
  }
  FIO2::ReadClose(e);
  return one;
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
  Types::Copy(in, Types::pthLen, Config::data.in, Types::pthLen);
  MkOut();
  return true;
}

// Whether the path handed out last is one --exclude passes by: its own
// name, behind the directory part.  Standard input is never passed by.
bool Passed() {
  if (Config::excludes.empty() || Config::data.sin) return false;
  // Within the path's capacity: one that fills it was cut and has no NUL.
  const char* p = ShownIn();
  const std::uint32_t n = Types::Len(p, ShownCap());
  const std::int64_t k = LastSep(p, n);
  const std::string own(p + k + 1, static_cast<std::size_t>(n - (k + 1)));
  return Config::Excluded(own.c_str());
}

bool FirstMatch(FIO2::TPolicy policy) {
  anyDate = policy == FIO2::TPolicy::kPerFile;
  skp = 0;
  names = 0;
  given = false;
  nextName = 0;
  linesAhead.clear();
  linesStop = false;
  taken = false;
  if (Config::data.sin) return StdIn();
  if (Config::data.lst || (Config::data.mul && !Config::names.empty())) return NextLine();
  names = 1;
  name = Config::inName;
  broken = false;
  return Start();
}

bool NextMatch() {
  if (Config::data.sin) return StdIn();
  if (Step()) return true;
  if (!Config::data.lst && !Config::data.mul) return false;
  Finish();
  return NextLine();
}

}  // namespace

bool First(FIO2::TPolicy policy) {
  bool got = FirstMatch(policy);
  while (got && Passed())
    got = NextMatch();
  return got;
}

bool Next() {
  bool got = NextMatch();
  while (got && Passed())
    got = NextMatch();
  return got;
}

bool Peek(int k, Types::TPthStr& p, std::uint64_t& size) {
  if (Config::data.sin || (Config::data.rec && !inFiles) || k >= kAhead) return false;
  // Entries of the listing under way, read ahead; never past an entry that
  // is to stop the program or one passed by (it would shift the others).
  int j = 0;
  if (!once) {
    if (der.wsp == nullptr || der.hnd == Plat::kInvalidHandle || der.hnd == 0) return false;
    for (j = aheadOk < k ? aheadOk : k; j <= k; ++j) {
      const int at = Slot(j);
      if (j == nAhead) {
        aheadGot[at] = FIO2::ReadAheadEntry(der);
        ahead[at] = der;
        ++nAhead;
      }
      if (j < aheadOk) continue;
      if (!aheadGot[at]) break;
      if (ahead[at].due) return false;
      if (!Config::excludes.empty() && Config::Excluded(ahead[at].name)) return false;
      aheadOk = j + 1;
    }
    if (j > k) {
      const FIO2::DirEntry& e = ahead[Slot(k)];
      PathOf(e, p);
      size = Types::Big(e.size);
      return true;
    }
    // The listing ends at j, silently unless it failed part way.
    if (ahead[Slot(j)].lost != 0) return false;
  }
  // Then the names after this one, each of one file, as long as they are.
  if (Config::data.rec || !(Config::data.lst || Config::data.mul)) return false;
  const auto m = static_cast<std::size_t>(k - j);
  while (linesAhead.size() <= m) {
    TLineAhead l;
    if (linesStop || !PeekName(linesAhead.size(), l.name) || !LineFile(l.name, l.path, l.size)) {
      linesStop = true;
      return false;
    }
    linesAhead.push_back(std::move(l));
  }
  Types::Copy(p, Types::pthLen, linesAhead[m].path.c_str(),
              static_cast<std::uint32_t>(linesAhead[m].path.size() + 1));
  size = linesAhead[m].size;
  return true;
}

void Close() {
  Finish();
}

const char* ShownIn() {
  return over ? name.c_str() : in;
}

std::uint32_t ShownCap() {
  return over ? static_cast<std::uint32_t>(name.size() + 1) : Types::pthLen;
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
