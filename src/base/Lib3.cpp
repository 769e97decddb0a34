// The return code, the termination chain and the one stop of the program.
#include "Lib3.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Con.h"
#include "Plat.h"

namespace Lib3 {

std::atomic<std::uint8_t> rc{255};

namespace {

enum TPhase {
  kIdle,     // no stop yet
  kClaimed,  // a console event owns the stop and writes its line
  kChain     // the chain runs on `stopper`
};

bool done = false;
std::mutex mx;  // guards everything below
TProc term = nullptr;
TPhase phase = kIdle;
std::thread::id stopper;
bool late = false;  // an event during the stop ends the process
// The line of the event that owns the stop is out, or there is no such
// line (the main thread's own stop); a late event's line waits for it.
bool said = true;
std::condition_variable saidCv;

// The final exit with code c.  An event the system raised but has not yet
// handed over is taken first (it writes its line and ends with 9); one that
// has claimed its late end is waited for.
[[noreturn]] void Leave(std::uint8_t c) {
  Con::EndStatus();  // the terminal as it would be without a status line
  Con::Flush();      // blocked lines first; an event's line still comes after them
  Plat::sys->PollCtrl();
  std::unique_lock<std::mutex> lock(mx);
  if (late) {
    lock.unlock();
    Con::WaitForEnd();
  }
  Plat::Exit(c);  // with the lock held: an event now waits for the end
}

}  // namespace

void SetReturnCode(std::uint8_t x) {
  std::unique_lock<std::mutex> lock(mx);
  const std::thread::id mainId = Con::MainThread();
  if (phase != kIdle && stopper != mainId && std::this_thread::get_id() == mainId) {
    lock.unlock();
    Con::WaitForEnd();
  }
  rc = x;
}

void Terminate(TProc p, TProc& old) {
  std::lock_guard<std::mutex> lock(mx);
  old = term;
  term = p;
}

void Halt() {
  Stop(rc);
}

void Stop(std::uint8_t c) {
  const std::thread::id me = std::this_thread::get_id();
  const std::thread::id mainId = Con::MainThread();
  std::unique_lock<std::mutex> lock(mx);
  if (phase == kIdle || (phase == kClaimed && stopper == me)) {
    phase = kChain;
    stopper = me;
    const TProc head = term;
    lock.unlock();
    if (me != mainId) Con::HoldMain();
    head();    // each closing procedure calls the one before it, down to Halt
    Leave(c);  // only if a closing procedure failed to pass control on
  }
  if (me == mainId && stopper != mainId) {
    // Another thread's chain ends the process.
    lock.unlock();
    Con::WaitForEnd();
  }
  lock.unlock();
  Leave(c);
}

TClaim Claim() {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(mx);
  if (phase == kIdle) {
    phase = kClaimed;
    stopper = me;
    said = false;
    Con::HoldMain();
    return TClaim::kStop;
  }
  if (late) return TClaim::kGone;
  late = true;
  Con::HoldMain();  // the rest of a chain on the main thread never runs
  return TClaim::kLate;
}

void Said() {
  {
    std::lock_guard<std::mutex> lock(mx);
    said = true;
  }
  saidCv.notify_all();
}

void AwaitSaid(std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> lock(mx);
  saidCv.wait_until(lock, until, [] { return said; });
}

void FatalError(const char* s, std::uint32_t cap) {
  Con::WrLine(Plat::kErr, s, cap);
  Stop(9);
}

void Restart() {
  std::lock_guard<std::mutex> lock(mx);
  phase = kIdle;
  late = false;
  said = true;
  rc = 255;
  term = &Halt;
}

void InitModule() {
  if (done) return;
  done = true;
  Con::InitModule();
  Restart();
}

}  // namespace Lib3
