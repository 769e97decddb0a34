// The elapsed time since start, told as the last line of every run.
#include "Ticks.h"

#include "Lib3.h"
#include "Plat.h"
#include "Rep.h"
#include "Types.h"

namespace Ticks {

std::uint32_t t0 = 0;

namespace {

bool done = false;
Lib3::TProc oldExit = nullptr;

void DoneModule() {
  Rep::rep->Elapsed(Plat::sys->TickCount() - t0);  // wraps with the counter
  oldExit();
}

}  // namespace

void InitModule() {
  if (done) return;
  done = true;
  Lib3::InitModule();
  Types::InitModule();
  Rep::InitModule();
  t0 = Plat::sys->TickCount();
  Lib3::Terminate(&DoneModule, oldExit);
}

}  // namespace Ticks
