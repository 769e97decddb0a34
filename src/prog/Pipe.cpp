// The pipeline: workers that check files into recordings, and the telling
// of them in listing order.
#include "Pipe.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "Plat.h"

namespace Pipe {

bool workersOnly = false;

namespace {
// Jobs queued for a worker to take one: the one whose turn comes next is
// the driver's.
std::size_t Least() {
  return workersOnly ? 1 : 2;
}
// Jobs queued for a sleeping worker to be woken: it then takes jobs while
// Least() wait, so that it is woken once for a run of jobs rather than for
// each (a wake-up for every file costs more than a small file's check).
std::size_t Wake() {
  return workersOnly ? 1 : 8;
}
}  // namespace

bool TRecording::Room(std::size_t n) {
  if (over || bytes.size() + n + events.size() * sizeof(TEvent) > kMax) {
    over = true;  // the driver reads the file again and tells as it goes
    events.clear();
    bytes.clear();
    return false;
  }
  return true;
}

void TRecording::Clear() {
  over = false;
  // What a small file's recording holds is kept for the next (an opening,
  // a fault, a closing); more would add up over the jobs kept.
  if (bytes.capacity() > (4 << 10) || events.capacity() > 64) {
    std::vector<TEvent>().swap(events);
    std::string().swap(bytes);
  } else {
    events.clear();
    bytes.clear();
  }
}

void TJob::Clear() {
  path.clear();
  size = 0;
  told.Clear();
  res = {};
  opened.store(0);
  redo = passed = done = false;
}

void TRecording::Open(std::uint32_t opn, const char* p, std::uint32_t cap, std::uint8_t fmt) {
  if (!Room(0)) return;
  // The name is the job's: the same when told again.
  (void)p;
  (void)cap;
  TEvent e = {};
  e.kind = kOpen;
  e.opn = opn;
  e.fmt = fmt;
  events.push_back(e);
}

void TRecording::Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len,
                          std::uint8_t fmt, std::uint32_t ref, const std::uint8_t* tel) {
  if (!Room(len)) return;
  TEvent e = {};
  e.kind = kTel;
  e.n = n;
  e.pos = pos;
  e.len = len;
  e.fmt = fmt;
  e.ref = ref;
  e.at = bytes.size();
  bytes.append(reinterpret_cast<const char*>(tel), len);
  events.push_back(e);
}

void TRecording::Fault(const char* text, bool sys, std::uint32_t err, const Types::TLrgCard& pos,
                       const Types::TLrgCard& top) {
  if (!Room(0)) return;
  TEvent e = {};
  e.kind = kFault;
  e.text = text;
  e.sys = sys;
  e.err = err;
  e.pos = pos;
  e.top = top;
  events.push_back(e);
}

void TRecording::Raw(const Types::TLrgCard& pos, const std::uint8_t* data, std::uint32_t n) {
  if (!Room(n)) return;
  TEvent e = {};
  e.kind = kRaw;
  e.pos = pos;
  e.n = n;
  e.at = bytes.size();
  bytes.append(reinterpret_cast<const char*>(data), n);
  events.push_back(e);
}

void TRecording::Close(std::uint32_t opn, std::uint64_t cnt, const Types::TLrgCard& top) {
  if (!Room(0)) return;
  TEvent e = {};
  e.kind = kClose;
  e.opn = opn;
  e.n = cnt;
  e.top = top;
  events.push_back(e);
}

void TRecording::Replay(Rep::TReporter& rep, std::uint32_t base, const char* shown,
                        std::uint32_t cap) const {
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (const TEvent& e : events) {
    switch (e.kind) {
      case kOpen:
        rep.Open(base + e.opn, shown, cap, e.fmt);
        break;
      case kTel:
        rep.Telegram(e.n, e.pos, e.len, e.fmt, e.ref, b + e.at);
        break;
      case kFault:
        rep.Fault(e.text, e.sys, e.err, e.pos, e.top);
        break;
      case kRaw:
        rep.Raw(e.pos, b + e.at, static_cast<std::uint32_t>(e.n));
        break;
      case kClose:
        rep.Close(base + e.opn, e.n, e.top);
        break;
    }
  }
}

TPipe::TPipe(std::uint32_t workers, const Rdr::TOptions& o, FIO2::TPolicy p,
             const Rdr::TSelection* s)
    : opts(o), policy(p), sel(s), mem(Rdr::NewMemory()), wanted(workers) {}

// The workers, at the first job: a run of one file starts none.
void TPipe::Hire() {
  hired = true;
  for (std::uint32_t k = 0; k < wanted; ++k) {
    try {
      threads.emplace_back(&TPipe::Run, this);
    } catch (const std::exception&) {
      break;  // no thread to be had: fewer workers, or the driver alone
    }
  }
}

TPipe::~TPipe() {
  Drop();
  {
    std::lock_guard<std::mutex> g(mx);
    ending = true;
  }
  work.notify_all();
  for (std::thread& t : threads)
    t.join();
}

// A job checked whole into its recording by a fresh reader over mem.
void TPipe::Record(TJob& j, Rdr::TMemory& m) {
  Rdr::TOptions o = opts;
  o.deferStops = true;
  o.opened = &j.opened;
  {
    Rdr::TReader r(j.told, m, o);
    j.res = r.Check(j.path.c_str(), j.path.c_str(), Types::pthLen, policy, sel);
    j.redo = r.Redo() || j.told.Over();
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> g(mx);
    j.done = true;
    wake = waiting;
  }
  if (wake) ready.notify_all();
}

// A worker: job after job, over the worker's own memory.  It leaves the
// job whose turn comes next to the driver, which checks it itself, and
// takes those whose turn is furthest off: so the driver seldom meets a job
// a worker is still on, and a worker is not woken for every file.  Small
// files it takes a run at a time (a lock each would cost more than a
// check); a large one alone, lest the driver wait for a run of them.
void TPipe::Run() {
  Plat::sys->OwnFiles();  // the driver's reads keep their single-owner path too
  const Rdr::TMemoryPtr own = Rdr::NewMemory();
  for (;;) {
    TJob* run[kRun];
    std::size_t n = 0;
    {
      std::unique_lock<std::mutex> g(mx);
      if (queue.size() < Least()) {
        work.wait(g, [this] { return ending || queue.size() >= Wake(); });
      }
      if (ending) return;
      while (n < kRun && queue.size() >= Least()) {
        TJob* const j = queue.back();
        const bool large = j->size > kSmall;
        if (large && n > 0) break;
        run[n++] = j;
        queue.pop_back();
        if (large) break;
      }
    }
    // The nearest first: the driver may be waiting for it.
    while (n > 0)
      Record(*run[--n], *own);
  }
}

// A job for the file at path, in line behind the others (the driver's
// alone until a worker is given it).
TJob& TPipe::Place(const char* path, std::uint64_t size) {
  if (spare.empty()) {
    jobs.emplace_back(new TJob);
  } else {
    jobs.push_back(std::move(spare.back()));
    spare.pop_back();
  }
  TJob& j = *jobs.back();
  j.path.assign(path, Types::Len(path, Types::pthLen));
  j.size = size;
  return j;
}

void TPipe::Recycle(std::unique_ptr<TJob> j) {
  if (spare.size() >= kSpare) return;
  j->Clear();
  spare.push_back(std::move(j));
}

TJob* TPipe::Ask(const char* path, std::uint64_t size) {
  TJob& j = Place(path, size);
  if (!hired) Hire();
  {
    std::lock_guard<std::mutex> g(mx);
    // Jobs given up on whose workers are done with them.
    for (std::size_t k = 0; k < gone.size();) {
      if (gone[k]->done) {
        gone[k] = std::move(gone.back());
        gone.pop_back();
      } else {
        ++k;
      }
    }
    queue.push_back(&j);
    if (queue.size() < Wake()) return &j;
  }
  work.notify_one();
  return &j;
}

void TPipe::Pass(const char* path) {
  TJob& j = Place(path, 0);
  j.passed = true;
  j.done = true;  // no worker ever sees it
}

bool TPipe::Holds(const char* path) const {
  // Within a path's capacity: one that fills it was cut and has no NUL.
  return !jobs.empty() && std::strncmp(jobs.front()->path.c_str(), path, Types::pthLen) == 0;
}

const Rdr::TResult& TPipe::Tell(const char* shown, std::uint32_t cap) {
  if (last) Recycle(std::move(last));
  last = std::move(jobs.front());
  jobs.pop_front();
  // The driver works rather than waits: the file whose turn it is, when no
  // worker has taken it yet (checked here and told as it goes), else the
  // jobs no worker has taken, into their recordings, until it is done.
  {
    std::unique_lock<std::mutex> g(mx);
    for (;;) {
      if (last->done) break;
      if (workersOnly) {
        Await(g, [this] { return last->done; });
        break;
      }
      if (!queue.empty() && queue.front() == last.get()) {
        queue.pop_front();
        last->done = true;
        g.unlock();
        return Check(last->path.c_str(), shown, cap);
      }
      // A small file a worker is on (and, on a busy machine, may not run
      // for a while): checked here all the same; the worker's answer goes.
      if (last->size <= kSmall) {
        gone.push_back(std::move(last));
        g.unlock();
        return Check(gone.back()->path.c_str(), shown, cap);
      }
      if (queue.empty()) {
        Await(g, [this] { return last->done || !queue.empty(); });
        continue;
      }
      TJob* j = queue.front();
      queue.pop_front();
      g.unlock();
      Record(*j, *mem);
      g.lock();
    }
  }
  if (last->redo) return Check(last->path.c_str(), shown, cap);
  last->told.Replay(*Rep::rep, Rdr::opn, shown, cap);
  Rdr::opn += last->opened;
  return last->res;
}

const Rdr::TResult& TPipe::Check(const char* path, const char* shown, std::uint32_t cap) {
  Rdr::TReader r(*Rep::rep, *mem, opts);
  here = r.Check(path, shown, cap, policy, sel);
  return here;
}

void TPipe::Skip() {
  std::unique_ptr<TJob> j = std::move(jobs.front());
  jobs.pop_front();
  std::unique_lock<std::mutex> g(mx);
  Await(g, [&j] { return j->done; });
}

void TPipe::Drop() {
  std::unique_lock<std::mutex> g(mx);
  for (const std::unique_ptr<TJob>& j : jobs) {
    for (auto q = queue.begin(); q != queue.end(); ++q) {
      if (*q == j.get()) {
        queue.erase(q);
        j->done = true;  // never taken
        break;
      }
    }
  }
  Await(g, [this] {
    for (const std::unique_ptr<TJob>& j : jobs) {
      if (!j->done) return false;
    }
    for (const std::unique_ptr<TJob>& j : gone) {
      if (!j->done) return false;
    }
    return true;
  });
  jobs.clear();
  gone.clear();
}

}  // namespace Pipe
