// The POSIX backend of the platform layer: TPosix answers the process calls
// (streams, exit, arguments, memory, clock) itself and hands the rest to
// the pieces of Plat-posix.h, one per concern: TFiles (names and open
// files), TDirSearch (directory search) and TConsoleSignals (console
// signals, with its half of the stop protocol).  Error numbers are errno
// values.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "Plat-posix.h"

// ThreadSanitizer keeps descriptors by number for the whole process: the
// same number in two threads' own tables would be one descriptor to it, a
// race that is none.  Its builds keep one table.
#if defined(__SANITIZE_THREAD__)
#define ZTMSCN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZTMSCN_TSAN 1
#endif
#endif
#ifndef ZTMSCN_TSAN
#define ZTMSCN_TSAN 0
#endif

namespace Plat {

namespace {

int argCount = 0;
char** argVec = nullptr;

// A standard stream that was closed when the program started is held by a
// descriptor that refuses writes, so that no file the program opens takes
// its number, and a write to it fails as it should (EBADF).
void HoldClosedStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int d = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (d >= 0 && d != fd) {
      dup2(d, fd);
      close(d);
    }
  }
}

class TPosix final : public TSys {
 public:
  bool Write(TStream s, const char* p, std::size_t n) override {
    const int fd = s == kErr ? 2 : 1;
    while (n > 0) {
      const ssize_t k = write(fd, p, n);
      if (k < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          // A stream another process made non-blocking (it shares the open
          // pipe with us): wait until it takes more, as a blocking one would.
          struct pollfd w = {fd, POLLOUT, 0};
          poll(&w, 1, -1);
          continue;
        }
        Posix::SetErrno();
        return false;
      }
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }

  [[noreturn]] void Exit(std::uint8_t code) override { _exit(code); }

  const char* CommandLine() override { return nullptr; }
  int ArgCount() override { return argCount; }
  const char* Arg(int i) override { return i >= 0 && i < argCount ? argVec[i] : ""; }

  bool ProgramPath(char* buf, std::uint32_t cap) override {
#ifdef __linux__
    if (cap == 0) return false;
    const ssize_t n = readlink("/proc/self/exe", buf, cap);
    if (n <= 0 || static_cast<std::uint32_t>(n) >= cap) return false;
    buf[n] = 0;
    return true;
#else
    (void)buf;
    (void)cap;
    return false;
#endif
  }

  void* Alloc(std::size_t n) override {
    return malloc(n);
  }
  void Free(void* p) override {
    free(p);
  }
  std::uint32_t LastError() override {
    return Posix::Error();
  }

  std::uint32_t FileAttributes(const char* name) override {
    return files.FileAttributes(name);
  }
  THandle OpenRead(const char* name) override {
    return files.OpenRead(name);
  }
  THandle OpenStream(const char* name) override {
    return files.OpenStream(name);
  }
  bool ReadBlock(THandle h, void* buf, std::uint32_t n, std::uint32_t& got) override {
    return files.ReadBlock(h, buf, n, got);
  }
  bool SizeAndTime(THandle h, std::uint64_t& size, std::int64_t& ns) override {
    return files.SizeAndTime(h, size, ns);
  }
  bool NameSizeAndTime(const char* name, std::uint64_t& size, std::int64_t& ns) override {
    return files.NameSizeAndTime(name, size, ns);
  }
  bool OpenedSize(THandle h, std::uint64_t& size) override { return files.OpenedSize(h, size); }
  bool LastWriteTime(THandle h, std::uint64_t& ft) override {
    return files.LastWriteTime(h, ft);
  }
  bool DosDateTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time) override {
    if (PackDosTime(ft, date, time)) return true;
    Posix::SetError(EINVAL);
    return false;
  }
  bool CloseFile(THandle h) override {
    return files.CloseFile(h);
  }
  THandle StdIn() override {
    return 0;
  }
  bool IsTerminal(THandle h) override {
    return isatty(static_cast<int>(h)) == 1;
  }
  bool IsConsole(TStream s) override {
    return isatty(s == kErr ? 2 : 1) == 1;
  }
  std::uint32_t Columns(TStream s) override {
    struct winsize w;
    if (ioctl(s == kErr ? 2 : 1, TIOCGWINSZ, &w) != 0) return 0;
    return w.ws_col;
  }
  void OwnFiles() override {
#if defined(__linux__) && !ZTMSCN_TSAN
    // A copy of the table as it is; its descriptors of the other threads'
    // files stay unused here and are closed with the thread.
    unshare(CLONE_FILES);
#endif
  }
  std::uint32_t Cores() override {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
      return static_cast<std::uint32_t>(CPU_COUNT(&set));
    }
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::uint32_t>(n) : 1;
  }
  std::uint32_t CurrentDirectory(std::uint32_t len, char* buf) override {
    return files.CurrentDirectory(len, buf);
  }

  bool ViewSize(THandle h, std::uint64_t& size) override {
    return views.ViewSize(h, size);
  }
  const std::uint8_t* MapView(THandle h, std::uint64_t off, std::uint32_t len) override {
    return views.MapView(h, off, len);
  }
  void UnmapView(const std::uint8_t* p, std::uint32_t len) override {
    views.UnmapView(p, len);
  }
  bool InView(void (*fn)(void*), void* ctx) override {
    return views.InView(fn, ctx);
  }
  bool SeekTo(THandle h, std::uint64_t off) override {
    return views.SeekTo(h, off);
  }
  bool FileSize(THandle h, std::uint64_t& size) override {
    return views.ViewSize(h, size);  // a plain file's size is what its views may cover
  }

  THandle CreateNew(const char* name, THandle like) override {
    return written.CreateNew(name, like);
  }
  bool WriteBlock(THandle h, const void* buf, std::uint32_t n) override {
    return written.WriteBlock(h, buf, n);
  }
  bool Flush(THandle h) override {
    return written.Flush(h);
  }
  bool RenameOver(const char* from, const char* to) override {
    return written.RenameOver(from, to);
  }
  bool RenameNew(const char* from, const char* to) override {
    return written.RenameNew(from, to);
  }
  bool Remove(const char* name) override {
    return written.Remove(name);
  }
  bool MakeDir(const char* name) override {
    return written.MakeDir(name);
  }
  bool FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino) override {
    return written.FileId(name, dev, ino);
  }

  THandle FindFirst(const char* pattern, TFindData* w) override {
    return search.FindFirst(pattern, w);
  }
  bool FindNext(THandle h, TFindData* w) override {
    return search.FindNext(h, w);
  }
  void FindEnd(THandle h) override {
    search.FindEnd(h);
  }

  bool SetCtrlHandler(TCtrlHandler h) override {
    return signals.SetHandler(h);
  }
  void PollCtrl() override {
    signals.Poll();
  }
  void CtrlClaimed() override {
    signals.Claimed();
  }
  void CheckCtrl() override {
    signals.Check();
  }

  std::uint32_t TickCount() override {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(t.tv_nsec) / 1000000u);
  }

 private:
  Posix::TFiles files;
  Posix::TViews views;
  Posix::TNewFiles written;
  Posix::TDirSearch search;
  Posix::TConsoleSignals signals;
};

}  // namespace

TSys& Native() {
  static TPosix posix;
  return posix;
}

void SetArgs(int argc, char** argv) {
  Posix::BlockCtrlSignals();  // first: from here on a signal waits for its handler
  HoldClosedStreams();
  argCount = argc;
  argVec = argv;
}

bool IsMissing(std::uint32_t err) {
  return err == ENOENT || err == ENOTDIR;
}

bool IsTooLong(std::uint32_t err) {
  return err == ENAMETOOLONG;
}

// TFiles::OpenRead refuses what is not a regular file with ENXIO, as the
// system does a socket.
bool IsNotPlain(std::uint32_t err) {
  return err == ENXIO;
}

// TDirSearch ends a whole listing with ENOENT; readdir fails otherwise.
bool IsListEnd(std::uint32_t err) {
  return err == ENOENT;
}

bool IsExists(std::uint32_t err) {
  return err == EEXIST;
}

bool IsPipeGone(std::uint32_t err) {
  return err == EPIPE;
}

}  // namespace Plat
