// Archive: the statuses of the state (new, same, changed, corrupt, missing) and --quick.
#include "Archive.h"

#include <cstring>
#include <string>

#include "Con.h"
#include "Config.h"
#include "FNames.h"
#include "Fix.h"
#include "Lib3.h"
#include "Plat.h"
#include "Rep.h"
#include "SO.h"
#include "State.h"
#include "Types.h"

namespace Archive {

namespace {

const char* const kChangedText = "State: content changed, size and time unchanged";
// How long a run waits for another that holds the state.
constexpr int kWaitMs = 3000;

State::TDb* db = nullptr;
Rec::TStateCounts counts = {};
// The record Passes looked at last, and the result made of it.
std::string lastPath;
State::TRecord last;
Rec::TFileResult recorded = {};

// The state cannot be used: an error naming it and the cause, then the
// stop (exit 255); what was committed stays.
[[noreturn]] void Fail(const std::string& why) {
  Con::Flush();  // the lines of the files done are out first
  char text[512];
  SO::TBuffer b;
  SO::Init(b, text);
  SO::WrStr(b, "Error: State \"");
  SO::WrName(b, Config::stateFile.c_str(), 256);
  SO::WrStr(b, "\": ");
  SO::WrStr(b, why.c_str(), 200);
  if (db != nullptr) db->Drop();
  Lib3::FatalError(text, sizeof text);
}

void Check(bool ok, const std::string& why) {
  if (!ok) Fail(why);
}

// Last-write times as equal as the systems can tell: the same, or the same
// to 100 ns when one of them was taken in Windows' 100 ns steps (a state
// shared by both builds over one disk).
bool SameTime(std::int64_t a, std::int64_t b) {
  return a == b || (a / 100 == b / 100 && (a % 100 == 0 || b % 100 == 0));
}

// The row of path into `last`.
void Look(const char* path) {
  std::string why;
  Check(db->Look(path, last, why), why);
  lastPath = path;
}

// The statuses, and the count of each.
const char* const kNew = "new";
const char* const kSame = "same";
const char* const kChanged = "changed";
const char* const kCorrupt = "corrupt";
const char* const kMissing = "missing";

void Count(const char* s) {
  ++(s == kNew ? counts.fresh
               : s == kSame ? counts.same
                            : s == kChanged ? counts.changed
                                            : s == kCorrupt ? counts.corrupt : counts.missing);
}

}  // namespace

bool On() {
  return db != nullptr;
}

void Open() {
  static State::TDb theDb;
  counts = {};
  std::string why;
  db = &theDb;
  if (!theDb.Open(Config::stateFile.c_str(), kWaitMs, why)) {
    db = nullptr;
    Fail(why);
  }
}

bool Passes(const char* path) {
  if (db == nullptr || !Config::quick) return false;
  Look(path);  // afresh: the file may have been read since
  const State::TRecord& r = last;
  // What the record cannot stand for is read: a file never read whole, one
  // found corrupt or missing, figures it lacks, a copy due, the slice of
  // this night's recheck.
  if (!r.found || !r.hasDigest || r.status == kCorrupt || r.status == kMissing) return false;
  if (Config::data.stt && !r.hasStats) return false;
  if (r.bad && Fix::Wanted()) return false;
  if (Config::recheckN != 0 && State::Slice(path) % Config::recheckN == Config::recheckK) {
    return false;
  }
  std::uint64_t size = 0;
  std::int64_t ns = 0;
  return Plat::sys->NameSizeAndTime(path, size, ns) && size == r.size && SameTime(ns, r.mtimeNs);
}

const Rec::TFileResult& Recorded() {
  const State::TRecord& r = last;
  Rec::TFileResult& v = recorded;
  v = Rec::TFileResult{};
  v.bad = r.bad;
  v.fmt = r.fmt;
  v.cnt = r.cnt;
  v.top = Types::Lrg(r.top);
  if (r.bad) {
    v.badPos = Types::Lrg(r.pos);
    v.badTop = v.top;
    v.text = r.fault.c_str();
    v.sys = r.err != 0;
    v.err = r.err;
  }
  v.codec = r.codec.empty() ? nullptr : r.codec.c_str();
  v.size = r.dataSize;
  v.packed = r.packed;
  v.stats = r.stats;
  v.state = kSame;
  Count(kSame);
  ++counts.skipped;
  std::string why;
  Check(db->Met(lastPath.c_str(), kSame, why) && db->Tick(why), why);
  return v;
}

void Read(Rec::TFileResult& r, const char* path) {
  std::string why;
  Look(path);
  const State::TRecord& rec = last;
  const bool moved =
      rec.found && r.timed && (r.fileSize != rec.size || !SameTime(r.mtimeNs, rec.mtimeNs));
  bool ok = true;
  if (!r.timed) {
    // Never opened: one that is not there is missing; one the system
    // refused keeps its row, and is told by what the state knew.
    const bool gone = r.bad && !r.sys && std::strcmp(r.text, "Open: files does not exist") == 0;
    r.state = gone ? kMissing : rec.found ? kSame : kNew;
    if (rec.found) ok = db->Met(path, gone ? kMissing : nullptr, why);
  } else if (r.digest[0] == 0) {
    // Not read to its end: known by its size and time only.
    r.state = !rec.found ? kNew : moved ? kChanged : kSame;
    ok = rec.found && !moved ? db->Met(path, nullptr, why)
                             : db->Put(path, r.state, r, Config::data.stt, nullptr, why);
  } else if (!rec.found || moved || !rec.hasDigest || rec.digest == r.digest) {
    r.state = !rec.found ? kNew : moved ? kChanged : kSame;
    ok = db->Put(path, r.state, r, Config::data.stt, r.digest, why);
  } else {
    // Its bytes changed under the same size and time: no write anyone
    // recorded.  Bad whatever its structure says; the old digest is kept
    // until a write is seen.
    r.state = kCorrupt;
    if (!r.bad) {
      r.bad = true;
      r.badPos = Types::Lrg(0);
      r.badTop = r.top;
      r.text = kChangedText;
      r.sys = false;
      Rep::rep->Fault(kChangedText, false, 0, r.badPos, r.badTop);
    }
    ok = db->Put(path, r.state, r, Config::data.stt, rec.digest.c_str(), why);
  }
  Check(ok && db->Tick(why), why);
  Count(r.state);
}

void Missing(void (*fn)(const char* path)) {
  std::string why;
  bool ok = db->ForUnmet(
      [&](const std::string& p) {
        if (!FNames::Covers(p.c_str())) return;
        fn(p.c_str());
        Count(kMissing);
        std::string w;
        Check(db->Met(p.c_str(), kMissing, w), w);
      },
      why);
  Check(ok, why);
}

const Rec::TStateCounts& Counts() {
  return counts;
}

void Close() {
  if (db == nullptr) return;
  std::string why;
  Check(db->Close(why), why);
  db = nullptr;
}

}  // namespace Archive
