#include "ZtmScn.h"

#include "Con.h"
#include "ConSigs.h"
#include "Config.h"
#include "FIO2.h"
#include "FNames.h"
#include "Lib3.h"
#include "Rdr.h"
#include "SO.h"
#include "Ticks.h"
#include "Utils.h"

namespace ZtmScn {

namespace {

bool ok = false;

// What the files came to, for the verdicts, the total and the exit code.
std::uint32_t files = 0;
std::uint32_t good = 0;
std::uint32_t bad = 0;
std::uint64_t tels = 0;

void Error() {
  Con::WrLine(Plat::kOut, "ZtmScn: infile does not exist");
}

// The debug line: length and the first 16 payload bytes.
void ShowTel() {
  if (!Config::data.dbg) return;
  char s[128];
  SO::TBuffer b;
  SO::Init(b, s);
  SO::WrStr(b, "ZtmScn: len ");
  SO::WrLngCard(b, Rdr::len, 1);
  SO::WrStr(b, " tel ");
  Utils::WrHex(b, Rdr::tel, Rdr::len, 0, Rdr::len < 16 ? Rdr::len : 16);
  Con::WrLine(Plat::kOut, s);
}

// Counts the file just closed and, with -s, writes its verdict line.  The
// fixed fields come first: a cut line loses only the end of the path.
void Verdict() {
  const Rdr::TResult& r = Rdr::res;
  ++files;
  ++(r.bad ? bad : good);
  tels += r.cnt;
  if (!Config::data.sum) return;
  char s[128];
  SO::TBuffer b;
  SO::Init(b, s);
  if (r.bad) {
    SO::WrStr(b, "ZtmScn: bad cnt ");
  } else {
    SO::WrStr(b, "ZtmScn: ok cnt ");
  }
  SO::WrLrgCard(b, r.cnt);
  if (r.bad) {
    SO::WrStr(b, " pos ");
    Utils::WrLrgHex(b, r.badPos, false);
  }
  SO::WrStr(b, " top ");
  Utils::WrLrgHex(b, r.bad ? r.badTop : r.top, false);
  SO::WrStr(b, " src \"");
  SO::WrName(b, FNames::in);
  SO::WrStr(b, "\"");
  Con::WrLine(Plat::kOut, s);
}

// A subdirectory the walk could not enter counts as a faulty entry: a
// partly checked tree is never taken for a checked one.
void Total() {
  files += FNames::skp;
  bad += FNames::skp;
  if (!Config::data.sum) return;
  char s[128];
  SO::TBuffer b;
  SO::Init(b, s);
  SO::WrStr(b, "ZtmScn: files ");
  SO::WrLngCard(b, files, 1);
  SO::WrStr(b, " ok ");
  SO::WrLngCard(b, good, 1);
  SO::WrStr(b, " bad ");
  SO::WrLngCard(b, bad, 1);
  SO::WrStr(b, " cnt ");
  SO::WrLrgCard(b, tels);
  Con::WrLine(Plat::kOut, s);
}

// 0 without -e; with it 0 for intact files only, 1 when one was faulty,
// 2 when nothing was checked.
std::uint8_t ExitCode() {
  if (!Config::data.sts) return 0;
  return files == 0 ? 2 : bad > 0 ? 1 : 0;
}

}  // namespace

void Main() {
  Ticks::InitModule();
  ConSigs::InitModule();
  Config::InitModule();
  Rdr::InitModule();
  FNames::InitModule();
  Utils::InitModule();
  SO::InitModule();
  Lib3::InitModule();
  Con::InitModule();
  // Runs that give every file its verdict go on past a file the system
  // refuses; a plain run keeps the fatal stop callers may rely on.
  FIO2::lenient = Config::data.sum || Config::data.sts;

  ok = FNames::First();
  // With -l the list's lines speak for themselves; only an empty list is
  // "no input".
  if (!ok && (!Config::data.lst || FNames::names == 0)) Error();
  while (ok) {
    Rdr::Open();
    Rdr::Read();
    if (Config::data.dbg) {
      while (Rdr::ok) {
        ShowTel();
        Rdr::Read();
      }
    } else {
      while (Rdr::ok)  // the scan proper: nothing but the telegrams
        Rdr::Read();
    }
    Rdr::Close();
    Verdict();
    ok = FNames::Next();
  }
  FNames::Close();
  Total();
  Lib3::SetReturnCode(ExitCode());
  Lib3::Stop(0);
}

}  // namespace ZtmScn
