// Fix: repaired copies of faulty files (-c, -x).
//
// The input is never written.  A copy is written to a temporary name in
// the directory it goes to, forced onto the disk, then given its name
// without ever replacing a file that has it; whatever goes wrong (a full
// disk, a refused directory, a name that is taken, a stop by a console
// event) leaves no temporary behind and no copy under the name.
//
// Where a copy goes: an outfile that is a directory holds it under the
// input's name (with -r under its path below the walk's root, directories
// made as needed); any other outfile is the first copy's path; without an
// outfile (and with -m) it stands beside the input as NAME.fix.EXT.
//
// A copy made by the run is remembered (by what the system tells files
// apart by), so that the run never checks it, whatever the pattern.
#ifndef ZTMSCN_FIX_H
#define ZTMSCN_FIX_H

#include <cstdint>
#include <string>
#include <vector>

#include "Rep.h"
#include "Salv.h"

namespace Fix {

// Copies that were due and not written (exists, error): the exit code's.
extern std::uint32_t unwritten;

// Whether the run makes copies.
bool Wanted();
// Makes the copy of FNames::in, whose verdict r is faulty, and tells what
// became of it in c (valid until the next Make).
void Make(const Rep::TFileResult& r, Rep::TCopy& c);
// Whether path names a copy this run made.
bool IsCopy(const char* path, std::uint32_t cap);

// The copy's path beside an input: "day1.ztm" -> "day1.fix.ztm", "day1" ->
// "day1.fix".  Visible for tests.
std::string Beside(const std::string& in);

void InitModule();

}  // namespace Fix

#endif
