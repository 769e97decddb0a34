// Ahead: small files checked two at a time.  While the driver reads a file
// itself, a second thread checks the next one of the same listing whole
// (Rdr::Probe) and hands back what it found; the driver then tells that
// file from the result (Rdr::Took) instead of reading it.  The second
// thread only ever answers "intact, with these figures" or "not mine": it
// writes nothing, so every line is the driver's, in the one thread's order,
// and a file with anything to tell (a fault, a refusal, compressed data)
// is read again by the driver, which tells it as it always does.
#ifndef ZTMSCN_AHEAD_H
#define ZTMSCN_AHEAD_H

#include <cstdint>

#include "Rdr.h"
#include "Types.h"

namespace Ahead {

// The largest file the second thread takes (its buffer).
constexpr std::uint32_t kCap = 256 << 10;

// Whether this run checks files two at a time: two processors to run on,
// files from a listing, and nothing told of a file but its opening,
// closing and verdict (no telegram lines, no repaired copies).  Decided
// once, by the driver; the thread starts at the first Ask.
void Start();
bool On();
// The second thread checks the file at p; one file at a time, taken by
// Take before the next Ask.  False when it is off, or could not be started
// (the run goes on with one thread).
bool Ask(const Types::TPthStr& p);
// Waits for the answer about the file asked for; true with its result
// when it is path and intact.
bool Take(const char* path, Rdr::TProbe& r);
// Ends the thread (waiting for the file it is on).
void Stop();

void InitModule();

}  // namespace Ahead

#endif
