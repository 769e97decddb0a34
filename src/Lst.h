// Lst: the names of a list (-l), one a line, read front to back through a
// small buffer, so that memory does not grow with the list.
//
// A line ends with LF or CR LF (the CR is dropped); an empty line is
// skipped; a line of 128 characters or more is cut at 128 like every path
// (the rest of it is dropped, its length counted in 64 bits), and so names
// no file.  A line holding a NUL byte names no file either: it is handed
// on as a full path, which never reaches the system.
//
// The list is UTF-8, with or without a byte-order mark (EF BB BF, skipped),
// or UTF-16 with its mark (FF FE little endian, FE FF big endian), whose
// lines are converted to UTF-8; a unit that converts to no character (an
// unpaired surrogate) makes its line one that names no file.  A list may
// be any file that reads to its end: a FIFO, a pipe, a device.
#ifndef ZTMSCN_LST_H
#define ZTMSCN_LST_H

#include <cstdint>

#include "Types.h"

namespace Lst {

// Opens the list `name`, or standard input for "-", and reads its first
// block.  False when it cannot be opened or read.
bool Open(const char* name, std::uint32_t cap);
// The next name into n; false at the end of the list.  A read that fails
// part way through stops the program (FIO2), in every mode.
bool Next(Types::TPthStr& n);

void InitModule();

}  // namespace Lst

#endif
