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

// One file at a time goes over: asked, answered, taken.  Each side spins a
// little before it sleeps: a sleeping thread woken for every small file
// would cost more than the file (on a virtual machine, a wake-up is
// hundreds of microseconds).
std::thread helper;
std::mutex mx;
std::condition_variable cv;
enum : int { kIdle, kAsked, kAnswered };
std::atomic<int> phase{kIdle};
std::atomic<bool> quit{false};
Types::TPthStr path;
bool intact = false;
Rdr::TProbe result;
std::vector<std::uint8_t> buf;  // the thread's: the file's bytes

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
    Rdr::TProbe r = {};
    intact = Rdr::Probe(path, buf.data(), kCap, r);
    result = r;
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

bool Ask(const Types::TPthStr& p) {
  if (!on) return false;
  // The question is written while the thread cannot read it: it is idle.
  Types::Copy(path, Types::pthLen, p, Types::pthLen);
  if (!helper.joinable()) {
    try {
      buf.resize(kCap);
      helper = std::thread(&Run);
    } catch (const std::exception&) {
      on = false;  // no thread to be had (a limit of the system's): one reads on alone
      return false;
    }
  }
  Set(kAsked);
  return true;
}

bool Take(const char* in, Rdr::TProbe& r) {
  WaitFor(kAnswered, std::chrono::milliseconds(50));
  phase.store(kIdle, std::memory_order_relaxed);
  if (!intact || std::strncmp(in, path, Types::pthLen) != 0) return false;
  r = result;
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
