// Lib3: the return code, the termination chain and the program stop.
//
// Every end of the program is a stop: the closing procedures registered with
// Terminate run from the last registered back to Halt, which ends the process
// with the return code.  A stop asked for while a chain runs ends the process
// at once with that stop's code -- except on the main thread while another
// thread (a console signal) runs the chain: the main thread then waits, and
// that chain ends the process.
//
// A console event claims its part before it writes anything (Claim), so
// that its line, the chain's lines and the final exit keep one order: the
// first event owns the stop; an event during a stop writes its line (after
// the owning event's line, waiting for the console at most about a second,
// else without it) and ends the process with 9, and the final exit waits
// for it; an event that comes once the final exit is decided never gets
// its turn.
#ifndef ZTMSCN_LIB3_H
#define ZTMSCN_LIB3_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Lib3 {

using TProc = void (*)();

// The process exit code at the end of the chain; 255 until set.
extern std::atomic<std::uint8_t> rc;

// On the main thread while another thread's stop is under way it waits for
// the end instead: the run's result is that stop's.
void SetReturnCode(std::uint8_t x);
// Makes p the head of the chain; old receives the previous head, which p
// calls as its last step.
void Terminate(TProc p, TProc& old);
// The end of the chain: stops with the return code.
[[noreturn]] void Halt();
// Stops the program.  A first stop runs the chain, which ends with the
// return code rc, not c; c is the exit code only of a stop asked for while
// a chain already runs (see above), or when a closing procedure fails to
// pass control on.
[[noreturn]] void Stop(std::uint8_t c);
// Writes s and a line end to standard error, then stops with code 9.
[[noreturn]] void FatalError(const char* s, std::uint32_t cap);
template <std::uint32_t N>
[[noreturn]] inline void FatalError(const char (&s)[N]) {
  FatalError(s, N);
}

// What a console event may still do; see above.
enum class TClaim {
  kStop,  // no stop was under way: this thread now owns it, the main
          // thread's output is held; write the line, then Stop
  kLate,  // a stop is under way: the main thread's lines are held; write
          // the line with Con::WrLastLine, which ends the process with 9
  kGone   // another event already ends the process: write nothing, wait
};
TClaim Claim();
// The owning event's line is out (kStop, after writing it).
void Said();
// A late event waits for the owning event's line, until `until` at most.
void AwaitSaid(std::chrono::steady_clock::time_point until);

void InitModule();
// Back to the state InitModule leaves: no stop under way, return code 255,
// the chain ending in Halt.  For tests that run many starts in one process.
void Restart();

}  // namespace Lib3

#endif
