// Lst: the names of a list (-l), one a line, read front to back through a
// small buffer, so that memory does not grow with the list.
//
// A line ends with LF or CR LF (the CR is dropped), or with -0 with a NUL
// byte (then CR and LF are bytes of the name); an empty name is skipped.
// A name is handed on whole, however long, up to kKeep bytes: a longer
// line is cut there (the rest of it read past, never taken for a name of
// its own); no path is that long.
//
// The list is UTF-8, with or without a byte-order mark (EF BB BF, skipped),
// or UTF-16 with its mark (FF FE little endian, FE FF big endian), whose
// lines are converted to UTF-8.  What cannot be shown as it is read (a NUL
// byte in a list of lines, a unit that converts to no character) becomes
// a '?' and the name is broken: it names nothing.  A list may be any file
// that reads to its end: a FIFO, a pipe, a device.
#ifndef ZTMSCN_LST_H
#define ZTMSCN_LST_H

#include <cstdint>
#include <string>

#include "Types.h"

namespace Lst {

// The most of one name kept.
constexpr std::size_t kKeep = 1u << 20;

// Opens the list `name`, or standard input for "-", and reads its first
// block; with `nul` names end with a NUL byte.  False when it cannot be
// opened or read.
bool Open(const char* name, std::uint32_t cap, bool nul = false);
// The next name into n, and whether it is broken; false at the end of the
// list.  A read that fails part way through stops the program (FIO2), in
// every mode.
bool Next(std::string& n, bool& broken);
// The k-th name after the one Next handed out last (0: the next), when its
// whole line is already read and it is whole (not broken): the name Next
// will hand out then.  Never reads: a list that is a pipe is never waited
// for ahead of its turn, and a failing read stops the program only in turn.
// False otherwise, and for a UTF-16 list.
bool Peek(std::size_t k, std::string& n);

void InitModule();

}  // namespace Lst

#endif
