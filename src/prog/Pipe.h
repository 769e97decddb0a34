// Pipe: the files of a listing checked on workers, told in listing order.
//
// The driver hands each file the listing can tell ahead of its turn to a
// worker, as a job: a fresh reader checks it whole and everything it would
// tell (opening, telegram lines, faults, raw bytes, closing) goes into the
// job's recording, with the file's result.  Workers never write; the driver
// takes the jobs strictly in listing order and tells each recording through
// the reporter, so every line is where the one-thread run puts it.  A file
// whose turn comes without a job (the first of a listing, standard input),
// one whose recording grew past a bound (-d, -p over a large file), and one
// whose check met what stops the plain run are checked by the driver
// itself when their turn comes, telling as they go.  Waiting threads sleep.
#ifndef ZTMSCN_PIPE_H
#define ZTMSCN_PIPE_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FIO2.h"
#include "Rdr.h"
#include "Rep.h"
#include "Types.h"

namespace Pipe {

// Tests: the driver leaves every job to the workers and waits for them, so
// that workers surely check files and every one of them is told from its
// recording.
extern bool workersOnly;

// What a reader told, kept to be told again, in order.
class TRecording final : public Rep::TReaderSink {
 public:
  // Past this many bytes a recording stops keeping (Over).
  static constexpr std::size_t kMax = 1 << 20;

  bool Over() const { return over; }
  // Empty again, for the next file; what it holds of a large one it gives back.
  void Clear();
  // Tells everything recorded to rep; base: the files opened with an
  // accepted code before this one; shown/cap: the file's name.
  void Replay(Rep::TReporter& rep, std::uint32_t base, const char* shown, std::uint32_t cap) const;

  void Open(std::uint32_t opn, const char* path, std::uint32_t cap, std::uint8_t fmt) override;
  void Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len, std::uint8_t fmt,
                std::uint32_t ref, const std::uint8_t* tel) override;
  void Fault(const char* text, bool sys, std::uint32_t err, const Types::TLrgCard& pos,
             const Types::TLrgCard& top) override;
  void Raw(const Types::TLrgCard& pos, const std::uint8_t* data, std::uint32_t n) override;
  void Close(std::uint32_t opn, std::uint64_t cnt, const Types::TLrgCard& top) override;


 private:
  enum TKind : std::uint8_t { kOpen, kTel, kFault, kRaw, kClose };
  struct TEvent {
    TKind kind;
    bool sys;
    std::uint8_t fmt;
    std::uint16_t len;
    std::uint32_t opn, ref, err;
    std::uint64_t n;
    Types::TLrgCard pos, top;
    const char* text;  // a fault's: a text of the program's own
    std::size_t at;    // the event's bytes in `bytes`
  };
  std::vector<TEvent> events;
  std::string bytes;
  bool over = false;
  bool Room(std::size_t n);
};

// One file's check.
struct TJob {
  std::string path;  // as the listing has it (a cut one fills the capacity)
  std::uint64_t size = 0;  // as the listing has it
  TRecording told;
  Rdr::TResult res = {};
  std::atomic<std::uint32_t> opened{0};
  bool redo = false;  // the driver checks it again itself
  bool passed = false;  // not to be read (--quick): done as asked
  bool done = false;  // guarded by the pipe's lock

  // Fresh for the next file.
  void Clear();
};

class TPipe {
 public:
  // workers: threads that check files (0: none; the driver checks every
  // file itself).  The readers' options, the run's policy and selection.
  TPipe(std::uint32_t workers, const Rdr::TOptions& o, FIO2::TPolicy policy,
        const Rdr::TSelection* sel);
  ~TPipe();
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  // Whether jobs are taken (there are, or will be at the first, workers).
  bool On() const { return hired ? !threads.empty() : wanted > 0; }
  // A job for the file at path (size bytes, as the listing has it),
  // checked as soon as a worker is free.
  TJob* Ask(const char* path, std::uint64_t size);
  // Waits for the job, then tells it (or, when it is to be redone, checks
  // it here); the file's result.  The job is the oldest asked and not told.
  const Rdr::TResult& Tell(const char* shown, std::uint32_t cap);
  // A place in line for the file at path that is not to be read (--quick).
  void Pass(const char* path);
  // The oldest job asked and not told: about path?
  bool Holds(const char* path) const;
  // And one that is not to be read?
  bool Passed() const { return !jobs.empty() && jobs.front()->passed; }
  // Jobs asked and not told.
  std::size_t Waiting() const { return jobs.size(); }
  // Checks the file here, telling as it goes; no job.
  const Rdr::TResult& Check(const char* path, const char* shown, std::uint32_t cap);
  // Waits for the oldest job and drops it untold (its file goes by).
  void Skip();
  // Drops every job not told (their files went by).
  void Drop();

 private:
  const Rdr::TOptions opts;
  const FIO2::TPolicy policy;
  const Rdr::TSelection* const sel;
  Rdr::TMemoryPtr mem;  // the driver's own reader's
  Rdr::TResult here = {};
  // A file this small the driver checks itself rather than wait for a
  // worker that is on it.
  static constexpr std::uint64_t kSmall = 256 << 10;
  std::deque<std::unique_ptr<TJob>> jobs;  // asked, in listing order
  std::vector<std::unique_ptr<TJob>> gone;  // given up on, a worker still on them
  std::unique_ptr<TJob> last;              // told last: its result stands until the next
  // Jobs told, kept for the files after them (a tree of small files would
  // otherwise pay for a job's memory, and a worker for its recording's,
  // file after file): the driver's alone.
  std::vector<std::unique_ptr<TJob>> spare;
  static constexpr std::size_t kSpare = 160;
  // Jobs a worker takes at once, from the end of the line: one lock for
  // them all, and the driver seldom meets one a worker is on.
  static constexpr std::size_t kRun = 16;
  mutable std::mutex mx;
  std::condition_variable work;  // a job for the workers, or the end
  std::condition_variable ready; // a job done
  std::deque<TJob*> queue;       // jobs no worker has taken
  bool ending = false;
  bool waiting = false;  // the driver waits for a job (ready)
  const std::uint32_t wanted;  // workers to start
  bool hired = false;          // started (or tried to)
  std::vector<std::thread> threads;

  void Hire();
  TJob& Place(const char* path, std::uint64_t size);
  void Run();
  void Record(TJob& j, Rdr::TMemory& m);
  void Recycle(std::unique_ptr<TJob> j);
  // The driver waits on ready until done().
  template <class P>
  void Await(std::unique_lock<std::mutex>& g, P done) {
    waiting = true;
    ready.wait(g, done);
    waiting = false;
  }
};

}  // namespace Pipe

#endif
