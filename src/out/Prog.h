// Prog: the status line of a long run.  Once the run has lasted a second,
// a thread of its own tells on standard error the files checked, the
// bytes read, the rate, the faulty files so far and how far into a large
// file the walk is: on a terminal as one line drawn over itself at most
// four times a second and erased before any other line (Con) and at the
// end; elsewhere (--progress into a log) as a line a second.
#ifndef ZTMSCN_PROG_H
#define ZTMSCN_PROG_H

#include <cstdint>

namespace Prog {

// Starts the thread; redraw: standard error is a terminal.
void Start(bool redraw);
// A file's verdict, for the counts.
void Checked(bool bad);
// Ends the thread and erases the line: before the run's last lines.
void Stop();

// The text of the line after `ms` of a run, at `rate` bytes a second (into
// t, at most cap characters with a NUL); its length.
std::uint32_t Text(char* t, std::uint32_t cap, std::uint32_t files, std::uint32_t bad,
                   std::uint64_t bytes, std::uint64_t rate, std::uint64_t at, std::uint64_t size);

void InitModule();

}  // namespace Prog

#endif
