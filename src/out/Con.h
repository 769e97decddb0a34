// Con: console output on standard output and standard error.
//
// A text is written up to its first NUL or its full length; every LF goes
// out as CR LF.  Pieces collect per thread and per stream until the line end,
// and the whole line then reaches the stream in one write, under a lock, so
// lines of two threads never mix.  That holds for a line of up to 1024
// bytes, and every line the program composes is shorter (128 characters;
// JSON records go out whole through WrRaw); a longer text would go out in
// pieces of 1024.  Nothing is held back after a line end.
//
// A line that cannot be written to standard output ends the process at once
// with 255: silently when the reader of a pipe has gone, otherwise with
// "ZtmScn: cannot write standard output, error N" on standard error.  A
// report that cannot be written is never a success.  A failure on standard
// error has nowhere to be told and is let pass.
#ifndef ZTMSCN_CON_H
#define ZTMSCN_CON_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "Plat.h"

namespace Con {

void WrStr(Plat::TStream s, const char* t, std::uint32_t cap);
template <std::uint32_t N>
inline void WrStr(Plat::TStream s, const char (&t)[N]) {
  WrStr(s, t, N);
}
// A number in decimal, without fill.
void WrCard(Plat::TStream s, std::uint32_t x);
// Ends the line and writes it out.
void WrLn(Plat::TStream s);
// A whole line: the text, then the line end.
void WrLine(Plat::TStream s, const char* t, std::uint32_t cap);
template <std::uint32_t N>
inline void WrLine(Plat::TStream s, const char (&t)[N]) {
  WrLine(s, t, N);
}

// From now on the main thread's lines no longer reach the streams: at its
// next line end it waits for the process to end.  Called on another thread
// (a console signal) that is about to end the run; no-op on the main thread.
// It takes no lock, so it never waits for a write that is blocked.
void HoldMain();

// Blocked output: with `on`, what goes to standard output waits in a block
// of the console's and reaches the stream in large writes: when the block
// is full, at Flush, before anything is written to standard error, before a
// last line and at the end of the process.  So the order of everything
// written stays as line by line; only when it arrives changes.  For a
// stream that is no terminal (a tool reads it), with an option of ours.
void Block(bool on);
// Writes out what waits in the block (the end of a file).
void Flush();

// The status line of a terminal on standard error (Prog): drawn over the
// last one, and erased before anything else is written to either stream,
// so that once it is gone the terminal shows what it would have shown
// without it; with `line` (a log, no terminal) a whole line instead.
// Status answers false when it was not written (the console busy, the run
// ending); EndStatus erases it, and no status is written after it.
bool Status(const char* t, std::uint32_t n, bool line = false);
void EndStatus();

// The next line this thread ends (WrLn, WrRaw) sets *told once it is taken
// by the console: a stop, which holds the console before it acts, can then
// tell whether that line went out.
void TellWhenOut(std::atomic<bool>* told);

// Bytes as they are, one write under the console's rules (a whole line
// with its line end, for records that choose their own).
void WrRaw(Plat::TStream s, const char* d, std::uint32_t n);
// As WrLastLine, for bytes as they are.
[[noreturn]] void WrLastRaw(Plat::TStream s, const char* d, std::uint32_t n,
                            std::chrono::steady_clock::time_point until, std::uint8_t code);

// Waits for the process to end, which another thread is about to bring.
[[noreturn]] void WaitForEnd();

// A last line, then the end of the process with `code`, the console still
// held so that no other line follows.  When the console cannot be had by
// `until` (a write of another thread blocks on a stalled stream), the
// process ends without the line.
[[noreturn]] void WrLastLine(Plat::TStream s, const char* t, std::uint32_t cap,
                             std::chrono::steady_clock::time_point until, std::uint8_t code);

// The main thread: the one that initialised this module.  The program's one
// notion of it (Lib3's stop protocol asks here too).
std::thread::id MainThread();

void InitModule();

}  // namespace Con

#endif
