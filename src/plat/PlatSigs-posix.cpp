// The POSIX backend's console signals (TConsoleSignals in Plat-posix.h,
// where its half of the stop protocol is stated).
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/signalfd.h>
#endif

#include "Plat-posix.h"

namespace Plat {
namespace Posix {

namespace {

sigset_t CtrlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

std::uint32_t CtrlType(int sig) {
  switch (sig) {
    case SIGINT:
      return kCtrlC;
    case SIGQUIT:
      return kCtrlBreak;
    case SIGHUP:
      return kCtrlClose;
    default:
      return kCtrlShutdown;
  }
}

// What an event's thread is handed.
struct TEvent {
  TConsoleSignals* owner;
  int sig;
};

}  // namespace

void BlockCtrlSignals() {
  const sigset_t set = CtrlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool TConsoleSignals::SetHandler(TCtrlHandler h) {
  handler = h;
  const sigset_t set = CtrlSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
#ifdef __linux__
  // Made here, before the waiting thread has a table of its own, so that
  // no number is in use in both tables for different things.
  sigFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
#endif
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, WaitOnThread, this) != 0) {
    alone = true;  // the run goes on; its own thread takes the events
    return true;
  }
  pthread_detach(waiter);
  // Before any file is opened, so that no data file is held by the
  // waiting thread's own table.
  std::unique_lock<std::mutex> lock(startMx);
  startCv.wait(lock, [this] { return started; });
  return true;
}

void TConsoleSignals::Poll() {
  if (handler == nullptr) return;
  const sigset_t set = CtrlSignals();
  const struct timespec zero = {0, 0};
  int sig;
  while ((sig = sigtimedwait(&set, nullptr, &zero)) > 0) {
    ++unclaimed;
    Deliver(sig);  // here: this thread is about to end the process
  }
  while (unclaimed > 0)
    usleep(1000);
}

void TConsoleSignals::Check() {
  if (alone) Poll();
}

void TConsoleSignals::Claimed() {
  --unclaimed;
}

void* TConsoleSignals::WaitOnThread(void* self) {
  static_cast<TConsoleSignals*>(self)->Wait();
  return nullptr;
}

void* TConsoleSignals::DeliverOnThread(void* arg) {
  const TEvent e = *static_cast<TEvent*>(arg);
  delete static_cast<TEvent*>(arg);
  e.owner->Deliver(e.sig);
  return nullptr;
}

// The waiting thread: counts an event as unclaimed before it takes it
// (where there is no signalfd, only between sigwait's return and the count).
void TConsoleSignals::Wait() {
#ifdef __linux__
  // A descriptor table of its own: while no other thread shares the main
  // thread's, the kernel takes its single-owner path for every read and
  // write of the scan (a fifth of a debug run's time).  This thread and
  // the event threads it starts write only to the standard streams, which
  // the table keeps.
  unshare(CLONE_FILES);
#endif
  {
    std::lock_guard<std::mutex> lock(startMx);
    started = true;
  }
  startCv.notify_one();
#ifdef __linux__
  const int fd = sigFd;
  while (fd >= 0) {  // for good: the descriptor stays
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0) continue;  // readable while one is pending
    ++unclaimed;
    struct signalfd_siginfo si;
    if (read(fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
      Dispatch(static_cast<int>(si.ssi_signo));
    } else {
      --unclaimed;  // taken by Poll meanwhile
    }
  }
#endif
  const sigset_t set = CtrlSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    ++unclaimed;
    Dispatch(sig);
  }
}

void TConsoleSignals::Dispatch(int sig) {
  pthread_t t;
  auto* e = new TEvent{this, sig};
  if (pthread_create(&t, nullptr, DeliverOnThread, e) == 0) {
    pthread_detach(t);
  } else {
    delete e;
    Deliver(sig);  // no thread to be had: on this one
  }
}

void TConsoleSignals::Deliver(int sig) {
  if (handler(CtrlType(sig)) != 0) return;
  --unclaimed;
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
}

}  // namespace Posix
}  // namespace Plat
