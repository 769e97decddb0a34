// The driver: the listing, each file through the pipeline, the verdicts, total and exit code.
#include "ZtmScn.h"

#include <cstring>

#include "Archive.h"
#include "Args.h"
#include "Con.h"
#include "ConSigs.h"
#include "Config.h"
#include "FIO2.h"
#include "FNames.h"
#include "Fix.h"
#include "Lib3.h"
#include "Page.h"
#include "Pipe.h"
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
// copy when one is asked for and the file is faulty; with a state, what the
// state says of it first (read: it was read now).
void Verdict(const Rdr::TResult& checked, bool read = true) {
  Rdr::TResult r = checked;
  if (read && Archive::On()) Archive::Read(r, FNames::ShownIn());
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
  o.stats = Config::data.stt || Page::On();  // a page shows the figures
  o.refs = Page::On();                        // and plots references
  o.raws = Config::data.dmp;
  o.stdIn = Config::data.sin;
  o.codecs = Config::Extended();
  o.digest = Archive::On();
  return o;
}

// Entries that are faulty without being files (directories not entered or
// not listed whole, list lines without a match) count as faulty: a partly
// checked tree is never taken for a checked one.
void Total() {
  files += FNames::skp;
  bad += FNames::skp;
  Rep::rep->Total(files, good, bad, tels, bytes, all,
                  Config::stateFile.empty() ? nullptr : &Archive::Counts());
}

// A file the state knows under the run's names that is gone: faulty.
void Missing(const char* path) {
  ++files;
  ++bad;
  Rep::rep->Missing(path, static_cast<std::uint32_t>(std::strlen(path) + 1));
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
  Rep::Choose(Args::Has('j'), Args::HasWord("table=tsv") ? 1 : Args::HasWord("table=csv") ? 2 : 0);
  // Paths as long as the system allows with an option of ours, 128
  // characters in the plain run: settled before the current directory is
  // read.
  Types::SetLongPaths(Config::OursGiven());
  ConSigs::InitModule();
  Config::InitModule();
  Page::Start();
  Rdr::InitModule();
  FNames::InitModule();
  Fix::InitModule();
  Utils::InitModule();
  SO::InitModule();
  Lib3::InitModule();
  Con::InitModule();
  Prog::InitModule();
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

  // Debug mode and -p: the telegram lines of the selection (all by default).
  Rdr::TSelection sel;
  sel.telLo = Config::data.telLo;
  sel.telHi = Config::data.telHi;
  sel.posLo = Config::data.posLo;
  sel.posHi = Config::data.posHi;
  const bool lines = Config::data.dbg || Config::data.dmp;
  // The state is taken before any input is read: one that cannot be used
  // ends the run before its first line.
  if (!Config::stateFile.empty()) Archive::Open();
  const Rdr::TOptions opts = ReaderOptions();

  ok = FNames::First(policy);
  // With -l the list's lines speak for themselves; only an empty list is
  // "no input".
  if (!ok && (!(Config::data.lst || Config::data.mul) || FNames::names == 0)) {
    Rep::rep->NoInput(Config::data.in, Types::pthLen);
  }
  // Every file the listing can tell ahead of its turn goes to a worker;
  // the others the driver checks itself.  Either way it tells them, in
  // listing order.
  const std::uint32_t cores = Plat::sys->Cores();
  // Files told ahead of their turn: as deep as the listing reads, but with
  // telegram lines (whose recordings may hold up to 1 MiB each) as few as
  // keep the memory bounded.
  const int ahead = lines ? 16 : FNames::kAhead;
  Pipe::TPipe pipe(cores - 1, opts, policy, lines ? &sel : nullptr);  // the driver is one
  while (ok) {
    if (pipe.On()) {
      // The oldest job is this file's; the others are the next ones'.
      if (pipe.Waiting() > 0 && !pipe.Holds(FNames::in)) pipe.Drop();
      const std::size_t held = pipe.Waiting() > 0 ? pipe.Waiting() - 1 : 0;
      Types::TPthStr next;
      std::uint64_t size = 0;
      for (int k = static_cast<int>(held); k < ahead && FNames::Peek(k, next, size); ++k) {
        if (Archive::Passes(next)) {
          pipe.Pass(next);  // --quick: nothing to read
        } else {
          pipe.Ask(next, size);
        }
      }
    }
    if (Fix::IsCopy(FNames::in, Types::pthLen)) {  // made by this run: never checked by it
      if (pipe.Holds(FNames::in)) pipe.Skip();
      ok = FNames::Next();
      continue;
    }
    // A job, unless the file was passed by when asked (--quick); whether it
    // is passed by is asked again now, the record as it is at its turn.
    const bool passed = pipe.Holds(FNames::in) && pipe.Passed();
    if (passed) pipe.Skip();
    const bool asked = pipe.Holds(FNames::in);
    if (!asked && Archive::Passes(FNames::ShownIn())) {
      // Its lines as they were when it was read.
      const Rdr::TResult& r = Archive::Recorded();
      if (r.bad) Rep::rep->Fault(r.text, r.sys, r.err, r.badPos, r.badTop);
      Verdict(r, false);
    } else {
      Verdict(asked ? pipe.Tell(FNames::ShownIn(), FNames::ShownCap())
                    : pipe.Check(FNames::in, FNames::ShownIn(), FNames::ShownCap()));
    }
    Con::Flush();  // a file's lines are out before the next file is begun
    Plat::sys->CheckCtrl();  // an event, where none has a thread of its own
    ok = FNames::Next();
  }
  pipe.Drop();
  if (Archive::On()) Archive::Missing(&Missing);
  FNames::Close();
  Prog::Stop();
  Archive::Close();
  Total();
  // The page after every verdict: one that cannot be written ends the run
  // with 255.
  const bool page = Page::Finish();
  Lib3::SetReturnCode(page ? ExitCode() : 255);
  Lib3::Stop(0);
}

}  // namespace ZtmScn
