// Runs code or the program in a child process and collects what it wrote
// to standard output and standard error, and how it ended.
#ifndef ZTMSCN_TESTS_CHILD_H
#define ZTMSCN_TESTS_CHILD_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct TRun {
  std::string out;
  std::string err;
  int code = -1;  // exit code, or -1 when ended by a signal
  int sig = 0;    // the signal that ended it
};

// Runs fn in a forked child; a child that returns from fn exits with 200.
TRun RunFn(const std::function<void()>& fn);

// Replaces this process with the program (the Windows one under Wine),
// run with the arguments in directory cwd, its streams this process's.
[[noreturn]] void ExecExe(const std::vector<std::string>& args, const std::string& cwd);

// Runs the program with the arguments in directory cwd.
TRun RunExe(const std::vector<std::string>& args, const std::string& cwd = ".");

// As RunExe; onOut is called with the child's pid and all of its standard
// output so far each time more arrives.
TRun RunExeWatched(const std::vector<std::string>& args, const std::string& cwd,
                   const std::function<void(int pid, const std::string& out)>& onOut);

// As RunExe; `delay` after the program's first output it is stopped
// (SIGSTOP), everything it has written so far is read, and whileStopped is
// called with the pid and that output while the program cannot run; then
// it goes on (SIGCONT); a program that ends first is not stopped, and
// whileStopped is not called.  What the program is sent while stopped
// reaches it at a point of its run known from the output.  POSIX programs
// only.
TRun RunExePaused(const std::vector<std::string>& args, const std::string& cwd,
                  std::chrono::microseconds delay,
                  const std::function<void(int pid, const std::string& out)>& whileStopped);

// As RunExe, with standard output a pipe of one page (4096 bytes) that
// already holds `prefill` bytes when the program starts, so that the
// program's write that goes past it blocks until the pipe is read.  Once
// the pipe holds `fullAt` bytes (or the program has ended), onFull is called
// with the pid before anything is read.  The prefill is left out of out.
TRun RunExeIntoFullPipe(const std::vector<std::string>& args, const std::string& cwd,
                        std::size_t prefill, std::size_t fullAt,
                        const std::function<void(int pid)>& onFull);

// How RunExeWith starts the program.
struct TExec {
  enum TOut { kPipe, kDevFull, kClosed } out = kPipe;  // its standard output
  bool ignoreSigpipe = false;  // SIGPIPE ignored, as a shell's `trap '' PIPE` leaves it
  bool unprivileged = false;   // as user and group 65534 when the tests run as root
  // When > 0: at most that many threads for the program's user, which is
  // then one of its own (54321) when the tests run as root, so that no
  // other process counts against it (POSIX only).
  int threadLimit = 0;
  // kPipe: the pipe of one page, made non-blocking for the program's side
  // (as a parent sharing it may leave it), and read only after readerDelayMs.
  bool nonBlockingOut = false;
  int readerDelayMs = 0;
};

// As RunExe, started as `how` says; with another standard output than the
// pipe, out holds nothing.
TRun RunExeWith(const std::vector<std::string>& args, const std::string& cwd, const TExec& how);

// As RunExe; the reader of standard output takes `keep` bytes, then closes
// its end (like `head -c`) and waits (at most 10 s) for the program to end.
// The program is killed when it has not ended by then (r.sig 9).
TRun RunExeClosingOutput(const std::vector<std::string>& args, const std::string& cwd,
                         std::size_t keep, bool ignoreSigpipe);

// Standard input for RunExeInput.
struct TStdin {
  enum TKind { kPipe, kFifo, kFile, kTerminal } kind = kPipe;
  // kPipe, kFifo: written in turn, `pauseMs` apart, then the end.
  std::vector<std::string> pieces;
  int pauseMs = 0;
  std::string path;  // kFile: the file read; kFifo: where the FIFO is made
};

#ifdef ZTMSCN_PIPE_EXE
// As RunExe on Windows, behind a helper that serves `file` through a named
// pipe and then disconnects it as a server does: with how "stdin" the pipe
// is standard input, with "name" an argument "@PIPE" is its name.
TRun RunExeServed(const std::string& how, const std::string& file,
                  const std::vector<std::string>& args, const std::string& cwd);
#endif

// As RunExe, with standard input as `in` says.
TRun RunExeInput(const std::vector<std::string>& args, const std::string& cwd, const TStdin& in);

// Replaces the digits of a final "Ticks: <digits>\r\n" line by "N"; leaves
// the text unchanged when it does not end in such a line.
std::string MaskTicks(const std::string& out);

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the test that made it ends.
std::string TempDir();
// The same for a directory that tests of one run share (made once, kept in
// a static): removed when the test program ends.
std::string SharedTempDir();
// Writes bytes to a file.
void WriteFile(const std::string& path, const std::string& bytes);
// A file's bytes (empty when it cannot be read).
std::string ReadFile(const std::string& path);
// The names in a directory, hidden ones too, sorted, each followed by a blank.
std::string DirNames(const std::string& dir);
// Bytes from hex digits; blanks ignored ("07 06 00").
std::string Hex(const std::string& digits);

#endif
