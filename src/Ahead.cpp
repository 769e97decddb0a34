#include "Ahead.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Config.h"
#include "Fix.h"
#include "Plat.h"

namespace Ahead {

namespace {

bool done = false;
bool on = false;

// One job at a time goes over: asked, answered, collected.  Each side
// spins a little before it sleeps: a sleeping thread woken for every small
// file would cost more than the file (on a virtual machine, a wake-up is
// hundreds of microseconds).  A job is up to kBatch files; the driver asks
// for the next one as soon as it collected the last, so that the thread
// reads while the driver lists and tells, not only while it reads.
std::thread helper;
std::mutex mx;
std::condition_variable cv;
enum : int { kIdle, kAsked, kAnswered };
std::atomic<int> phase{kIdle};
std::atomic<bool> quit{false};
// A file of a job and what the thread found.
struct TAnswer {
  Types::TPthStr path;
  bool intact;
  Rdr::TProbe r;
};
// The job: its paths written by the driver while the thread is idle, read
// by the thread while it is asked, its answers read by the driver once
// answered.
TAnswer job[kBatch];
int asked = 0;  // files of the job; 0: no job out
std::vector<std::uint8_t> buf;  // the thread's: the file's bytes

// The driver's: the answers collected, taken one by one.
TAnswer held[kBatch];
int nHeld = 0;
int nTaken = 0;

// Waits until phase is want (or quit): spinning for up to `spin`, then
// asleep.
void WaitFor(int want, std::chrono::microseconds spin) {
  const auto until = std::chrono::steady_clock::now() + spin;
  for (unsigned k = 1;; ++k) {
    if (phase.load(std::memory_order_acquire) == want || quit.load(std::memory_order_acquire)) return;
    if (k % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  std::unique_lock<std::mutex> lock(mx);
  cv.wait(lock, [want] { return phase.load() == want || quit.load(); });
}

// Sets phase and wakes a side that sleeps.
void Set(int p) {
  {
    std::lock_guard<std::mutex> lock(mx);
    phase.store(p, std::memory_order_release);
  }
  cv.notify_all();
}

void Run() {
  for (;;) {
    WaitFor(kAsked, std::chrono::microseconds(500));
    if (phase.load(std::memory_order_acquire) != kAsked) return;  // quit
    for (int k = 0; k < asked; ++k) {
      job[k].r = Rdr::TProbe{};
      job[k].intact = Rdr::Probe(job[k].path, buf.data(), kCap, Config::data.stt, job[k].r);
    }
    Set(kAnswered);
  }
}

}  // namespace

void Start() {
  const Rec::TDataDesc& d = Config::data;
  on = Plat::sys->Cores() >= 2 && !d.sin && !d.dbg && !d.dmp && !Fix::Wanted();
}

bool On() {
  return on;
}

int Out() {
  return asked;
}

int Held() {
  return nHeld - nTaken;
}

bool Ask(const Types::TPthStr* p, int n) {
  if (!on || n < 1 || n > kBatch || Out() > 0) return false;
  // The question is written while the thread cannot read it: it is idle.
  for (int k = 0; k < n; ++k)
    Types::Copy(job[k].path, Types::pthLen, p[k], Types::pthLen);
  if (!helper.joinable()) {
    try {
      buf.resize(kCap);
      helper = std::thread(&Run);
    } catch (const std::exception&) {
      on = false;  // no thread to be had (a limit of the system's): one reads on alone
      return false;
    }
  }
  asked = n;
  Set(kAsked);
  return true;
}

void Collect() {
  if (Out() == 0) return;
  WaitFor(kAnswered, std::chrono::milliseconds(50));
  // Answers still held are for files before the job's, gone by (the
  // listing skipped one): dropped.
  for (int k = 0; k < asked; ++k)
    held[k] = job[k];
  nHeld = asked;
  nTaken = 0;
  asked = 0;
  phase.store(kIdle, std::memory_order_relaxed);
}

bool Take(const char* in, Rdr::TProbe& r) {
  if (Held() == 0) return false;
  const TAnswer& h = held[nTaken++];
  if (!h.intact || std::strncmp(in, h.path, Types::pthLen) != 0) return false;
  r = h.r;
  return true;
}

void Stop() {
  {
    std::lock_guard<std::mutex> lock(mx);
    quit.store(true, std::memory_order_release);
  }
  cv.notify_all();
  if (helper.joinable()) helper.join();
}

void InitModule() {
  if (done) return;
  done = true;
  Config::InitModule();
  Fix::InitModule();
  Rdr::InitModule();
}

}  // namespace Ahead
