// Config: the configuration record, filled once at start-up from the
// defaults, the current directory and the command line.
#ifndef ZTMSCN_CONFIG_H
#define ZTMSCN_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "Rec.h"
#include "SO.h"
#include "Types.h"

namespace Config {

using TDataDesc = Rec::TDataDesc;

extern TDataDesc data;
// With -m: the input names in argument order (data.in shows the first).
extern std::vector<std::string> names;
// infile whole, however long (data.in holds what fits in a path).
extern std::string inName;
// --exclude: patterns of file names the run passes by, in the order given.
extern std::vector<std::string> excludes;

// --state=FILE (empty: none), --quick, --recheck=K/N (recheckN 0: none).
extern std::string stateFile;
extern bool quick;
extern std::uint64_t recheckK;
extern std::uint64_t recheckN;
// --report=FILE (empty: none).
extern std::string reportFile;

// Whether a file's own name (no directory) matches an --exclude pattern.
bool Excluded(const char* name);

// Whether an option of ours is on (-s -e -r -i -j -l -m -q -c -x -0 -t): then the run
// accounts for every entry it meets.  Without one the run is the plain
// program, line for line.
bool Extended();

// Whether an option of ours stands among the arguments, before they are
// parsed: Extended() as the command line will have it.
bool OursGiven();

// Whether every file gets its verdict (-s, -e, -j): then a failure of the
// system about one file is that file's fault, not the end of the run.
bool PerFile();

// --version: its one line on standard output, then the end of the process
// with 0: no other line or record, whatever else the command line holds.
[[noreturn]] void Version();

// Appends the one-line banner.
void WrInfo(SO::TBuffer& b);

// Ends the program on a help request, a command-line error or an
// unreadable current directory.
void InitModule();
// The work of InitModule after its imports: defaults, current directory,
// command line, display.  Tests that run many command lines call it again.
void Setup();

}  // namespace Config

#endif
