// The configuration record from the command line: options, names, help and their errors.
#include "Config.h"

#include <cstring>

#include "Args.h"
#include "Con.h"
#include "FIO2.h"
#include "Lib2.h"
#include "Lib3.h"
#include "Lst.h"
#include "Plat.h"
#include "Rep.h"
#include "Utils.h"

namespace Config {

TDataDesc data;
std::vector<std::string> names;
std::string inName;
std::vector<std::string> excludes;
std::string stateFile;
bool quick = false;
std::uint64_t recheckK = 0;
std::uint64_t recheckN = 0;
std::string reportFile;

namespace {

bool done = false;

const char kPrg[] = "ZtmScn";
constexpr std::uint32_t kVer = 6;
const char kExt[] = "2026-10-06";  // and in res/ZtmScn.rc

void InitDir() {
  FIO2::GetDirX(data.dir, Types::pthLen);
}

[[noreturn]] void Help() {
  static const char* const kLines[] = {
      "option = '-h'      (* show this info and exit *)",
      "       | '-0'      (* names of the list end with a NUL byte, not a line end *)",
      "       | '-b'      (* bin file input *)",
      "       | '-c'      (* copy of each faulty file up to its first fault, as -s -e *)",
      "       | '-d'      (* switch on debug mode *)",
      "       | '-e'      (* exit code 1 if a file is faulty, 2 if none matched *)",
      "       | '-i'      (* check standard input; infile only names it *)",
      "       | '-j'      (* JSON lines on standard output, for programs *)",
      "       | '-l'      (* infile lists the names to check, '-' standard input *)",
      "       | '-m'      (* every name is an input; no outfile *)",
      "       | '-n'      (* with -c, -x: say what each copy would hold, write nothing *)",
      "       | '-p'      (* every telegram whole: number, position, payload *)",
      "       | '-q'      (* quiet: intact files write nothing *)",
      "       | '-r'      (* also check matching files in subdirectories *)",
      "       | '-s'      (* verdict line per file and a total *)",
      "       | '-t'      (* statistics: sizes, lengths and references of each file *)",
      "       | '-v'      (* switch on verbose mode *)",
      "       | '-x'      (* copy of each faulty file, every intact telegram kept *)",
      "       | '--tel=N' | '--tel=N-M' | '--tel=N-'  (* with -p, -d: telegrams N to M *)",
      "       | '--pos=P' | '--pos=P-Q' | '--pos=P-'  (* with -p, -d: telegrams at hex positions P to below Q *)",
      "       | '--progress' | '--no-progress'  (* a status line on standard error: always, never *)",
      "       | '--exclude=PATTERN'  (* pass by files whose name matches; repeatable *)",
      "       | '--table=tsv' | '--table=csv'  (* one row a file on standard output, as -t *)",
      "       | '--state=FILE'  (* a digest per file in FILE (SQLite): new, same, changed, corrupt, missing *)",
      "       | '--quick'  (* with --state: files of unchanged size and time are not read *)",
      "       | '--recheck=K/N'  (* with --quick: read slice K of N all the same *)",
      "       | '--report=FILE'  (* after the run, a page of HTML that shows it at a glance *) .",
  };
  SO::TLine b;
  SO::WrStr(b, "(* ");
  WrInfo(b);
  SO::WrStr(b, " *)");
  Rep::rep->HelpLine(b.text, sizeof b.text);
  SO::Clear(b);
  SO::WrStr(b, "syntax = '");
  SO::WrStr(b, kPrg);
  SO::WrStr(b, "' { option } [ infile [ outfile ] ] .");
  Rep::rep->HelpLine(b.text, sizeof b.text);
  for (const char* line : kLines)
    Rep::rep->HelpLine(line, 128);
  Lib3::SetReturnCode(0);
  Lib3::Stop(9);
}

// A command-line error: "Error: <t>", the argument it is about (a name
// shown safely) when there is one, a hint when there is one, and where
// help is.
[[noreturn]] void Fail(const char* t, const char* arg, std::uint32_t cap, bool name,
                       const char* hint = nullptr) {
  // The lines of the original are one line of 128 characters; one with a
  // hint has room for it.
  char text[512];
  SO::TBuffer b;
  SO::Init(b, text, hint == nullptr ? 128 : sizeof text);
  SO::WrStr(b, "Error: ");
  SO::WrStr(b, t, 128);
  if (arg != nullptr) {
    SO::WrStr(b, ": '");
    if (name) {
      SO::WrName(b, arg, hint == nullptr ? cap : (cap < 128 ? cap : 128));
    } else {
      SO::WrStr(b, arg, cap);
    }
    SO::WrStr(b, "'");
  }
  SO::WrLn(b);
  if (hint != nullptr) {
    SO::WrStr(b, hint, 256);
    SO::WrLn(b);
  }
  SO::WrStr(b, "Try '");
  SO::WrStr(b, kPrg);
  SO::WrStr(b, " -h' for help.");
  Lib3::FatalError(text, hint == nullptr ? 128 : sizeof text);
}

[[noreturn]] void Error(const char* t) {
  Fail(t, Args::len > 0 ? Args::str : nullptr, Args::kStrLen, false);
}

// An option that is no option of ours.  When the argument names a file and
// the run is one of ours, it most likely came from an unquoted glob
// ("ZtmScn -m -s *.ztm" beside "--help.ztm"): say how such a name is given.
[[noreturn]] void InvalidOption() {
  const std::string& a = Args::Raw();
  if (OursGiven() && a.size() < Types::pthLen && FIO2::Exists(a.c_str(), Types::pthLen)) {
    Fail("Invalid option", Args::str, Args::kStrLen, true,
         "Hint: a name that begins with '-' goes after '--': ZtmScn -m -s -- *.ztm");
  }
  Error("Invalid option");
}

// An outfile that names an existing plain file, with what to do instead.
[[noreturn]] void OutfileIsInput() {
  Fail("Unexpected argument", data.out, Types::pthLen, true,
       "Hint: quote a pattern (\"*.ztm\") so that the shell does not expand it;"
       " -l checks a list of names.");
}

// A list that cannot be opened or read, before any file is touched.
[[noreturn]] void ListError() {
  Fail("Cannot read list", data.in, Types::pthLen, true);
}

// Options are compared whole and case-sensitively: one letter each, or a
// word after "--".
bool Is(char c) {
  return Args::len == 1 && Args::str[0] == c;
}
bool IsWord(const char* w) {
  std::uint32_t k = 0;
  for (; w[k] != 0; ++k) {
    if (k + 1 >= Args::len || Args::str[k + 1] != w[k]) return false;
  }
  return Args::str[0] == '-' && Args::len == k + 1;
}

// A word option with a value ("--tel=5"): the value, or nullptr.
const char* ValueOf(const char* w) {
  const std::size_t n = std::strlen(w);
  if (Args::len <= n + 1 || Args::str[0] != '-' || std::strncmp(Args::str + 1, w, n) != 0) {
    return nullptr;
  }
  return Args::str[n + 1] == '=' ? Args::str + n + 2 : nullptr;
}

// A number of `base` 10 or 16 at p, advanced past it: false without a
// digit or beyond 64 bits.
bool Number(const char*& p, unsigned base, std::uint64_t& x) {
  x = 0;
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;  // as positions are often written
  const char* start = p;
  for (;; ++p) {
    unsigned d = 0;
    if (*p >= '0' && *p <= '9') {
      d = static_cast<unsigned>(*p - '0');
    } else if (base == 16 && *p >= 'A' && *p <= 'F') {
      d = static_cast<unsigned>(*p - 'A' + 10);
    } else if (base == 16 && *p >= 'a' && *p <= 'f') {
      d = static_cast<unsigned>(*p - 'a' + 10);
    } else {
      break;
    }
    if (x > (UINT64_MAX - d) / base) return false;
    x = x * base + d;
  }
  return p != start;
}

// "N", "N-M" or "N-" (with `single`) into lo..hi; hi is UINT64_MAX when
// open.  False when malformed.
bool Range(const char* v, unsigned base, bool single, std::uint64_t& lo, std::uint64_t& hi) {
  if (!Number(v, base, lo)) return false;
  hi = lo;
  if (*v == 0) return single;
  if (*v++ != '-') return false;
  hi = UINT64_MAX;
  if (*v == 0) return true;
  return Number(v, base, hi) && *v == 0 && hi >= lo;
}

[[noreturn]] void BadSelection() {
  Fail("Invalid selection", Args::Raw().c_str(), Args::kStrLen, true);
}

// --tel and --pos: the one selection both narrow.
std::string selection;  // the last one given, as given
void Select() {
  selection = Args::Raw();
  data.sel = true;
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  if (const char* v = ValueOf("tel")) {
    // Telegrams are numbered from 1, both ends inclusive.
    if (!Range(v, 10, true, lo, hi) || lo == 0) BadSelection();
    data.telLo = lo;
    data.telHi = hi;
  } else {
    // Positions of length fields, the end exclusive; one position alone
    // is the telegram whose length field begins there.
    const char* p = ValueOf("pos");
    if (!Range(p, 16, true, lo, hi)) BadSelection();
    const bool one = std::strchr(p, '-') == nullptr;
    data.posLo = lo;
    data.posHi = one && hi != UINT64_MAX ? hi + 1 : hi;
  }
}

// --exclude=PATTERN: a pattern of file names.  One that is empty or holds
// a separator could match no file's name: refused, not ignored.
void Exclude(const char* x) {
  bool sep = *x == 0;
  for (const char* c = x; *c != 0; ++c) {
    if (Plat::IsSep(*c)) sep = true;
  }
  if (sep) Fail("Invalid pattern", Args::Raw().c_str(), Args::kStrLen, true);
  excludes.emplace_back(x);
}

void Options() {
  while (Args::sym == Args::symOpt) {
    if (Is('?') || Is('h') || IsWord("help")) {
      Help();
    } else if (IsWord("version")) {
      Version();
    } else if (Is('d')) {
      data.dbg = true;
    } else if (Is('v')) {
      data.vrb = true;
    } else if (Is('b')) {
      data.bin = true;
    } else if (Is('s')) {
      data.sum = true;
    } else if (Is('e')) {
      data.sts = true;
    } else if (Is('r')) {
      if (data.sin) Error("Conflicting options");
      data.rec = true;
    } else if (Is('c') || Is('x')) {
      // The copy reads the file again: never standard input.
      if (data.sin || data.cut || data.sal) Error("Conflicting options");
      (Args::str[0] == 'c' ? data.cut : data.sal) = true;
      data.sum = true;
      data.sts = true;
    } else if (Is('i')) {
      // A state knows files by their paths: standard input has none.
      if (data.rec || data.lst || data.mul || data.cut || data.sal || !stateFile.empty()) {
        Error("Conflicting options");
      }
      data.sin = true;
    } else if (Is('j')) {
      if (data.tbl != 0) Error("Conflicting options");
      data.jsn = true;
    } else if (Is('l')) {
      if (data.sin || data.mul) Error("Conflicting options");
      data.lst = true;
    } else if (Is('m')) {
      if (data.sin || data.lst) Error("Conflicting options");
      data.mul = true;
    } else if (Is('n')) {
      data.dry = true;
    } else if (Is('q')) {
      data.qui = true;
    } else if (Is('t')) {
      data.stt = true;
      data.sum = true;
    } else if (Is('0')) {
      data.nul = true;
    } else if (Is('p')) {
      data.dmp = true;
    } else if (IsWord("progress")) {
      data.bar = 1;
    } else if (IsWord("no-progress")) {
      data.bar = 2;
    } else if (ValueOf("tel") != nullptr || ValueOf("pos") != nullptr) {
      Select();
    } else if (const char* x = ValueOf("exclude")) {
      Exclude(x);
    } else if (const char* f = ValueOf("state")) {
      if (*f == 0) Fail("Invalid option", Args::Raw().c_str(), Args::kStrLen, true);
      if (data.sin) Error("Conflicting options");
      stateFile = f;
      data.ste = true;
      data.sum = true;
    } else if (const char* f = ValueOf("report")) {
      if (*f == 0) Fail("Invalid option", Args::Raw().c_str(), Args::kStrLen, true);
      reportFile = f;
    } else if (IsWord("quick")) {
      quick = true;
    } else if (const char* k = ValueOf("recheck")) {
      // K/N: the slice K of N, K below N.
      std::uint64_t n = 0;
      if (!Number(k, 10, recheckK) || *k++ != '/' || !Number(k, 10, n) || *k != 0 || n == 0 ||
          recheckK >= n) {
        Fail("Invalid option", Args::Raw().c_str(), Args::kStrLen, true);
      }
      recheckN = n;
    } else if (const char* t = ValueOf("table")) {
      const bool tsv = std::strcmp(t, "tsv") == 0;
      if (!tsv && std::strcmp(t, "csv") != 0) {
        Fail("Invalid option", Args::Raw().c_str(), Args::kStrLen, true);
      }
      if (data.jsn) Error("Conflicting options");
      data.tbl = tsv ? 1 : 2;
      data.stt = true;
      data.sum = true;
    } else {
      InvalidOption();
    }
    Args::Read();
  }
}

bool named = false;  // an infile was given

void TakeName(Types::TPthStr& d) {
  if (&d == &data.in) inName = Args::Raw();
  Types::Copy(d, Types::pthLen, Args::str, Args::kStrLen);
  Args::Read();
  Options();
}

void ParseArgs() {
  Args::Reset();
  // With an option of ours an option is taken whole or not at all: one
  // cut to what the scanner holds could be another number.
  if (OursGiven()) {
    const std::string* big = Args::TooLong();
    if (big != nullptr) Fail("Argument too long", big->c_str(), 64, false);
  }
  Args::Read();
  Options();
  named = Args::sym == Args::symArg;
  if (Args::Has('m')) {
    // Every name is an input, wherever the options stand.
    while (Args::sym == Args::symArg) {
      names.push_back(Args::Raw());
      if (names.size() == 1) Types::Copy(data.in, Types::pthLen, Args::str, Args::kStrLen);
      Args::Read();
      Options();
    }
  } else if (Args::sym == Args::symArg) {
    TakeName(data.in);
    if (Args::sym == Args::symArg) TakeName(data.out);
  }
  if (Args::sym != Args::symEOA) Error("Unexpected argument");
  // Two names where one pattern was meant (a shell expanded it): the
  // second would be the outfile nothing uses, a file never checked.
  if (Extended() && data.out[0] != 0 && FIO2::IsPlainFile(data.out, Types::pthLen)) {
    OutfileIsInput();
  }
  if (data.sin) {
    if (!named) {
      Types::Copy(data.in, Types::pthLen, "-", 2);
      inName = "-";
    }
    // Typed data is no recording: refuse rather than wait for it.
    if (Plat::sys->IsTerminal(Plat::sys->StdIn())) Error("Standard input is a terminal");
  }
  if (data.nul && !data.lst) Fail("Option needs -l", "0", 2, false);
  if (data.dry && !data.cut && !data.sal) Fail("Option needs -c or -x", "n", 2, false);
  if (quick && stateFile.empty()) Fail("Option needs --state", "quick", 6, false);
  if (recheckN != 0 && !quick) Fail("Option needs --quick", "recheck", 8, false);
  if (data.sel && !data.dmp && !data.dbg) {
    Fail("Option needs -p or -d", selection.c_str(), Args::kStrLen, true);
  }
  if (data.lst && !Lst::Open(data.in, Types::pthLen, data.nul)) ListError();
}

}  // namespace

void Version() {
  SO::TLine b;
  SO::WrStr(b, kPrg);
  SO::WrChar(b, ' ');
  SO::WrLngCard(b, kVer, 1);
  SO::WrStr(b, " (");
  SO::WrStr(b, kExt);
  SO::WrStr(b, ")");
  Con::WrLine(Plat::kOut, b.text);
  Plat::sys->Exit(0);
  Plat::Exit(0);  // a backend's Exit never returns; this keeps the promise
}

bool Extended() {
  return data.sum || data.sts || data.rec || data.sin || data.lst || data.jsn || data.mul ||
         data.qui || data.cut || data.sal || data.nul || data.stt || data.dmp || data.sel ||
         data.bar != 0 || data.tbl != 0 || data.dry || !excludes.empty() || !stateFile.empty() ||
         quick || recheckN != 0 || !reportFile.empty();
}

bool Excluded(const char* name) {
  for (const std::string& x : excludes) {
    if (Plat::sys->NameMatches(x.c_str(), name)) return true;
  }
  return false;
}

bool OursGiven() {
  for (const char c : {'s', 'e', 'r', 'i', 'j', 'l', 'm', 'n', 'q', 'c', 'x', '0', 't', 'p'}) {
    if (Args::Has(c)) return true;
  }
  return Args::HasWord("tel=", true) || Args::HasWord("pos=", true) ||
         Args::HasWord("progress") || Args::HasWord("no-progress") ||
         Args::HasWord("exclude=", true) || Args::HasWord("table=", true) ||
         Args::HasWord("state=", true) || Args::HasWord("quick") || Args::HasWord("recheck=", true) ||
         Args::HasWord("report=", true);
}

bool PerFile() {
  return data.sum || data.sts || data.jsn;
}

void WrInfo(SO::TBuffer& b) {
  Rep::WrBanner(b, data);
}

void InitModule() {
  if (done) return;
  done = true;
  Con::InitModule();
  Utils::InitModule();
  SO::InitModule();
  Args::InitModule();
  Lib3::InitModule();
  Lib2::InitModule();
  FIO2::InitModule();
  Lst::InitModule();
  Rep::InitModule();
  Types::InitModule();
  Setup();
}

void Setup() {
  Lib2::Fill(data, 0);
  data.telLo = 1;  // no selection: every telegram
  data.telHi = UINT64_MAX;
  data.posHi = UINT64_MAX;
  Rep::Configure(data);  // its switches say which lines the reporter writes
  names.clear();
  excludes.clear();
  stateFile.clear();
  quick = false;
  recheckK = 0;
  recheckN = 0;
  reportFile.clear();
  named = false;
  Types::Copy(data.prg, kPrg);
  data.ver = kVer;
  Types::Copy(data.ext, kExt);
  Types::Copy(data.in, Types::pthLen, "tst.ztm", 8);
  inName = "tst.ztm";
  InitDir();
  ParseArgs();
  Rep::rep->Configuration(data);
}

}  // namespace Config
