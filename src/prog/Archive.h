// Archive: the run's side of the state (--state): what the state says of
// each file, the files --quick passes by, the files that went missing, and
// the counts of the total.  A state that cannot be used stops the run with
// an error naming it, before any input is read or when it happens.
#ifndef ZTMSCN_ARCHIVE_H
#define ZTMSCN_ARCHIVE_H

#include <cstdint>

#include "Rec.h"

namespace Archive {

// Whether the run keeps a state.
bool On();
// Opens the state of Config.stateFile, or stops the run.
void Open();
// Whether the file at path is passed by unread (--quick): its size and
// time are as recorded, and nothing asks for it to be read.
bool Passes(const char* path);
// The result of the file at path, passed by, from its record: the record
// last looked at by Passes(path).  Valid until the next call.
const Rec::TFileResult& Recorded();
// A file read: what the state says of it (r.state, and a corrupt file's
// verdict), its row written.
void Read(Rec::TFileResult& r, const char* path);
// At the end of the listing: each recorded file the run's names cover that
// the run did not meet, told as missing (fn) and kept so.
void Missing(void (*fn)(const char* path));
// The files by status, for the total.
const Rec::TStateCounts& Counts();
// Commits everything and lets the state go.
void Close();

}  // namespace Archive

#endif
