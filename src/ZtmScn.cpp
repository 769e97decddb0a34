#include "ZtmScn.h"

#include "Con.h"
#include "ConSigs.h"
#include "Config.h"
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

// A 64-bit count in decimal, without fill.
void WrCount(SO::TBuffer& b, std::uint64_t x) {
  char d[21];
  int n = sizeof d - 1;
  d[n] = 0;
  do {
    d[--n] = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x != 0);
  SO::WrStr(b, d + n, static_cast<std::uint32_t>(sizeof d - 1 - n));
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
  SO::WrLngCard(b, r.cnt, 1);
  if (r.bad) {
    SO::WrStr(b, " pos ");
    Utils::WrLrgHex(b, r.badPos, false);
  }
  SO::WrStr(b, " top ");
  Utils::WrLrgHex(b, r.bad ? r.badTop : r.top, false);
  SO::WrStr(b, " src \"");
  SO::WrStr(b, FNames::in);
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
  WrCount(b, tels);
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

  ok = FNames::First();
  if (!ok) Error();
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
