// The console-signal handler, its installation and the order of its line,
// the chain and the final exit, in child processes with the fault backend.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Child.h"
#include "Con.h"
#include "ConSigs.h"
#include "FaultSys.h"
#include "Lib3.h"
#include "Ticks.h"
#include "ZtmScn.h"

namespace {

FaultSys fake;

TEST(ConSigs, LogoffAndUnknownEventsPassedOn) {
  TRun r = RunFn([] {
    Lib3::InitModule();
    const std::uint32_t a = ConSigs::Handler(Plat::kCtrlLogoff);
    const std::uint32_t b = ConSigs::Handler(7);
    Plat::Exit(static_cast<std::uint8_t>(a + b));
  });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.code, 0);
}

TEST(ConSigs, HandledEventStopsWithChain) {
  for (std::uint32_t ct : {0u, 1u, 2u, 3u, 4u, 6u}) {
    TRun r = RunFn([ct] {
      Plat::sys = &fake;
      fake.fakeTicks = true;
      fake.ticks[0] = 100;
      fake.ticks[1] = 107;
      Ticks::InitModule();
      ConSigs::Handler(ct);
    });
    EXPECT_EQ(r.out, "ConSigs: Signal received, terminating.\r\nTicks: 7\r\n") << ct;
    EXPECT_EQ(r.code, 255) << ct;
  }
}

TEST(ConSigs, InstallationFailureStopsTheProgram) {
  TRun r = RunFn([] {
    Plat::sys = &fake;
    fake.failCtrl = true;
    ZtmScn::Main();
  });
  EXPECT_EQ(MaskTicks(r.out), "ConSigs: Installation failed.\r\nTicks: N\r\n");
  EXPECT_EQ(r.code, 255);
}

// A console event during start-up, before the command line is parsed: with
// -j anywhere among the arguments its line and the milliseconds are
// records, never text a JSON reader would choke on.
TEST(ConSigs, EventDuringStartUpKeepsTheOutputForm) {
  for (const bool json : {true, false}) {
    TRun r = RunFn([json] {
      Plat::sys = &fake;
      fake.args = {"ZtmScn", "-s", "*.ztm"};
      if (json) fake.args.push_back("-j");
      fake.onCwd = [] { fake.ctrl(Plat::kCtrlC); };
      ZtmScn::Main();
    });
    if (json) {
      const std::string rec = "{\"signal\":\"Signal received, terminating.\"}\n{\"ms\":";
      EXPECT_EQ(r.out.substr(0, rec.size()), rec);
      EXPECT_EQ(r.out.back(), '\n');
    } else {
      EXPECT_EQ(MaskTicks(r.out), "ConSigs: Signal received, terminating.\r\nTicks: N\r\n");
    }
    EXPECT_EQ(r.code, 255);
  }
}

// A real SIGINT raised in main before the handler is installed (at the
// first instruction after the arguments are handed over): it waits for the
// handler instead of ending the process by its default action, and is
// answered with records only.  Either the handler takes it during the run
// (exit 255, or 0 when the run's end had set 0 before the handler claimed
// the stop; the closing records after it) or the final exit does, the run
// having ended meanwhile (exit 9, its record last): the outcomes the stop
// protocol allows (Lib3.h).
TEST(ConSigs, SignalBeforeHandlerIsAnswered) {
  for (int k = 0; k < 20; ++k) {
    TRun r = RunFn([] {
      static char a0[] = "ZtmScn", a1[] = "-j", a2[] = "nosuch*.ztm";
      static char* argv[] = {a0, a1, a2, nullptr};
      Plat::sys = &Plat::Native();
      Plat::SetArgs(3, argv);
      kill(getpid(), SIGINT);
      ZtmScn::Main();
    });
    ASSERT_EQ(r.sig, 0) << "ended by the signal's default action";
    for (std::size_t at = 0, e; (e = r.out.find('\n', at)) != std::string::npos; at = e + 1)
      EXPECT_EQ(r.out[at], '{') << r.out;
    const std::string sig = "{\"signal\":\"Signal received, terminating.\"}\n";
    const std::size_t at = r.out.find(sig);
    ASSERT_NE(at, std::string::npos) << r.out;
    if (r.code == 255 || r.code == 0) {
      EXPECT_EQ(r.out.find("{\"ms\":", at), at + sig.size()) << r.out;
    } else {
      EXPECT_EQ(r.code, 9);
      EXPECT_EQ(at + sig.size(), r.out.size()) << r.out;
    }
  }
}

// The order of a signal line, the chain's lines and the final exit, forced
// through the fake backend so that each case is met every time.

FaultSys order;
Lib3::TProc oldProbe;
void (*probe)() = nullptr;
void ProbeProc() {
  probe();
  oldProbe();
}

// Ticks with a fixed 7 ms, and a closing procedure that runs `p` either
// before the Ticks line (registered after Ticks) or after it.
void StartWithProbe(void (*p)(), bool afterTicks) {
  Plat::sys = &order;
  order.fakeTicks = true;
  order.ticks[0] = 100;
  order.ticks[1] = 107;
  order.ctrl = &ConSigs::Handler;
  probe = p;
  Lib3::InitModule();
  if (afterTicks) Lib3::Terminate(&ProbeProc, oldProbe);
  Ticks::InitModule();
  if (!afterTicks) Lib3::Terminate(&ProbeProc, oldProbe);
}

const char kSig[] = "ConSigs: Signal received, terminating.\r\n";

// An event during the normal end's chain writes its line and ends the
// process at once with 9: the rest of the chain never runs.
TEST(ConSigsOrder, EventDuringChainEndsAtOnceWith9) {
  TRun r = RunFn([] {
    StartWithProbe(
        [] {
          std::thread t([] { ConSigs::Handler(Plat::kCtrlC); });
          t.join();  // never: the event ends the process
        },
        false);
    Lib3::SetReturnCode(0);
    Lib3::Stop(0);
  });
  EXPECT_EQ(r.out, kSig);
  EXPECT_EQ(r.code, 9);
}

// The event has claimed its end and is still writing its line when the
// chain reaches the final exit: the exit waits, the line appears and the
// code is 9, never the chain's code without the line.
std::atomic<bool> lateWriting{false};
TEST(ConSigsOrder, FinalExitWaitsForEventWritingItsLine) {
  TRun r = RunFn([] {
    order.beforeWrite = [](Plat::TStream, const char* p, std::size_t) {
      if (p[0] != 'C') return;
      lateWriting = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    StartWithProbe(
        [] {
          std::thread([] { ConSigs::Handler(Plat::kCtrlBreak); }).detach();
          while (!lateWriting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        true);
    Lib3::SetReturnCode(0);
    Lib3::Stop(0);
  });
  EXPECT_EQ(r.out, std::string("Ticks: 7\r\n") + kSig);
  EXPECT_EQ(r.code, 9);
}

// In the first event's chain, before the Ticks line: the second event is
// still pending (only the final exit hands it over); a chain line or none.
void StillPending() {
  if (order.pendingCtrl.empty()) std::_Exit(70);
}
void StillPendingWithLine() {
  StillPending();
  Con::WrLine(Plat::kOut, "chain line");
}

// A second event raised while the first one's chain runs is not lost: the
// final exit hands it over, its line follows the Ticks line, exit code 9.
TEST(ConSigsOrder, SecondEventRaisedDuringFirstChainIsHandled) {
  for (bool verbose : {false, true}) {
    TRun r = RunFn([verbose] {
      StartWithProbe(verbose ? &StillPendingWithLine : &StillPending, false);
      order.pendingCtrl = {Plat::kCtrlClose};
      std::thread t([] { ConSigs::Handler(Plat::kCtrlC); });
      t.join();  // never
    });
    EXPECT_EQ(r.out, std::string(kSig) + (verbose ? "chain line\r\n" : "") + "Ticks: 7\r\n" + kSig);
    EXPECT_EQ(r.code, 9);
  }
}

// The main thread is blocked writing its last line (a full pipe) when an
// event claims the stop: once the write completes, the main thread does not
// reach its normal end -- the event's line, the chain and 255, not 0.
std::atomic<bool> claimed{false};
TEST(ConSigsOrder, EventWhileMainBlockedInWriteWins) {
  TRun r = RunFn([] {
    order.beforeWrite = [](Plat::TStream, const char* p, std::size_t) {
      // The event's line waits a little: time for the main thread to try.
      if (p[0] == 'e') std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (p[0] != 'X') return;
      std::thread([] {
        ASSERT_EQ(Lib3::Claim(), Lib3::TClaim::kStop);
        claimed = true;
        Con::WrLine(Plat::kOut, "event");
        Lib3::Stop(9);
      }).detach();
      while (!claimed)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    StartWithProbe([] {}, false);
    Con::WrLine(Plat::kOut, "X blocked");
    Lib3::SetReturnCode(0);
    Lib3::Stop(0);
  });
  EXPECT_EQ(r.out, "X blocked\r\nevent\r\nTicks: 7\r\n");
  EXPECT_EQ(r.code, 255);
}

// The main thread's write never completes (a stalled stream): the first
// event's line waits for the console, the second event ends the process
// with 9 without its line, about a second later.  (A watchdog ends a run
// that would wait forever with 77.)
TEST(ConSigsOrder, SecondEventEndsStalledRun) {
  TRun r = RunFn([] {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(20));
      std::_Exit(77);
    }).detach();
    order.beforeWrite = [](Plat::TStream, const char* p, std::size_t) {
      if (p[0] != 'X') return;
      std::thread([] { ConSigs::Handler(Plat::kCtrlC); }).detach();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::thread([] { ConSigs::Handler(Plat::kCtrlClose); }).detach();
      for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
    };
    StartWithProbe([] {}, false);
    Con::WrLine(Plat::kOut, "X stalled");
  });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.code, 9);
}

// Claims in turn: the first event owns the stop, a second one during that
// stop ends the process late, and a third, once that end is claimed, is
// gone (it writes nothing).
TEST(ConSigsOrder, ClaimsInTurn) {
  TRun r = RunFn([] {
    Lib3::InitModule();
    std::string got;
    auto name = [](Lib3::TClaim c) {
      return c == Lib3::TClaim::kStop ? "stop" : c == Lib3::TClaim::kLate ? "late" : "gone";
    };
    std::thread([&] {
      got += name(Lib3::Claim());
      std::thread([&] { got += std::string(" ") + name(Lib3::Claim()); }).join();
      std::thread([&] { got += std::string(" ") + name(Lib3::Claim()); }).join();
    }).join();
    Plat::Native().Write(Plat::kOut, got.data(), got.size());
    Plat::sys->Exit(0);
  });
  EXPECT_EQ(r.out, "stop late gone");
  EXPECT_EQ(r.code, 0);
}

}  // namespace
