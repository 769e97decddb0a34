// FNames: the input pattern as a sequence of input paths, each with the
// output path that belongs to it.
#ifndef ZTMSCN_FNAMES_H
#define ZTMSCN_FNAMES_H

#include <cstdint>

#include "FIO2.h"
#include "Types.h"

namespace FNames {

extern Types::TPthStr in;   // the current input path
extern Types::TPthStr out;  // its output path
// Faulty entries that are not files, each reported in a line: directories
// a walk (-r) could not enter, list lines (-l) that matched nothing.
extern std::uint32_t skp;
// Input names expanded: 1, or with -l the names the list held.
extern std::uint32_t names;

// Start the scan of Config.data.in; true with in and out set on a match.
// Entries that are faulty without being files go to the reporter and are
// counted in skp.  With the policy kPerFile a last-write date that cannot
// be packed is 0 rather than a stop.
// With Config.data.lst the names come from the list (Lst), each expanded
// as Config.data.in would be, in list order; one that matches nothing gets
// a "no match" line.  With Config.data.sin the one path is Config.data.in,
// standard input's name.
// With Config.data.rec the scan walks the tree below the pattern's
// directory: in each directory its matching files, then its subdirectories
// in listing order, each walked before the next.
bool First(FIO2::TPolicy policy = FIO2::TPolicy::kStop);
// The next match.
bool Next();
// The path the k-th Next from now (0: the next) will hand out, when the
// scan can tell it without anything being written or stopping first: an
// entry of the directory being listed, read ahead (its faults and stops
// wait for their Next), then with -l or -m the names after the current
// one that each name one file (found ahead of their turn, and not looked
// up again in it; a list's lines only as far as they are read).  False
// where Next may move to another directory, expand a pattern or a
// directory, or report before it.  size: the file's size as the listing
// has it.
constexpr int kAhead = 128;
bool Peek(int k, Types::TPthStr& p, std::uint64_t& size);
// Whether path (as the lines show one) is a name the run's one pattern
// matches, as the scan would have handed it out (with Config.data.rec,
// anywhere below the pattern's directory), --exclude considered; false for
// lists (-l), names (-m) and standard input.  Valid after the scan ended,
// before Close.
bool Covers(const char* path);
// Ends the scan; valid after any First.
void Close();
// The current input path as its lines show it: `in`, or a name longer than
// a path may be, whole (`in` then holds what fits of it, which the reader
// never hands to the system: 'Open: path too long').
const char* ShownIn();
std::uint32_t ShownCap();
// Index of the last separator in the n characters of s, or -1; the colon
// of a leading drive ("C:name") ends the directory part as a separator does.
std::int64_t LastSep(const char* s, std::uint32_t n);
// Where in `in` the path below the scan's root begins: behind the walk's
// root directory with Config.data.rec, else behind the directory part (the
// file's own name).
std::uint32_t Below();

// Inside the module; visible for tests.
// The directory part of s, with its final separator, or empty.
void MkDirName(char* d, std::uint32_t dcap, const char* s, std::uint32_t scap);
// s without the extension of its last component.
void MkBaseName(char* d, std::uint32_t dcap, const char* s, std::uint32_t scap);

void InitModule();

}  // namespace FNames

#endif
