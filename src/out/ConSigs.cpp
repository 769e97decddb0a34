// Console interrupts: the handler that tells the signal and stops the run in order.
#include "ConSigs.h"

#include <chrono>

#include "Con.h"
#include "Lib3.h"
#include "Plat.h"
#include "Rep.h"

namespace ConSigs {

namespace {

bool done = false;

const char kText[] = "Signal received, terminating.";
// How long a late event waits for the console before it ends the process
// without its line.
constexpr std::chrono::milliseconds kLateWait(1000);

}  // namespace

std::uint32_t Handler(std::uint32_t ct) {
  if (ct > Plat::kCtrlShutdown || ct == Plat::kCtrlLogoff) {
    Plat::sys->CtrlClaimed();
    return 0;
  }
  // The part is claimed before the line is written: the first event owns
  // the stop (and holds the main thread's lines), a later one ends the
  // process with 9, and none is left out by a final exit in between.
  const Lib3::TClaim c = Lib3::Claim();
  Plat::sys->CtrlClaimed();
  if (c == Lib3::TClaim::kGone) Con::WaitForEnd();
  if (c == Lib3::TClaim::kLate) {
    // Promptly, even when standard output is stalled and the first event's
    // line waits for it: "press Ctrl+C again to stop at once".
    const auto until = std::chrono::steady_clock::now() + kLateWait;
    Lib3::AwaitSaid(until);
    Rep::rep->LastSignal(kText, until, 9);
  }
  Rep::rep->Signal(kText);
  Lib3::Said();
  Lib3::Stop(9);
}

void InitModule() {
  if (done) return;
  done = true;
  Lib3::InitModule();
  Con::InitModule();
  Rep::InitModule();
  if (!Plat::sys->SetCtrlHandler(&Handler)) {
    Rep::rep->Signal("Installation failed.");
    Lib3::Stop(9);
  }
}

}  // namespace ConSigs
