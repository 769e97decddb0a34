// The status line of a long run, drawn by a thread of its own.
#include "Prog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "Con.h"
#include "Rdr.h"
#include "SO.h"

namespace Prog {

namespace {

bool done = false;
std::atomic<std::uint32_t> files{0};
std::atomic<std::uint32_t> bad{0};

std::thread drawer;
std::mutex mx;
std::condition_variable wake;
bool stop = false;  // guarded by mx

using TClock = std::chrono::steady_clock;

// Bytes in the largest unit that keeps them below 1024, one decimal.
void WrBytes(SO::TBuffer& b, std::uint64_t x) {
  static const char* const kUnits[] = {" KiB", " MiB", " GiB", " TiB"};
  std::uint64_t tenths = x * 10 / 1024;
  int u = 0;
  while (tenths >= 10240 && u < 3) {
    tenths /= 1024;
    ++u;
  }
  SO::WrLrgCard(b, tenths / 10);
  SO::WrChar(b, '.');
  SO::WrChar(b, static_cast<char>('0' + tenths % 10));
  SO::WrStr(b, kUnits[u], 8);
}

// The figures now: the bytes read so far, and the line.
struct TSample {
  TClock::time_point t;
  std::uint64_t bytes;
};

// Whether the line went out (a redraw is skipped while the console is busy).
bool Draw(bool redraw, const TSample& now, const TSample& before) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.t - before.t).count();
  const std::uint64_t rate =
      ms > 0 ? (now.bytes - before.bytes) * 1000 / static_cast<std::uint64_t>(ms) : 0;
  char t[128];
  const std::uint32_t n =
      Text(t, sizeof t, files.load(), bad.load(), now.bytes, rate,
           Rdr::openAt.load(std::memory_order_relaxed), Rdr::openSize.load(std::memory_order_relaxed));
  return Con::Status(t, n, !redraw);
}

// The thread: a second's wait, then a line every quarter second (a
// terminal) or every second (a log); the rate over the last two seconds.
void Run(bool redraw) {
  const auto step = std::chrono::milliseconds(redraw ? 250 : 1000);
  TSample past[8];
  int k = 0;
  auto next = TClock::now() + std::chrono::seconds(1);
  past[0] = {TClock::now(), 0};
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mx);
      if (wake.wait_until(lock, next, [] { return stop; })) return;
    }
    const TSample now = {TClock::now(), Rdr::doneBytes.load(std::memory_order_relaxed) +
                                            Rdr::openAt.load(std::memory_order_relaxed)};
    // The rate since the line drawn two seconds back (or the start).
    const int back = k + 2 - (redraw ? 8 : 2);
    if (!Draw(redraw, now, past[(back > 0 ? back : 0) % 8])) {
      next = now.t + std::chrono::milliseconds(10);  // soon again: a line was going out
      continue;
    }
    ++k;
    past[k % 8] = now;
    next += step;
  }
}

}  // namespace

std::uint32_t Text(char* t, std::uint32_t cap, std::uint32_t nfiles, std::uint32_t nbad,
                   std::uint64_t bytes, std::uint64_t rate, std::uint64_t at, std::uint64_t size) {
  SO::TBuffer b;
  SO::Init(b, t, cap);
  SO::WrStr(b, "ZtmScn: progress files ");
  SO::WrLngCard(b, nfiles, 1);
  SO::WrStr(b, " bad ");
  SO::WrLngCard(b, nbad, 1);
  SO::WrStr(b, " read ");
  WrBytes(b, bytes);
  SO::WrChar(b, ' ');
  SO::WrLrgCard(b, rate >> 20);
  SO::WrStr(b, " MiB/s");
  if (size > 0) {
    SO::WrStr(b, " file ");
    SO::WrLrgCard(b, (at < size ? at : size) * 100 / size);
    SO::WrChar(b, '%');
  }
  return b.l;
}

void Start(bool redraw) {
  stop = false;
  try {
    drawer = std::thread(&Run, redraw);
  } catch (const std::exception&) {
    // No thread to be had (a limit of the system's): the run goes on
    // without its status line.
  }
}

void Checked(bool isBad) {
  files.fetch_add(1, std::memory_order_relaxed);
  if (isBad) bad.fetch_add(1, std::memory_order_relaxed);
}

void Stop() {
  if (!drawer.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mx);
    stop = true;
  }
  wake.notify_all();
  drawer.join();
  Con::EndStatus();
}

void InitModule() {
  if (done) return;
  done = true;
  Con::InitModule();
  Rdr::InitModule();
  SO::InitModule();
}

}  // namespace Prog
