// Child processes for the tests: the program (or code of the tests) run
// with its streams collected, its standard input and output arranged as a
// case needs, and the tests' temporary directories removed when done.
#include "Child.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// Reads both pipes to their end, then reaps the child.
using TWatch = std::function<void(int, const std::string&)>;

// Reads both pipes until the child has ended and they are drained.  The end
// of the child, not the end of the pipes, ends the run: a helper the child
// started (Wine's server) may hold the pipes open for a while longer.
TRun Collect(pid_t pid, int outFd, int errFd, const TWatch& onOut) {
  TRun r;
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  fcntl(outFd, F_SETFL, O_NONBLOCK);
  fcntl(errFd, F_SETFL, O_NONBLOCK);
  char buf[65536];
  int status = 0;
  bool ended = false;
  for (;;) {
    const int ready = poll(fds, 2, ended ? 0 : 50);
    bool got = false;
    for (int k = 0; k < 2 && ready > 0; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        got = true;
        (k == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        if (k == 0 && onOut) onOut(pid, r.out);
      } else if (n == 0) {
        fds[k].fd = -1;  // closed by every writer
      }
    }
    if (fds[0].fd < 0 && fds[1].fd < 0 && !ended) {
      waitpid(pid, &status, 0);
      ended = true;
    }
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (ended && !got && (ready == 0 || (fds[0].fd < 0 && fds[1].fd < 0))) break;
  }
  close(outFd);
  close(errFd);
  if (WIFEXITED(status)) {
    r.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.sig = WTERMSIG(status);
  }
  return r;
}

// In a forked child: standard output and error to the pipes' write ends,
// every pipe end closed after.
void Redirect(const int* out, const int* err) {
  dup2(out[1], 1);
  dup2(err[1], 2);
  close(out[0]);
  close(out[1]);
  close(err[0]);
  close(err[1]);
}

// Forks child with its standard output and error on pipes.  `out`, when
// given, is a pipe the caller made; `ready` is called once the child runs.
TRun Spawn(const std::function<void()>& child, const TWatch& onOut = nullptr, int* given = nullptr,
           const std::function<void(pid_t, int)>& ready = nullptr) {
  int made[2];
  int* out = given != nullptr ? given : made;
  int err[2];
  if ((given == nullptr && pipe(out) != 0) || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    Redirect(out, err);
    child();
    _exit(200);
  }
  close(out[1]);
  close(err[1]);
  if (ready) ready(pid, out[0]);
  return Collect(pid, out[0], err[0], onOut);
}

[[noreturn]] void ExecProgram(const std::vector<std::string>& args, const std::string& cwd,
                              const std::vector<std::string>& helper = {}) {
  if (chdir(cwd.c_str()) != 0) _exit(201);
  std::vector<char*> argv;
#ifdef ZTMSCN_RUNNER
  // The Windows build under Wine, in a prefix of its own, quietly.
  setenv("WINEPREFIX", ZTMSCN_WINEPREFIX, 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  setenv("LC_ALL", "C.UTF-8", 1);  // Wine reads the arguments in the locale's charset
  std::string exe = ZTMSCN_RUNNER;
  argv.push_back(&exe[0]);
  // Behind a Windows helper, which starts the program by its Windows name.
  std::vector<std::string> before = helper;
  std::string program = ZTMSCN_EXE;
  if (!helper.empty()) {
    program = "Z:" + program;
    for (char& c : program) {
      if (c == '/') c = '\\';
    }
  }
  for (auto& h : before)
    argv.push_back(&h[0]);
  argv.push_back(&program[0]);
#else
  (void)helper;
  std::string exe = ZTMSCN_EXE;
  argv.push_back(&exe[0]);
#endif
  std::vector<std::string> copy = args;
  for (auto& a : copy)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(202);
}

}  // namespace

void ExecExe(const std::vector<std::string>& args, const std::string& cwd) {
  ExecProgram(args, cwd);
}

TRun RunExeWithOnce(const std::vector<std::string>& args, const std::string& cwd, const TExec& how);
TRun RunExeClosingOutputOnce(const std::vector<std::string>& args, const std::string& cwd,
                             std::size_t keep, bool ignoreSigpipe);
TRun RunExeInputOnce(const std::vector<std::string>& args, const std::string& cwd,
                     const TStdin& in);

// Wine now and then fails to start a program on a busy machine: exit 1,
// nothing written (seen about once in 300 starts under load, with its
// server kept running).  The program itself never ends so: every run of it
// writes at least its Ticks line or, for a command-line error, standard
// error.  Such a start is tried again, at most three times in all.
TRun Started(const std::function<TRun()>& run) {
  TRun r = run();
#ifdef ZTMSCN_RUNNER
  for (int k = 1; k < 3 && r.code == 1 && r.out.empty() && r.err.empty(); ++k)
    r = run();
#endif
  return r;
}

TRun RunFn(const std::function<void()>& fn) {
  return Spawn(fn);
}

TRun RunExe(const std::vector<std::string>& args, const std::string& cwd) {
  return RunExeWatched(args, cwd, nullptr);
}

#ifdef ZTMSCN_PIPE_EXE
TRun RunExeServed(const std::string& how, const std::string& file,
                  const std::vector<std::string>& args, const std::string& cwd) {
  const std::vector<std::string> helper = {ZTMSCN_PIPE_EXE, how, file};
  return Started([&] { return Spawn([&] { ExecProgram(args, cwd, helper); }); });
}
#endif

TRun RunExeWatched(const std::vector<std::string>& args, const std::string& cwd,
                   const TWatch& onOut) {
  // onOut has not been called for a start that wrote nothing.
  return Started([&] { return Spawn([&] { ExecProgram(args, cwd); }, onOut); });
}

TRun RunExePaused(const std::vector<std::string>& args, const std::string& cwd,
                  std::chrono::microseconds delay,
                  const std::function<void(int pid, const std::string& out)>& whileStopped) {
  std::string before;  // what was read before Collect takes over
  TRun r = Spawn(
      [&] { ExecProgram(args, cwd); }, nullptr, nullptr,
      [&](pid_t pid, int rd) {
        fcntl(rd, F_SETFL, O_NONBLOCK);
        char buf[65536];
        auto drain = [&] {
          ssize_t n;
          while ((n = read(rd, buf, sizeof buf)) > 0)
            before.append(buf, static_cast<std::size_t>(n));
          return n == 0;  // every writer gone
        };
        auto ended = [&] {
          siginfo_t info = {};
          return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == pid;  // Collect reaps it
        };
        std::chrono::steady_clock::time_point due{};
        for (;;) {
          struct pollfd p = {rd, POLLIN, 0};
          poll(&p, 1, 1);
          if (drain() || ended()) return;
          const auto now = std::chrono::steady_clock::now();
          if (before.empty()) continue;
          if (due == std::chrono::steady_clock::time_point{}) due = now + delay;
          if (now >= due) break;
        }
        kill(pid, SIGSTOP);
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
            info.si_code != CLD_STOPPED) {
          return;  // ended before it could be stopped
        }
        drain();  // stopped: nothing more comes until it goes on
        whileStopped(pid, before);
        kill(pid, SIGCONT);
      });
  r.out.insert(0, before);
  return r;
}

TRun RunExeIntoFullPipe(const std::vector<std::string>& args, const std::string& cwd,
                        std::size_t prefill, std::size_t fullAt,
                        const std::function<void(int pid)>& onFull) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
#ifdef F_SETPIPE_SZ
  if (fcntl(out[1], F_SETPIPE_SZ, 4096) != 4096) throw std::runtime_error("pipe size");
#endif
  const std::string fill(prefill, '#');
  if (write(out[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
    throw std::runtime_error("prefill");
  }
  TRun r = Spawn(
      [&] { ExecProgram(args, cwd); }, nullptr, out,
      [&](pid_t pid, int rd) {
        // Wait (at most 20 s) until the program has written up to fullAt, or ended.
        for (int k = 0; k < 20000; ++k) {
          int held = 0;
          if (ioctl(rd, FIONREAD, &held) == 0 && static_cast<std::size_t>(held) >= fullAt) break;
          siginfo_t info = {};
          if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == pid) {
            break;  // ended; Collect reaps it
          }
          usleep(1000);
        }
        onFull(pid);
      });
  r.out.erase(0, prefill);
  return r;
}

TRun RunExeWith(const std::vector<std::string>& args, const std::string& cwd, const TExec& how) {
  return Started([&] { return RunExeWithOnce(args, cwd, how); });
}

TRun RunExeWithOnce(const std::vector<std::string>& args, const std::string& cwd,
                    const TExec& how) {
  auto slow = [&](pid_t, int) { usleep(static_cast<useconds_t>(how.readerDelayMs) * 1000); };
  return Spawn(
      [&] {
        if (how.nonBlockingOut) {
#ifdef F_SETPIPE_SZ
          fcntl(1, F_SETPIPE_SZ, 4096);
#endif
          if (fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK) != 0) _exit(205);
        }
        if (how.out == TExec::kDevFull) {
          const int fd = open("/dev/full", O_WRONLY);
          if (fd < 0 || dup2(fd, 1) != 1) _exit(203);
          close(fd);
        } else if (how.out == TExec::kClosed) {
          close(1);
        }
        if (how.ignoreSigpipe) signal(SIGPIPE, SIG_IGN);
        if (how.unprivileged && geteuid() == 0) {
          if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(204);
        }
        if (how.threadLimit > 0) {
          const rlim_t n = static_cast<rlim_t>(how.threadLimit);
          const struct rlimit l = {n, n};
          if (setrlimit(RLIMIT_NPROC, &l) != 0) _exit(205);
          if (geteuid() == 0 &&
              (setgroups(0, nullptr) != 0 || setgid(54321) != 0 || setuid(54321) != 0)) {
            _exit(206);
          }
        }
        ExecProgram(args, cwd);
      },
      nullptr, nullptr, slow);
}

TRun RunExeClosingOutput(const std::vector<std::string>& args, const std::string& cwd,
                         std::size_t keep, bool ignoreSigpipe) {
  return Started([&] { return RunExeClosingOutputOnce(args, cwd, keep, ignoreSigpipe); });
}

TRun RunExeClosingOutputOnce(const std::vector<std::string>& args, const std::string& cwd,
                             std::size_t keep, bool ignoreSigpipe) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    Redirect(out, err);
    signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
    ExecProgram(args, cwd);
  }
  close(out[1]);
  close(err[1]);
  TRun r;
  char buf[4096];
  while (r.out.size() < keep) {
    const ssize_t n = read(out[0], buf, std::min(sizeof buf, keep - r.out.size()));
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  bool ended = false;
  for (int k = 0; k < 1000 && !ended; ++k) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  fcntl(err[0], F_SETFL, O_NONBLOCK);  // a helper (Wine's server) may hold it open
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
    r.err.append(buf, static_cast<std::size_t>(n));
  close(err[0]);
  if (WIFEXITED(status)) {
    r.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.sig = WTERMSIG(status);
  }
  return r;
}

namespace {

// Writes the pieces to fd, pauseMs apart, then closes it.  A reader that
// has gone ends the writing quietly: SIGPIPE is held off on this thread and
// taken back before it ends.
void Feed(int fd, const std::vector<std::string>& pieces, int pauseMs) {
  sigset_t pipeSig;
  sigemptyset(&pipeSig);
  sigaddset(&pipeSig, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSig, nullptr);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0 && pauseMs > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
    const std::string& p = pieces[k];
    if (write(fd, p.data(), p.size()) != static_cast<ssize_t>(p.size())) break;
  }
  close(fd);
  const struct timespec zero = {0, 0};
  while (sigtimedwait(&pipeSig, nullptr, &zero) > 0) {
  }
}

}  // namespace

TRun RunExeInput(const std::vector<std::string>& args, const std::string& cwd, const TStdin& in) {
  return Started([&] { return RunExeInputOnce(args, cwd, in); });
}

TRun RunExeInputOnce(const std::vector<std::string>& args, const std::string& cwd,
                     const TStdin& in) {
  if (in.kind == TStdin::kFifo) unlink(in.path.c_str());  // from a start tried again
  int fds[2] = {-1, -1};
  int master = -1;
  std::string slave;
  if (in.kind == TStdin::kPipe && pipe(fds) != 0) throw std::runtime_error("pipe");
  if (in.kind == TStdin::kFifo && mkfifo(in.path.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo");
  }
  if (in.kind == TStdin::kTerminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      throw std::runtime_error("pseudo-terminal");
    }
    slave = ptsname(master);
  }
  std::thread writer;
  TRun r = Spawn(
      [&] {
        int fd = -1;
        if (in.kind == TStdin::kPipe) {
          fd = fds[0];
          close(fds[1]);
        } else if (in.kind == TStdin::kFifo || in.kind == TStdin::kFile) {
          fd = open(in.path.c_str(), O_RDONLY);
        } else {
          fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        }
        if (fd < 0 || dup2(fd, 0) != 0) _exit(205);
        if (fd != 0) close(fd);
        ExecProgram(args, cwd);
      },
      nullptr, nullptr,
      [&](pid_t, int) {
        if (in.kind == TStdin::kPipe) {
          close(fds[0]);
          const int w = fds[1];
          writer = std::thread([w, &in] { Feed(w, in.pieces, in.pauseMs); });
        } else if (in.kind == TStdin::kFifo) {
          writer = std::thread([&in] {
            const int w = open(in.path.c_str(), O_WRONLY);
            if (w >= 0) Feed(w, in.pieces, in.pauseMs);
          });
        }
      });
  if (writer.joinable()) writer.join();
  if (master >= 0) close(master);
  return r;
}

std::string MaskTicks(const std::string& out) {
  const std::string tail = "\r\n";
  if (out.size() < tail.size() || out.compare(out.size() - 2, 2, tail) != 0) return out;
  size_t end = out.size() - 2;
  size_t k = end;
  while (k > 0 && std::isdigit(static_cast<unsigned char>(out[k - 1])))
    --k;
  const std::string head = "Ticks: ";
  if (k == end || k < head.size() || out.compare(k - head.size(), head.size(), head) != 0) {
    return out;
  }
  const size_t lineStart = k - head.size();
  if (lineStart != 0 && out[lineStart - 1] != '\n') return out;
  return out.substr(0, k) + "N\r\n";
}

namespace {

// Removes path and everything below it, whatever its modes (a test may
// have taken every right away); links are removed, never followed.
// Removes name (in the directory dirfd) and everything below it, through
// descriptors, so that no path grows with the depth: trees whose paths pass
// the system's limit are removed too.
void RemoveAt(int dirfd, const char* name) {
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(dirfd, name, 0);
    return;
  }
  fchmodat(dirfd, name, 0700, 0);
  const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    std::vector<std::string> names;
    const int listed = dup(fd);
    if (DIR* d = listed >= 0 ? fdopendir(listed) : nullptr) {
      for (const dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    for (const std::string& n : names)
      RemoveAt(fd, n.c_str());
    close(fd);
  }
  unlinkat(dirfd, name, AT_REMOVEDIR);
}

void RemoveTree(const std::string& path) {
  RemoveAt(AT_FDCWD, path.c_str());
}

std::string MakeTempDir() {
  const char* base = getenv("TMPDIR");
  std::string t = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/ztmXXXXXX";
  if (mkdtemp(&t[0]) == nullptr) throw std::runtime_error("mkdtemp");
  char real[PATH_MAX];
  return realpath(t.c_str(), real) != nullptr ? std::string(real) : t;
}

// The directories to remove at the end of the current test, and at the
// end of the program; only the process that made a directory removes it.
struct TScratch : public ::testing::EmptyTestEventListener {
  std::vector<std::string> test, run;
  pid_t owner = getpid();
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (getpid() != owner) return;
    for (const std::string& d : test)
      RemoveTree(d);
    test.clear();
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (getpid() != owner) return;
    for (const std::string& d : run)
      RemoveTree(d);
    run.clear();
  }
};

TScratch& Scratch() {
  static TScratch* s = [] {
    auto* l = new TScratch;  // gtest's listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(l);
    return l;
  }();
  return *s;
}

}  // namespace

std::string TempDir() {
  const std::string d = MakeTempDir();
  Scratch().test.push_back(d);
  return d;
}

std::string SharedTempDir() {
  const std::string d = MakeTempDir();
  Scratch().run.push_back(d);
  return d;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string ReadFile(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return s;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    s.append(buf, n);
  fclose(f);
  return s;
}

std::string DirNames(const std::string& dir) {
  std::vector<std::string> v;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") v.push_back(n);
    }
    closedir(d);
  }
  std::sort(v.begin(), v.end());
  std::string s;
  for (const auto& n : v)
    s += n + " ";
  return s;
}

std::string Hex(const std::string& digits) {
  std::string out;
  int hi = -1;
  for (char c : digits) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int v =
        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    if (hi < 0) {
      hi = v;
    } else {
      out += static_cast<char>(hi * 16 + v);
      hi = -1;
    }
  }
  return out;
}
