// Lib3: the return code, the termination chain and the program stop.
//
// Every end of the program is a stop: the closing procedures registered with
// Terminate run from the last registered back to Halt, which ends the process
// with the return code.  A stop asked for while a chain runs ends the process
// at once with that stop's code -- except on the main thread while another
// thread (a console signal) runs the chain: the main thread then waits, and
// that chain ends the process.
//
// The stop and console-event protocol.  The whole of it is stated here:
// actors, state, transitions.  The parts that other modules own are also
// described beside their code, each as that module's half: the hold on the
// main thread's lines and the console lock (Con.h), the handler's order of
// claim, line and stop (ConSigs::Handler), the POSIX backend's counting of events
// taken but not yet claimed (TConsoleSignals in Plat-posix.h), and the
// forms a signal's line takes (Rep.h).
//
// Actors: the main thread (the run and its normal end; which thread that is,
// Con::MainThread says, for Lib3 and Con alike); an event's thread
// (ConSigs::Handler: on Windows a thread of the system's, on POSIX one the
// backend starts for each signal); and the thread of the final exit, which
// takes an event raised but not yet handed over (PollCtrl) and runs its
// handler itself.
//
// State, under this module's mutex: the phase (idle, claimed by an event,
// chain running) and who owns the stop; `late`, an event during a stop that
// ends the process; `said`, the owning event's line is out.  Con owns the
// hold on the main thread's lines (HoldMain) and the console lock; the POSIX
// backend counts events taken but not yet claimed (CtrlClaimed), so that
// the final exit waits for them (its half of the protocol: TConsoleSignals
// in Plat-posix.h).
//
// Transitions and outcomes (the test that forces each):
//  - Stop on the main thread, idle: the chain runs there, then the final
//    exit with the return code (Chain.NormalEndRunsWholeChainAndExitsWithReturnCode).
//  - Claim, idle -> kStop: the event owns the stop, the main thread's lines
//    are held; it writes its line, then Stop(9) runs the chain: exit 255, or
//    the code set before it (BlockedWrite at Open and Close; a signal just
//    after the normal end set 0 keeps 0).
//  - Main thread's SetReturnCode or Stop while an event owns the stop: it
//    waits for the end (ConSigsOrder.EventWhileMainBlockedInWriteWins: 255).
//  - Claim during a stop -> kLate: the main thread's lines are held; the
//    event waits (about a second at most) for the owning event's line, then
//    writes its own with the console held and exits 9
//    (ConSigsOrder.EventDuringChainEndsAtOnceWith9,
//    ConSigsOrder.SecondEventRaisedDuringFirstChainIsHandled).  When the
//    console cannot be had in that time (a write blocked on a stalled
//    stream), it exits 9 without its line (ConSigsOrder.SecondEventEnds-
//    StalledRun, StalledOutput.SecondSignalEndsRun).
//  - The final exit while a late event writes: it waits, exit 9 with the
//    line last (ConSigsOrder.FinalExitWaitsForEventWritingItsLine).
//  - Claim once a late event ends the process -> kGone: nothing written
//    (ConSigsOrder.ClaimsInTurn).
//  - An event after the final exit took the mutex never gets its turn: the
//    run's own code.  Only then: an event raised before the exit was
//    decided is always answered (SignalLoad.RandomMomentsManyRuns stops the
//    program at random moments, signals it, and requires an answer while
//    its Ticks line is not yet out).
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
