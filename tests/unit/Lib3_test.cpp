// The termination chain and the stop, each in a child process: a stop ends
// the process.
#include "Lib3.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Child.h"
#include "Con.h"

namespace {

void Line(const char* s) {
  Con::WrStr(Plat::kOut, s, 128);
  Con::WrLn(Plat::kOut);
}

// Three closing procedures registered in the order C, A, B: the chain runs
// B, A, C, then Halt.
Lib3::TProc oldA, oldB, oldC;
std::atomic<int> stopInA{-1};
std::atomic<bool> aReturns{false};

void ProcC() {
  Line("C");
  oldC();
}
void ProcA() {
  Line("A");
  if (stopInA >= 0) Lib3::Stop(static_cast<std::uint8_t>(stopInA.load()));
  if (aReturns) return;
  oldA();
}
void ProcB() {
  Line("B");
  oldB();
}

void Chain() {
  Lib3::InitModule();
  Lib3::Terminate(&ProcC, oldC);
  Lib3::Terminate(&ProcA, oldA);
  Lib3::Terminate(&ProcB, oldB);
}

TEST(Chain, NormalEndRunsWholeChainAndExitsWithReturnCode) {
  TRun r = RunFn([] {
    Chain();
    Lib3::SetReturnCode(0);
    Lib3::Stop(0);
  });
  EXPECT_EQ(r.out, "B\r\nA\r\nC\r\n");
  EXPECT_EQ(r.code, 0);
}

TEST(Chain, StopCodeIgnoredWhenChainEnds) {
  // The help request: return code 0, stop code 9.
  TRun r = RunFn([] {
    Chain();
    Lib3::SetReturnCode(0);
    Lib3::Stop(9);
  });
  EXPECT_EQ(r.code, 0);
  r = RunFn([] {
    Chain();
    Lib3::Halt();
  });
  EXPECT_EQ(r.out, "B\r\nA\r\nC\r\n");
  EXPECT_EQ(r.code, 255);
}

TEST(Chain, FatalErrorWritesStderrAndExits255) {
  TRun r = RunFn([] {
    Chain();
    Lib3::FatalError("Bad\nthing");
  });
  EXPECT_EQ(r.err, "Bad\r\nthing\r\n");
  EXPECT_EQ(r.out, "B\r\nA\r\nC\r\n");
  EXPECT_EQ(r.code, 255);
}

TEST(Chain, StopInsideClosingProcedureEndsAtOnce) {
  TRun r = RunFn([] {
    Chain();
    stopInA = 7;
    Lib3::SetReturnCode(0);
    Lib3::Stop(0);
  });
  EXPECT_EQ(r.out, "B\r\nA\r\n");  // C never runs
  EXPECT_EQ(r.code, 7);
}

TEST(Chain, ChainThatReturnsExitsWithStopCode) {
  TRun r = RunFn([] {
    Chain();
    aReturns = true;
    Lib3::Stop(4);
  });
  EXPECT_EQ(r.out, "B\r\nA\r\n");
  EXPECT_EQ(r.code, 4);
}

TEST(Chain, InitModuleRunsOnce) {
  TRun r = RunFn([] {
    Chain();
    Lib3::InitModule();  // must not reset the chain or the code
    Lib3::SetReturnCode(3);
    Lib3::InitModule();
    Lib3::Halt();
  });
  EXPECT_EQ(r.out, "B\r\nA\r\nC\r\n");
  EXPECT_EQ(r.code, 3);
}

// A second thread stops while the main thread's chain runs: the process
// ends at once with the second stop's code.
std::atomic<bool> inChain{false};
Lib3::TProc oldSlow;
void SlowProc() {
  Line("slow");
  inChain = true;
  std::this_thread::sleep_for(std::chrono::seconds(5));
  Line("late");
  oldSlow();
}

TEST(Chain, SecondThreadCutsMainChainShort) {
  TRun r = RunFn([] {
    Lib3::InitModule();
    Lib3::Terminate(&SlowProc, oldSlow);
    std::thread t([] {
      while (!inChain)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Lib3::Stop(5);
    });
    t.detach();
    Lib3::SetReturnCode(0);
    Lib3::Stop(0);
  });
  EXPECT_EQ(r.out, "slow\r\n");
  EXPECT_EQ(r.code, 5);
}

// A chain started on a second thread completes although the main thread
// asks for a stop meanwhile; the main thread's later lines never appear.
Lib3::TProc oldWait;
void WaitProc() {
  inChain = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Line("chain");
  oldWait();
}

TEST(Chain, MainThreadWaitsForSecondThreadsChain) {
  TRun r = RunFn([] {
    Lib3::InitModule();
    Lib3::Terminate(&WaitProc, oldWait);
    std::thread t([] { Lib3::Stop(9); });
    t.detach();
    while (!inChain)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Line("main");  // held: the other thread is ending the run
    Lib3::Stop(0);
  });
  EXPECT_EQ(r.out, "chain\r\n");
  EXPECT_EQ(r.code, 255);
}

}  // namespace
