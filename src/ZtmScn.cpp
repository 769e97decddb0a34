#include "ZtmScn.h"

#include "Ahead.h"
#include "Args.h"
#include "Con.h"
#include "ConSigs.h"
#include "Config.h"
#include "FIO2.h"
#include "FNames.h"
#include "Fix.h"
#include "Lib3.h"
#include "Plat.h"
#include "Prog.h"
#include "Rdr.h"
#include "Rep.h"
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
// -t: the files' bytes and the figures of all their telegrams.
std::uint64_t bytes = 0;
Stat::TAgg all;

// Counts the file just closed and reports its verdict, with its repaired
// copy when one is asked for and the file is faulty.
void Verdict(const Rdr::TResult& r) {
  ++files;
  ++(r.bad ? bad : good);
  Prog::Checked(r.bad);
  tels += r.cnt;
  bytes += r.size;
  all.Merge(r.stats);
  Rep::TCopy copy;
  if (r.bad && Fix::Wanted()) Fix::Make(r, copy);
  Rep::rep->Verdict(FNames::ShownIn(), FNames::ShownCap(), r, copy);
}

// What every reader of the run is asked to do besides the check.
Rdr::TOptions ReaderOptions() {
  Rdr::TOptions o;
  o.stats = Config::data.stt;
  o.raws = Config::data.dmp;
  o.stdIn = Config::data.sin;
  o.codecs = Config::Extended();
  return o;
}

// The small files the listing holds from the skip-th next on, as many as a
// job takes, up to the first that is not to be asked for: how many.
int Gather(int skip, Types::TPthStr (&next)[Ahead::kBatch]) {
  int n = 0;
  std::uint64_t size = 0;
  while (n < Ahead::kBatch && skip + n < FNames::kAhead &&
         FNames::Peek(skip + n, next[n], size) && size <= Ahead::kCap)
    ++n;
  return n;
}

// Entries that are faulty without being files (directories not entered or
// not listed whole, list lines without a match) count as faulty: a partly
// checked tree is never taken for a checked one.
void Total() {
  files += FNames::skp;
  bad += FNames::skp;
  Rep::rep->Total(files, good, bad, tels, bytes, all);
}

// 0 without -e; with it 0 for intact files only, 1 when one was faulty,
// 2 when nothing was checked, 3 when a copy that was due was not written.
std::uint8_t ExitCode() {
  if (!Config::data.sts) return 0;
  return files == 0 ? 2 : Fix::unwritten > 0 ? 3 : bad > 0 ? 1 : 0;
}

}  // namespace

void Main() {
  Ticks::InitModule();
  // JSON or text is settled before anything can be written, a signal's
  // line included: a consumer of -j never sees a text line.
  Args::InitModule();
  if (Args::HasWord("version")) {
    Con::InitModule();
    Config::Version();
  }
  Rep::InitModule();
  Rep::Choose(Args::Has('j'));
  // Paths as long as the system allows with an option of ours, 128
  // characters in the plain run: settled before the current directory is
  // read.
  Types::SetLongPaths(Config::OursGiven());
  ConSigs::InitModule();
  Config::InitModule();
  Rdr::InitModule();
  FNames::InitModule();
  Fix::InitModule();
  Utils::InitModule();
  SO::InitModule();
  Lib3::InitModule();
  Con::InitModule();
  Prog::InitModule();
  Ahead::InitModule();
  // A tool that reads our lines gets them in blocks.
  Con::Block(Config::Extended() && !Plat::sys->IsConsole(Plat::kOut));
  // A terminal watching a run of ours gets a status line, a log asked for
  // one a line a second.
  const bool term = Plat::sys->IsConsole(Plat::kErr);
  if (Config::Extended() && Config::data.bar != 2 && (term || Config::data.bar == 1)) {
    Prog::Start(term);
  }
  // Runs that give every file its verdict go on past a file the system
  // refuses; a plain run keeps the fatal stop callers may rely on.
  const FIO2::TPolicy policy = Config::PerFile() ? FIO2::TPolicy::kPerFile : FIO2::TPolicy::kStop;

  Ahead::Start();

  // Debug mode and -p: the telegram lines of the selection (all by default).
  Rdr::TSelection sel;
  sel.telLo = Config::data.telLo;
  sel.telHi = Config::data.telHi;
  sel.posLo = Config::data.posLo;
  sel.posHi = Config::data.posHi;
  const bool lines = Config::data.dbg || Config::data.dmp;
  const Rdr::TOptions opts = ReaderOptions();
  const Rdr::TMemoryPtr mem = Rdr::NewMemory();

  ok = FNames::First(policy);
  // With -l the list's lines speak for themselves; only an empty list is
  // "no input".
  if (!ok && (!(Config::data.lst || Config::data.mul) || FNames::names == 0)) {
    Rep::rep->NoInput(Config::data.in, Types::pthLen);
  }
  // With two processors, the second thread checks two of every three small
  // files of a listing while this one lists them all, reads the third and
  // tells them.
  int jobIn = 0;  // files to go until the job's first, while one is out
  while (ok) {
    // The next job's files are found before the answers are waited for,
    // so that the thread has its next job the moment it answered.
    Types::TPthStr next[Ahead::kBatch];
    int n = 0;
    const bool due = Ahead::Out() > 0 && --jobIn <= 0;
    if (due) {
      n = Gather(Ahead::Out(), next);  // past the job's answers, once held
      Ahead::Collect();
    }
    Rdr::TProbe probe;
    const int held = Ahead::Held();  // answers for this file and the next ones
    const bool took = Ahead::Take(FNames::in, probe);
    // The next job at once, past the answers held and this driver's next
    // file (this file, when it had no answer).
    if (Ahead::On() && Ahead::Out() == 0) {
      if (!due) n = Gather(held, next);
      if (n > 0 && Ahead::Ask(next, n)) jobIn = held + 1;
    }
    if (Fix::IsCopy(FNames::in, Types::pthLen)) {  // made by this run: never checked by it
      ok = FNames::Next();
      continue;
    }
    {
      Rdr::TReader reader(*Rep::rep, *mem, opts);  // a fresh one for each file
      Verdict(took ? reader.Took(probe, FNames::ShownIn(), FNames::ShownCap())
                   : reader.Check(FNames::in, FNames::ShownIn(), FNames::ShownCap(), policy,
                                  lines ? &sel : nullptr));
    }
    Con::Flush();  // a file's lines are out before the next file is begun
    Plat::sys->CheckCtrl();  // an event, where none has a thread of its own
    ok = FNames::Next();
  }
  FNames::Close();
  Ahead::Stop();
  Prog::Stop();
  Total();
  Lib3::SetReturnCode(ExitCode());
  Lib3::Stop(0);
}

}  // namespace ZtmScn
