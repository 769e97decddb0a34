#include "Config.h"

#include "Args.h"
#include "Con.h"
#include "FIO2.h"
#include "Jsn.h"
#include "Lib2.h"
#include "Lib3.h"
#include "Lst.h"
#include "Utils.h"

namespace Config {

TDataDesc data;

namespace {

bool done = false;

const char kPrg[] = "ZtmScn";
constexpr std::uint32_t kVer = 6;
const char kExt[] = "2026-10-06";  // and in res/ZtmScn.rc

void InitDir() {
  FIO2::GetDirX(data.dir);
}

[[noreturn]] void Help() {
  static const char* const kLines[] = {
      "option = '-h'      (* show this info and exit *)",
      "       | '-b'      (* bin file input *)",
      "       | '-d'      (* switch on debug mode *)",
      "       | '-e'      (* exit code 1 if a file is faulty, 2 if none matched *)",
      "       | '-i'      (* check standard input; infile only names it *)",
      "       | '-j'      (* JSON lines on standard output, for programs *)",
      "       | '-l'      (* infile lists the names to check, '-' standard input *)",
      "       | '-r'      (* also check matching files in subdirectories *)",
      "       | '-s'      (* verdict line per file and a total *)",
      "       | '-v'      (* switch on verbose mode *) .",
  };
  SO::TLine b;
  SO::WrStr(b, "(* ");
  WrInfo(b);
  SO::WrStr(b, " *)");
  Con::WrLine(Plat::kOut, b.text);
  SO::Clear(b);
  SO::WrStr(b, "syntax = '");
  SO::WrStr(b, kPrg);
  SO::WrStr(b, "' { option } [ infile [ outfile ] ] .");
  Con::WrLine(Plat::kOut, b.text);
  for (const char* line : kLines) {
    SO::Clear(b);
    SO::WrStr(b, line, 128);
    Con::WrLine(Plat::kOut, b.text);
  }
  Lib3::SetReturnCode(0);
  Lib3::Stop(9);
}

// A command-line error: "Error: <t>", the argument it is about (a name
// shown safely) when there is one, and where help is.
[[noreturn]] void Fail(const char* t, const char* arg, std::uint32_t cap, bool name) {
  SO::TLine b;
  SO::WrStr(b, "Error: ");
  SO::WrStr(b, t, 128);
  if (arg != nullptr) {
    SO::WrStr(b, ": '");
    if (name) {
      SO::WrName(b, arg, cap);
    } else {
      SO::WrStr(b, arg, cap);
    }
    SO::WrStr(b, "'");
  }
  SO::WrLn(b);
  SO::WrStr(b, "Try '");
  SO::WrStr(b, kPrg);
  SO::WrStr(b, " -h' for help.");
  Lib3::FatalError(b.text);
}

[[noreturn]] void Error(const char* t) {
  Fail(t, Args::len > 0 ? Args::str : nullptr, Args::kStrLen, false);
}

// An outfile that names an existing plain file, with what to do instead:
// the error as the others are written, a hint line between.
[[noreturn]] void OutfileIsInput() {
  char t[512];
  SO::TBuffer b;
  SO::Init(b, t);
  SO::WrStr(b, "Error: Unexpected argument: '");
  SO::WrName(b, data.out, sizeof data.out);
  SO::WrStr(b, "'");
  SO::WrLn(b);
  SO::WrStr(b, "Hint: quote a pattern (\"*.ztm\") so that the shell does not expand it;");
  SO::WrStr(b, " -l checks a list of names.");
  SO::WrLn(b);
  SO::WrStr(b, "Try '");
  SO::WrStr(b, kPrg);
  SO::WrStr(b, " -h' for help.");
  Lib3::FatalError(t, sizeof t);
}

// A list that cannot be opened or read, before any file is touched.
[[noreturn]] void ListError() {
  Fail("Cannot read list", data.in, sizeof data.in, true);
}

// Options are compared whole and case-sensitively: one letter each.
bool Is(char c) {
  return Args::len == 1 && Args::str[0] == c;
}

void Options() {
  while (Args::sym == Args::symOpt) {
    if (Is('?') || Is('h')) {
      Help();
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
    } else if (Is('i')) {
      if (data.rec || data.lst) Error("Conflicting options");
      data.sin = true;
    } else if (Is('j')) {
      data.jsn = true;
    } else if (Is('l')) {
      if (data.sin) Error("Conflicting options");
      data.lst = true;
    } else {
      Error("Invalid option");
    }
    Args::Read();
  }
}

bool named = false;  // an infile was given

void TakeName(Types::TPthStr& d) {
  Types::Copy(d, Types::kPthLen, Args::str, Args::kStrLen);
  Args::Read();
  Options();
}

void ParseArgs() {
  Args::Reset();
  Args::Read();
  Options();
  named = Args::sym == Args::symArg;
  if (Args::sym == Args::symArg) {
    TakeName(data.in);
    if (Args::sym == Args::symArg) TakeName(data.out);
  }
  if (Args::sym != Args::symEOA) Error("Unexpected argument");
  // Two names where one pattern was meant (a shell expanded it): the
  // second would be the outfile nothing uses, a file never checked.
  if (Extended() && data.out[0] != 0 && FIO2::IsPlainFile(data.out, sizeof data.out)) {
    OutfileIsInput();
  }
  if (data.sin) {
    if (!named) Types::Copy(data.in, "-");
    // Typed data is no recording: refuse rather than wait for it.
    if (Plat::sys->IsTerminal(Plat::sys->StdIn())) Error("Standard input is a terminal");
  }
  if (data.lst && !Lst::Open(data.in, sizeof data.in)) ListError();
  Jsn::on = data.jsn;
}

// The configuration as one record, every field always.
void ShowRecord() {
  Jsn::TRec r;
  Jsn::Begin(r);
  Jsn::Key(r, "config");
  Jsn::Obj(r);
  auto str = [&](const char* k, const char* v, std::uint32_t cap) {
    Jsn::Key(r, k);
    Jsn::Str(r, v, cap);
  };
  auto flag = [&](const char* k, bool v) {
    Jsn::Key(r, k);
    Jsn::Bool(r, v);
  };
  str("prg", data.prg, sizeof data.prg);
  Jsn::Key(r, "ver");
  Jsn::Num(r, data.ver);
  str("ext", data.ext, sizeof data.ext);
  flag("dbg", data.dbg);
  flag("vrb", data.vrb);
  flag("bin", data.bin);
  Jsn::Name(r, "dir", data.dir, sizeof data.dir);
  Jsn::Name(r, "in", data.in, sizeof data.in);
  Jsn::Name(r, "out", data.out, sizeof data.out);
  flag("sum", data.sum);
  flag("sts", data.sts);
  flag("rec", data.rec);
  flag("sin", data.sin);
  flag("jsn", data.jsn);
  flag("lst", data.lst);
  Jsn::End(r);
  Jsn::End(r);
  Jsn::Write(r);
}

void Show() {
  if (Jsn::on) {
    if (data.vrb) ShowRecord();
    return;
  }
  SO::TLine b;
  auto out = [&] {
    if (data.vrb) Con::WrLine(Plat::kOut, b.text);
  };
  auto begin = [&](const char* label) {
    SO::Clear(b);
    SO::WrStr(b, "  ");
    SO::WrStrAdj(b, label, 4, -3);
    SO::WrChar(b, ' ');
  };
  auto showStr = [&](const char* label, const char* v, std::uint32_t cap) {
    begin(label);
    SO::WrChar(b, '\'');
    SO::WrName(b, v, cap);  // only names vary; the constants have no control bytes
    SO::WrChar(b, '\'');
    out();
  };
  auto showCard = [&](const char* label, std::uint32_t v) {
    begin(label);
    SO::WrLngCard(b, v, 1);
    out();
  };
  WrInfo(b);
  out();
  SO::Clear(b);
  SO::WrStr(b, "config");
  out();
  showStr("prg", data.prg, sizeof data.prg);
  showCard("ver", data.ver);
  showStr("ext", data.ext, sizeof data.ext);
  showCard("dbg", data.dbg ? 1 : 0);
  showCard("vrb", data.vrb ? 1 : 0);
  showCard("bin", data.bin ? 1 : 0);
  showStr("dir", data.dir, sizeof data.dir);
  showStr("in ", data.in, sizeof data.in);
  showStr("out", data.out, sizeof data.out);
  // Lines of the options added later show only when on, so that a run
  // without them displays what it always did.
  if (data.sum) showCard("sum", 1);
  if (data.sts) showCard("sts", 1);
  if (data.rec) showCard("rec", 1);
  if (data.sin) showCard("sin", 1);
  if (data.lst) showCard("lst", 1);
}

}  // namespace

bool Extended() {
  return data.sum || data.sts || data.rec || data.sin || data.lst || data.jsn;
}

void WrInfo(SO::TBuffer& b) {
  SO::WrStr(b, kPrg);
  SO::WrStr(b, " v");
  SO::WrLngCard(b, kVer, 1);
  SO::WrStr(b, " (");
  SO::WrStr(b, kExt);
  SO::WrStr(b, "): ZTM file reader.");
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
  Jsn::InitModule();
  Types::InitModule();
  Setup();
}

void Setup() {
  Lib2::Fill(data, 0);
  named = false;
  Types::Copy(data.prg, kPrg);
  data.ver = kVer;
  Types::Copy(data.ext, kExt);
  Types::Copy(data.in, "tst.ztm");
  InitDir();
  ParseArgs();
  Show();
}

}  // namespace Config
