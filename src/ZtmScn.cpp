#include "ZtmScn.h"

#include "Args.h"
#include "Con.h"
#include "ConSigs.h"
#include "Config.h"
#include "FIO2.h"
#include "FNames.h"
#include "Jsn.h"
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
  if (Jsn::on) {
    Jsn::TRec r;
    Jsn::Begin(r);
    Jsn::Path(r, Config::data.in, sizeof Config::data.in);
    Jsn::Key(r, "status");
    Jsn::Str(r, "none", 5);
    Jsn::End(r);
    Jsn::Write(r);
    return;
  }
  Con::WrLine(Plat::kOut, "ZtmScn: infile does not exist");
}

// The debug record: where the telegram began, its length, its reference
// (format 7) and its first 16 bytes in hex.
void TelRecord() {
  Jsn::TRec r;
  Jsn::Begin(r);
  Jsn::Key(r, "pos");
  Jsn::Lrg(r, Rdr::pos);
  Jsn::Key(r, "len");
  Jsn::Num(r, Rdr::len);
  if (Rdr::fmt == 7) {
    Jsn::Key(r, "ref");
    Jsn::Num(r, Rdr::ref);
  }
  Jsn::Key(r, "data");
  Jsn::Hex(r, Rdr::tel, Rdr::len < 16 ? Rdr::len : 16);
  Jsn::End(r);
  Jsn::Write(r);
}

// A file's record: its path, verdict, format, count and end, and its first
// fault.
void FileRecord(const Rdr::TResult& v) {
  Jsn::TRec r;
  Jsn::Begin(r);
  Jsn::Path(r, FNames::in, sizeof FNames::in);
  Jsn::Key(r, "status");
  Jsn::Str(r, v.bad ? "bad" : "ok", 4);
  Jsn::Key(r, "fmt");
  Jsn::Num(r, v.fmt);
  Jsn::Key(r, "cnt");
  Jsn::Num(r, v.cnt);
  Jsn::Key(r, "top");
  Jsn::Lrg(r, v.top);
  if (v.bad) {
    Jsn::Key(r, "fault");
    Jsn::Obj(r);
    Jsn::Key(r, "text");
    Jsn::Str(r, v.text, 128);
    if (v.sys) {
      Jsn::Key(r, "error");
      Jsn::Num(r, v.err);
    }
    Jsn::Key(r, "pos");
    Jsn::Lrg(r, v.badPos);
    Jsn::Key(r, "top");
    Jsn::Lrg(r, v.badTop);
    Jsn::End(r);
  }
  Jsn::End(r);
  Jsn::Write(r);
}

// The debug line: length and the first 16 payload bytes.
void ShowTel() {
  if (!Config::data.dbg) return;
  if (Jsn::on) {
    TelRecord();
    return;
  }
  SO::TLine b;
  SO::WrStr(b, "ZtmScn: len ");
  SO::WrLngCard(b, Rdr::len, 1);
  SO::WrStr(b, " tel ");
  Utils::WrHex(b, Rdr::tel, Rdr::len, 0, Rdr::len < 16 ? Rdr::len : 16);
  Con::WrLine(Plat::kOut, b.text);
}

// Counts the file just closed and, with -s, writes its verdict line.  The
// fixed fields come first: a cut line loses only the end of the path.
void Verdict() {
  const Rdr::TResult& r = Rdr::res;
  ++files;
  ++(r.bad ? bad : good);
  tels += r.cnt;
  if (Jsn::on) {
    FileRecord(r);
    return;
  }
  if (!Config::data.sum) return;
  SO::TLine b;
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
  Con::WrLine(Plat::kOut, b.text);
}

// A subdirectory the walk could not enter counts as a faulty entry: a
// partly checked tree is never taken for a checked one.
void Total() {
  files += FNames::skp;
  bad += FNames::skp;
  if (Jsn::on) {
    Jsn::TRec r;
    Jsn::Begin(r);
    Jsn::Key(r, "files");
    Jsn::Num(r, files);
    Jsn::Key(r, "ok");
    Jsn::Num(r, good);
    Jsn::Key(r, "bad");
    Jsn::Num(r, bad);
    Jsn::Key(r, "cnt");
    Jsn::Num(r, tels);
    Jsn::End(r);
    Jsn::Write(r);
    return;
  }
  if (!Config::data.sum) return;
  SO::TLine b;
  SO::WrStr(b, "ZtmScn: files ");
  SO::WrLngCard(b, files, 1);
  SO::WrStr(b, " ok ");
  SO::WrLngCard(b, good, 1);
  SO::WrStr(b, " bad ");
  SO::WrLngCard(b, bad, 1);
  SO::WrStr(b, " cnt ");
  SO::WrLrgCard(b, tels);
  Con::WrLine(Plat::kOut, b.text);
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
  // JSON or text is settled before a signal's line can be written: a
  // consumer of -j never sees a text line, not even from the first
  // milliseconds.
  Args::InitModule();
  Jsn::on = Args::Has('j');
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
  FIO2::lenient = Config::data.sum || Config::data.sts || Config::data.jsn;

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
