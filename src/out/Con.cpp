// Console output: whole lines under one lock, blocks for tools, the status line erased first.
#include "Con.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "SO.h"

namespace Con {

namespace {

bool done = false;
std::mutex mx;  // the console: whoever holds it writes whole lines
std::thread::id mainId;
std::atomic<bool> held{false};  // the main thread's output is held

constexpr std::uint32_t kPend = 1024;
struct TPending {
  char d[kPend];
  std::uint32_t n;
};
thread_local TPending pend[2];
// Set once the next line this thread ends is written (TellWhenOut).
thread_local std::atomic<bool>* tell = nullptr;

bool OnMain() {
  return std::this_thread::get_id() == mainId;
}

TPending& Of(Plat::TStream s) {
  return pend[s == Plat::kErr ? 1 : 0];
}

// The status line's characters on the screen (0: none shown), and whether
// it may be drawn at all; guarded by mx.
constexpr std::uint32_t kStatusMax = 120;
std::uint32_t statusLen = 0;
bool statusOff = false;

// Blanks the status line and leaves the cursor where it began.  Called
// with the console held.
// The status line's room: the terminal's width short of its last column (a
// line that wrapped would leave rows that neither the next draw nor the
// erasure can reach), at most kStatusMax.
std::uint32_t Room() {
  const std::uint32_t cols = Plat::sys->Columns(Plat::kErr);
  return cols > 1 && cols - 1 < kStatusMax ? cols - 1 : kStatusMax;
}

void Erase() {
  if (statusLen == 0) return;
  const std::uint32_t room = Room();  // the terminal may have narrowed meanwhile
  if (statusLen > room) statusLen = room;
  char e[kStatusMax + 2];
  e[0] = '\r';
  std::memset(e + 1, ' ', statusLen);
  e[statusLen + 1] = '\r';
  Plat::sys->Write(Plat::kErr, e, statusLen + 2);
  statusLen = 0;
}

// Called with the console held.
void Out(Plat::TStream s, const char* d, std::uint32_t n) {
  Erase();
  if (!Plat::sys->Write(s, d, n) && s == Plat::kOut) {
    const std::uint32_t e = Plat::sys->LastError();
    if (!Plat::IsPipeGone(e)) {
      char t[64] = "ZtmScn: cannot write standard output, error ";
      std::uint32_t len = static_cast<std::uint32_t>(std::strlen(t));
      char d[SO::kDecMax];
      for (std::uint32_t k = SO::Dec(e, d); k < SO::kDecMax; ++k)
        t[len++] = d[k];
      t[len++] = '\r';
      t[len++] = '\n';
      Plat::sys->Write(Plat::kErr, t, len);
    }
    Plat::Exit(255);  // at once, the console held: nothing more is written
  }
}

// Blocked output: standard output's bytes that wait, guarded by mx.
constexpr std::uint32_t kBlock = 64 << 10;
bool blocking = false;
char block[kBlock];
std::uint32_t blockN = 0;

// Called with the console held.
void OutBlock() {
  if (blockN == 0) return;
  const std::uint32_t n = blockN;
  blockN = 0;
  Out(Plat::kOut, block, n);
}

// The console by `until`, or false.  Tried every millisecond rather than
// waited for with a deadline: a lock taken with a deadline is one the
// thread checkers of some toolchains do not see, and then every store made
// under it looks like a race.
bool LockBy(std::chrono::steady_clock::time_point until) {
  for (;;) {
    if (mx.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Write(Plat::TStream s, const char* d, std::uint32_t n, bool end);

// Called with the console held, the line taken: a stop that holds the
// console after this knows it went out.
void Told(bool end) {
  if (!end || tell == nullptr) return;
  tell->store(true);
  tell = nullptr;
}

void Flush(Plat::TStream s, TPending& p, bool end) {
  Write(s, p.d, p.n, end);
  p.n = 0;
}

void Put(Plat::TStream s, char c) {
  TPending& p = Of(s);
  if (p.n == kPend) Flush(s, p, false);  // an overlong text goes out in pieces
  p.d[p.n++] = c;
}

}  // namespace

void WrStr(Plat::TStream s, const char* t, std::uint32_t cap) {
  // The common case, a text without LF that fits: one copy.
  const void* z = std::memchr(t, 0, cap);
  const std::uint32_t n =
      z != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(z) - t) : cap;
  TPending& p = Of(s);
  if (p.n + n <= kPend && std::memchr(t, '\n', n) == nullptr) {
    std::memcpy(p.d + p.n, t, n);
    p.n += n;
    return;
  }
  for (std::uint32_t j = 0; j < n; ++j) {
    if (t[j] == '\n') Put(s, '\r');
    Put(s, t[j]);
  }
}

void WrCard(Plat::TStream s, std::uint32_t x) {
  char d[SO::kDecMax];
  for (std::uint32_t k = SO::Dec(x, d); k < SO::kDecMax; ++k)
    Put(s, d[k]);
}

void WrLn(Plat::TStream s) {
  TPending& p = Of(s);
  if (p.n + 2 > kPend) Flush(s, p, false);
  p.d[p.n++] = '\r';
  p.d[p.n++] = '\n';
  Flush(s, p, true);
}

void WrLine(Plat::TStream s, const char* t, std::uint32_t cap) {
  WrStr(s, t, cap);
  WrLn(s);
}

void WrLastLine(Plat::TStream s, const char* t, std::uint32_t cap,
                std::chrono::steady_clock::time_point until, std::uint8_t code) {
  WrStr(s, t, cap);
  TPending& p = Of(s);
  if (p.n + 2 > kPend) p.n = kPend - 2;  // a last line is short; never more than one write
  p.d[p.n++] = '\r';
  p.d[p.n++] = '\n';
  WrLastRaw(s, p.d, p.n, until, code);
}

void TellWhenOut(std::atomic<bool>* told) {
  tell = told;
}

void WrRaw(Plat::TStream s, const char* d, std::uint32_t n) {
  Write(s, d, n, true);
}

namespace {

// WrRaw's work; `end`: the bytes end a line, which tells (TellWhenOut).
void Write(Plat::TStream s, const char* d, std::uint32_t n, bool end) {
  std::unique_lock<std::mutex> lock(mx);
  // Checked under the lock: a line the main thread began before the hold
  // may finish, none may start after the signal line.
  if (held && OnMain()) {
    lock.unlock();
    WaitForEnd();
  }
  if (blocking && s == Plat::kOut) {
    if (n > kBlock - blockN) OutBlock();
    if (n <= kBlock) {
      std::memcpy(block + blockN, d, n);
      blockN += n;
      Told(end);
      return;
    }
  }
  OutBlock();  // what waits goes first: standard error's lines come after it
  Out(s, d, n);
  Told(end);
}

}  // namespace

void Block(bool on) {
  std::lock_guard<std::mutex> lock(mx);
  OutBlock();
  blocking = on;
}

void Flush() {
  std::lock_guard<std::mutex> lock(mx);
  OutBlock();
}

bool Status(const char* t, std::uint32_t n, bool line) {
  // A line of a log waits its turn; a redraw is skipped while a line goes out.
  std::unique_lock<std::mutex> lock(mx, std::defer_lock);
  if (line) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return false;
  }
  if (statusOff || held) return false;
  if (n > kStatusMax) n = kStatusMax;
  if (line) {
    char d[kStatusMax + 2];
    std::memcpy(d, t, n);
    d[n] = '\r';
    d[n + 1] = '\n';
    OutBlock();  // standard error's lines come after what waits
    Out(Plat::kErr, d, n + 2);
    return true;
  }
  const std::uint32_t room = Room();
  if (n > room) n = room;
  if (statusLen > room) statusLen = room;
  // Over the last one, blanks where it was longer.
  char d[kStatusMax + 1];
  d[0] = '\r';
  std::memcpy(d + 1, t, n);
  const std::uint32_t w = n > statusLen ? n : statusLen;
  std::memset(d + 1 + n, ' ', w - n);
  Plat::sys->Write(Plat::kErr, d, w + 1);
  statusLen = w;
  return true;
}

void EndStatus() {
  std::lock_guard<std::mutex> lock(mx);
  Erase();
  statusOff = true;
}

void WrLastRaw(Plat::TStream s, const char* d, std::uint32_t n,
               std::chrono::steady_clock::time_point until, std::uint8_t code) {
  if (LockBy(until)) {
    statusOff = true;
    OutBlock();
    Out(s, d, n);
  }
  Plat::Exit(code);  // the console, if had, stays held
}

void HoldMain() {
  if (!OnMain()) held = true;
}

void WaitForEnd() {
  for (;;)
    std::this_thread::sleep_for(std::chrono::hours(1));
}

std::thread::id MainThread() {
  return mainId;
}

void InitModule() {
  if (done) return;
  done = true;
  mainId = std::this_thread::get_id();
  SO::InitModule();
}

}  // namespace Con
