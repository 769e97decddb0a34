// State: the archive's memory (--state), a SQLite database with a row per
// file: its size, time and digest when it was last read, what the state
// said of it, and its verdict with the figures of its telegrams.  Users
// query it with the sqlite3 shell: the table's and columns' names are part
// of the interface.  One run holds a state at a time; what it wrote is
// committed at least once a second, so an interrupted run leaves whole rows.
// Nothing here decides what is told or how: failures come back as text.
#ifndef ZTMSCN_STATE_H
#define ZTMSCN_STATE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Rec.h"
#include "Stat.h"

namespace State {

// The schema this program writes; a state of a later one is refused.
constexpr int kSchema = 1;

// A file's row.
struct TRecord {
  bool found = false;
  bool hasDigest = false;
  bool hasStats = false;  // read with -t: the figures are there
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::string digest;
  std::string status;
  // The verdict as it was told.
  bool bad = false;
  std::uint8_t fmt = 0;
  std::uint64_t cnt = 0;
  std::uint64_t pos = 0;
  std::uint64_t top = 0;
  std::string fault;
  std::uint32_t err = 0;  // the system's number with the fault, 0 when none
  std::string codec;
  std::uint64_t dataSize = 0;
  std::uint64_t packed = 0;
  Stat::TAgg stats;
};

class TDb {
 public:
  TDb();
  ~TDb();
  TDb(const TDb&) = delete;
  TDb& operator=(const TDb&) = delete;

  // Opens or creates the state `file` and takes it for this run: another
  // run holding it is waited for up to waitMs, then refused.  False with
  // why when the file cannot be used (no database, another program's, a
  // later schema, no right to write).
  bool Open(const char* file, int waitMs, std::string& why);
  // The row of path.
  bool Look(const char* path, TRecord& r, std::string& why);
  // Writes the row of path as read now: its status, its result (with
  // stats, the figures) and the digest to keep.
  bool Put(const char* path, const char* status, const Rec::TFileResult& r, bool stats,
           const char* digest, std::string& why);
  // The file was met by this run without being read (its row as it was);
  // with status, that becomes its status.
  bool Met(const char* path, const char* status, std::string& why);
  // Each row this run has not met, in the order of their paths.
  bool ForUnmet(const std::function<void(const std::string&)>& fn, std::string& why);
  // Commits what was written when a second has passed since the last commit.
  bool Tick(std::string& why);
  // Commits everything, records the run's end and lets the state go.
  bool Close(std::string& why);
  // Lets the state go without committing (a stop).
  void Drop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> p;
};

// The slice of a recorded path (a fixed hash of its bytes): --recheck=K/N
// reads the files whose slice modulo N is K.
std::uint64_t Slice(const char* path);

}  // namespace State

#endif
