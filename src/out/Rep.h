// Rep: the one reporter.  Everything the run writes on standard output goes
// through it, as a call that says what happened; the reporter alone decides
// how it looks.  Two stand behind the interface: text lines (RepText.cpp,
// the program's lines byte for byte) and JSON records (RepJson.cpp, -j).
// The driver chooses one at start, before anything can be written; no
// module below the driver asks which.
//
// Each method is called when the thing happens, on the thread it happens
// on: the reader reports a fault the moment it finds it (the text reporter
// writes its line then, the JSON one keeps nothing: the file's verdict
// carries its first fault).  Whether a kind of line is wanted at all
// (verbose, debug, summary) is the reporter's to read from the
// configuration, so that callers report unconditionally.  Nothing here
// allocates; the telegram call is made only in debug mode and with -p.
//
// Command-line errors and other texts of Lib3::FatalError go to standard
// error, the same in both forms, and do not pass through here.
#ifndef ZTMSCN_REP_H
#define ZTMSCN_REP_H

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Rec.h"
#include "SO.h"
#include "Stat.h"
#include "Types.h"

namespace Rep {

using TFileResult = Rec::TFileResult;
using TCopy = Rec::TCopy;

class TReporter {
 public:
  virtual ~TReporter() = default;

  // Start-up: a line of the help text; the configuration (verbose).
  virtual void HelpLine(const char* text, std::uint32_t cap) = 0;
  virtual void Configuration(const Rec::TDataDesc& d) = 0;

  // A file: opened (verbose; opn the files opened with an accepted code so
  // far, fmt its code or 0), a telegram (debug, or whole with -p: n its
  // number in the file), a fault (pos and top as the reader has them; sys:
  // err is the system's number) and the bytes from its pos (-p), closed
  // (verbose), and its verdict with what became of its copy (and with -t
  // its figures).
  virtual void Open(std::uint32_t opn, const char* path, std::uint32_t cap, std::uint8_t fmt) = 0;
  virtual void Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len,
                        std::uint8_t fmt, std::uint32_t ref, const std::uint8_t* tel) = 0;
  virtual void Fault(const char* text, bool sys, std::uint32_t err, const Types::TLrgCard& pos,
                     const Types::TLrgCard& top) = 0;
  virtual void Raw(const Types::TLrgCard& pos, const std::uint8_t* data, std::uint32_t n) = 0;
  virtual void Close(std::uint32_t opn, std::uint64_t cnt, const Types::TLrgCard& top) = 0;
  virtual void Verdict(const char* path, std::uint32_t cap, const TFileResult& r,
                       const TCopy& copy) = 0;

  // Entries that are faulty without being files: a directory a walk did not
  // enter (why: "path too long", "cannot list"), a listing that failed part
  // way, a list line that matched nothing.
  virtual void NotEntered(const char* why, const char* path, std::uint32_t cap) = 0;
  virtual void NotListed(const char* path, std::uint32_t cap, std::uint32_t err) = 0;
  virtual void NoMatch(const char* name, std::uint32_t cap) = 0;
  // --state: a file the state knows under the run's names that is gone.
  virtual void Missing(const char* path, std::uint32_t cap) = 0;
  // Nothing matched the pattern.
  virtual void NoInput(const char* pattern, std::uint32_t cap) = 0;

  // The end: the total (summary; with -t the files' bytes and the figures
  // of all their telegrams; with --state, st, the files by their status),
  // the files opened (verbose), the elapsed milliseconds.
  virtual void Total(std::uint32_t files, std::uint32_t ok, std::uint32_t bad, std::uint64_t cnt,
                     std::uint64_t size, const Stat::TAgg& stats,
                     const Rec::TStateCounts* st) = 0;
  virtual void Opened(std::uint32_t opn) = 0;
  virtual void Elapsed(std::uint32_t ms) = 0;

  // Stops: a failure of the system that ends the run; a console signal's
  // text; a signal's text as the last line, then the end of the process
  // with code (see Con::WrLastLine).
  virtual void Fatal(const char* text, std::uint32_t cap) = 0;
  virtual void Signal(const char* text) = 0;
  [[noreturn]] virtual void LastSignal(const char* text,
                                       std::chrono::steady_clock::time_point until,
                                       std::uint8_t code) = 0;
};

// The base of a reporter that takes what a reader tells of its file
// (opening, telegrams, faults, raw bytes, closing: a worker's recording, a
// test's): everything else concerns no one file and is dropped.
class TReaderSink : public TReporter {
 public:
  void HelpLine(const char*, std::uint32_t) override {}
  void Configuration(const Rec::TDataDesc&) override {}
  void Verdict(const char*, std::uint32_t, const TFileResult&, const TCopy&) override {}
  void NotEntered(const char*, const char*, std::uint32_t) override {}
  void NotListed(const char*, std::uint32_t, std::uint32_t) override {}
  void NoMatch(const char*, std::uint32_t) override {}
  void Missing(const char*, std::uint32_t) override {}
  void NoInput(const char*, std::uint32_t) override {}
  void Total(std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t,
             const Stat::TAgg&, const Rec::TStateCounts*) override {}
  void Opened(std::uint32_t) override {}
  void Elapsed(std::uint32_t) override {}
  void Fatal(const char*, std::uint32_t) override {}
  void Signal(const char*) override {}
  // A reader never tells one.
  [[noreturn]] void LastSignal(const char*, std::chrono::steady_clock::time_point,
                               std::uint8_t) override {
    std::abort();
  }
};

// The reporter of the run: text until the driver chooses.
extern TReporter* rep;

// The configuration whose switches say which lines are wanted (verbose,
// summary, quiet, statistics): Config's record, handed down once (a record
// of defaults until then).
extern const Rec::TDataDesc* cfg;
void Configure(const Rec::TDataDesc& d);

// Appends the one-line banner of the configuration d.
void WrBanner(SO::TBuffer& b, const Rec::TDataDesc& d);

// The driver's one choice: JSON records, a table (1 TSV, 2 CSV) or text
// lines.
void Choose(bool json, int table = 0);

// The reporters (RepText.cpp, RepJson.cpp, RepTable.cpp).
TReporter& Text();
TReporter& Json();
TReporter& Table(bool csv);
// The text reporter's lines to standard error (under a table), and its
// lines of a copy.
void TextToErr();
void TextCopy(const TCopy& c);

void InitModule();

}  // namespace Rep

#endif
