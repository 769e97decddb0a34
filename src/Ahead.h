// Ahead: small files checked two at a time.  While the driver lists files,
// reads one of every three itself and tells them all, a second thread
// checks the other two whole (Rdr::Probe), as jobs of up to kBatch files
// of the same listing, and hands back what it found; the driver then tells
// those files from the results (Rdr::Took) instead of reading them.  The second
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
// The most files of one job.
constexpr int kBatch = 2;

// Whether this run checks files two at a time: two processors to run on,
// files from a listing, and nothing told of a file but its opening,
// closing and verdict (no telegram lines, no repaired copies).  Decided
// once, by the driver; the thread starts at the first Ask.
void Start();
bool On();
// The second thread checks the n files at p, one after the other (n at
// most kBatch), while the driver goes on; one job at a time.  False when
// it is off, a job is out, or the thread could not be started (the run
// goes on with one thread).
bool Ask(const Types::TPthStr* p, int n);
// The files of the job out (asked and not collected), 0 when none is.
int Out();
// Waits for the job's answers and holds them for Take (answers held
// before are dropped: their files went by).
void Collect();
// Answers held and not taken.
int Held();
// Takes the next answer held: true with its result when it is about path
// and the file is intact.  False when none is held.
bool Take(const char* path, Rdr::TProbe& r);
// Ends the thread (waiting for the file it is on).
void Stop();

void InitModule();

}  // namespace Ahead

#endif
