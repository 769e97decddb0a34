/*
 * Times the run: InitModule reads the tick counter and registers DoneModule through
 * Lib3::Terminate; at exit DoneModule writes the elapsed ticks as the JSON number "ms" or as a
 * "Ticks:" line, then calls oldExit.
 */
#include "Ticks.h"

#include "Con.h"
#include "Jsn.h"
#include "Lib3.h"
#include "Plat.h"
#include "Types.h"

namespace Ticks {

std::uint32_t t0 = 0;

namespace {

bool done = false;
Lib3::TProc oldExit = nullptr;

void DoneModule() {
  const std::uint32_t e = Plat::sys->TickCount() - t0;  // wraps with the counter
  if (Jsn::on) {
    Jsn::WriteNum("ms", e);
    oldExit();
    return;
  }
  Con::WrStr(Plat::kOut, "Ticks: ");
  Con::WrCard(Plat::kOut, e);
  Con::WrLn(Plat::kOut);
  oldExit();
}

}  // namespace

void InitModule() {
  if (done) return;
  done = true;
  Lib3::InitModule();
  Types::InitModule();
  Con::InitModule();
  Jsn::InitModule();
  t0 = Plat::sys->TickCount();
  Lib3::Terminate(&DoneModule, oldExit);
}

}  // namespace Ticks
