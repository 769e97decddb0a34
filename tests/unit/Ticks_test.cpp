// The elapsed-time line, in a child process with the fault backend's clock.
#include <gtest/gtest.h>

#include "Child.h"
#include "FaultSys.h"
#include "Lib3.h"
#include "Ticks.h"

namespace {

FaultSys fake;

TEST(Ticks, ElapsedTimeSurvivesCounterWrap) {
  TRun r = RunFn([] {
    Plat::sys = &fake;
    fake.fakeTicks = true;
    fake.ticks[0] = 0xFFFFFFF0u;
    fake.ticks[1] = 0x10u;
    Ticks::InitModule();
    Lib3::SetReturnCode(0);
    Lib3::Stop(0);
  });
  EXPECT_EQ(r.out, "Ticks: 32\r\n");
  EXPECT_EQ(r.code, 0);
}

}  // namespace
