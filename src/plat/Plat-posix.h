// Inside the POSIX backend: the pieces it is built from, one per concern,
// each in a file of its own.  TPosix (Plat-posix.cpp) answers the process
// calls itself and hands every other call to one of these.
#ifndef ZTMSCN_PLAT_POSIX_H
#define ZTMSCN_PLAT_POSIX_H

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Plat.h"

namespace Plat {
namespace Posix {

// The error of the last failed call on this thread, as LastError tells it.
void SetError(int e);
void SetErrno();
std::uint32_t Error();

// A FILETIME stamp (100 ns units since 1601) of a POSIX time; 0 before 1601.
std::uint64_t FileTime(const struct timespec& t);
// The attribute word of an entry named base whose status (links followed)
// is st, or of a dangling link when ok is false.
std::uint32_t Attributes(const char* base, const struct stat& st, bool ok);

// TFiles: names and open files.  Handles are descriptors; only regular
// files open, without ever waiting on a FIFO.
class TFiles {
 public:
  std::uint32_t FileAttributes(const char* name);
  THandle OpenRead(const char* name);
  THandle OpenStream(const char* name);
  bool ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got);
  bool LastWriteTime(THandle h, std::uint64_t& ft);
  bool OpenedSize(THandle h, std::uint64_t& size);
  // Size and time in nanoseconds of an open plain file, or of one by name.
  bool SizeAndTime(THandle h, std::uint64_t& size, std::int64_t& ns);
  bool NameSizeAndTime(const char* name, std::uint64_t& size, std::int64_t& ns);
  bool CloseFile(THandle h);
  std::uint32_t CurrentDirectory(std::uint32_t len, char* buf);
};

// TViews: views of a plain file are mappings of it.  A mapping's page past
// the file's end (the file shrank under it) raises SIGBUS; InView catches it
// for the code it runs, on its thread, and answers false; anywhere else the
// signal keeps its default action.
class TViews {
 public:
  bool ViewSize(THandle h, std::uint64_t& size);
  const std::uint8_t* MapView(THandle h, std::uint64_t off, std::uint32_t len);
  void UnmapView(const std::uint8_t* p, std::uint32_t len);
  bool InView(void (*fn)(void*), void* ctx);
  bool SeekTo(THandle h, std::uint64_t off);
};

// TNewFiles: the files the program writes (repaired copies).  A file is
// only ever made new (O_EXCL) and named by a link, never by a rename that
// could replace one; on a file system without links (EPERM, ENOTSUP) a
// rename is used only after the name was found free, the one window left.
class TNewFiles {
 public:
  THandle CreateNew(const char* name, THandle like);
  bool WriteBlock(THandle h, const void* buf, std::uint32_t n);
  bool Flush(THandle h);
  bool RenameNew(const char* from, const char* to);
  bool RenameOver(const char* from, const char* to);
  bool Remove(const char* name);
  bool MakeDir(const char* name);
  bool FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino);
};

// TDirSearch: a search is an open directory stream, filtered by the
// pattern's last component; each entry found is described as Windows would
// (attributes by the rules of Attributes, links to directories and dangling
// links marked as reparse points).
class TDirSearch {
 public:
  THandle FindFirst(const char* pattern, TFindData* w);
  bool FindNext(THandle h, TFindData* w);
  void FindEnd(THandle h);
};

// TConsoleSignals: SIGINT, SIGQUIT, SIGHUP and SIGTERM as console events
// (Ctrl+C, Ctrl+Break, close, shutdown).  Its half of the stop protocol
// (the whole is stated in Lib3.h):
//  - The signals stay blocked in every thread; one waiting thread takes
//    them (from a signalfd on Linux, else sigwait) and starts a thread for
//    each event, which runs the handler, as Windows runs each on a thread of
//    its own: a handled event does not come back (its line may wait for a
//    console that a blocked write holds), and the next one must still get
//    its turn.
//  - An event counts as unclaimed from before it is taken until its handler
//    calls Claimed (or declines it), so that a final exit elsewhere never
//    misses one between taking and claiming.
//  - Poll, on the thread of the final exit: takes an event still pending
//    and runs its handler there, then waits until none is unclaimed.
//  - A declined event gets the signal's default action.
//  - Where no waiting thread can be had (a limit on the user's threads),
//    the signals stay blocked and the main thread takes them itself: at
//    Check, between files, and at Poll.
// Blocks the console signals in this thread (and so in every thread it
// starts), so that one raised before the handler is installed waits for it
// instead of ending the process by its default action.
void BlockCtrlSignals();

class TConsoleSignals {
 public:
  bool SetHandler(TCtrlHandler h);
  void Poll();
  void Check();
  void Claimed();

 private:
  TCtrlHandler handler = nullptr;
  bool alone = false;  // no waiting thread: Check takes the events
  std::atomic<int> unclaimed{0};
  std::mutex startMx;
  std::condition_variable startCv;
  bool started = false;  // the waiting thread has its own descriptor table
  int sigFd = -1;        // readable while a signal is pending (Linux)

  static void* WaitOnThread(void* self);
  static void* DeliverOnThread(void* arg);
  void Wait();
  void Dispatch(int sig);
  void Deliver(int sig);
};

}  // namespace Posix
}  // namespace Plat

#endif
