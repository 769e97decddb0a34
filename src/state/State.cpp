// State: the archive's memory in SQLite: schema, the run's lock, rows, commits.
#include "State.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Dig.h"
#include "Types.h"

namespace State {

namespace {

// The program's mark in the database's header (PRAGMA application_id):
// "ZTMS".  A database without it is another program's.
constexpr int kAppId = 0x5A544D53;

const char* const kSchemaSql =
    "CREATE TABLE files ("
    " path TEXT PRIMARY KEY NOT NULL,"
    " size INTEGER, mtime_ns INTEGER, digest TEXT,"
    " status TEXT NOT NULL, verdict TEXT NOT NULL,"
    " cnt INTEGER, fault TEXT, error INTEGER, pos INTEGER, top INTEGER, fmt INTEGER, codec TEXT,"
    " data_size INTEGER, packed INTEGER, pay INTEGER, len_min INTEGER, len_max INTEGER,"
    " len_avg REAL, ref_first INTEGER, ref_last INTEGER, ref_min INTEGER, ref_max INTEGER,"
    " ref_down INTEGER, ref_same INTEGER, ref_step INTEGER,"
    " first_seen TEXT NOT NULL, last_read TEXT, last_run INTEGER NOT NULL);"
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT);";

// An SQL expression, not a value: it is spliced into statement text, so SQLite stamps the current
// UTC time as ISO text each time the statement is stepped.
const char* const kNow = "strftime('%Y-%m-%dT%H:%M:%SZ','now')";

}  // namespace

// Holds the connection and four statements that Open prepares once and later calls reset and
// rebind. run is this run's row id in runs, which Put and Met stamp as last_run. inTx and
// committed let Tick end a transaction at most about once a second.
struct TDb::TImpl {
  sqlite3* db = nullptr;
  sqlite3_stmt* look = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* met = nullptr;
  sqlite3_stmt* metAs = nullptr;
  std::string file;
  std::int64_t run = 0;
  bool inTx = false;
  std::chrono::steady_clock::time_point committed;

  ~TImpl() { Drop(); }

  // Always returns false, so callers can write `ok || Fail(why)`. With extended result codes on,
  // the low byte is the primary code, so every busy variant reads as "in use". A null db means the
  // open could not even allocate a handle.
  bool Fail(std::string& why) {
    why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    if (db != nullptr && (sqlite3_errcode(db) & 0xFF) == SQLITE_BUSY) {
      why = "in use by another run (" + why + ")";
    }
    return false;
  }

  // sqlite3_exec runs every statement in a semicolon-separated string, which the schema creation
  // relies on. Its own message is dropped in favour of the connection's errmsg.
  bool Exec(const char* sql, std::string& why) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    sqlite3_free(msg);
    return Fail(why);
  }

  bool Prepare(const char* sql, sqlite3_stmt*& s, std::string& why) {
    return sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK || Fail(why);
  }

  // The one integer a statement answers.
  bool Int(const char* sql, std::int64_t& v, std::string& why) {
    sqlite3_stmt* s = nullptr;
    if (!Prepare(sql, s, why)) return false;
    const int rc = sqlite3_step(s);
    // A statement that answers no row (DONE) leaves v as the caller set it and still succeeds.
    if (rc == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return rc == SQLITE_ROW || rc == SQLITE_DONE || Fail(why);
  }

  bool Begin(std::string& why) {
    // IMMEDIATE takes the write lock at once. A second run then waits out the busy timeout and
    // fails here, as "in use", before it has read or written anything.
    if (!Exec("BEGIN IMMEDIATE", why)) return false;
    inTx = true;
    committed = std::chrono::steady_clock::now();
    return true;
  }

  bool Commit(std::string& why) {
    // Without an open transaction this is a no-op that succeeds. If COMMIT fails, inTx stays true
    // and the later close rolls the transaction back.
    if (!inTx) return true;
    if (!Exec("COMMIT", why)) return false;
    inTx = false;
    return true;
  }

  void Drop() {
    // Pointers are nulled after finalizing, so Drop may run twice: first from Close and again from
    // the destructor.
    for (sqlite3_stmt** s : {&look, &put, &met, &metAs}) {
      sqlite3_finalize(*s);
      *s = nullptr;
    }
    if (db != nullptr) sqlite3_close_v2(db);  // an open transaction is rolled back
    db = nullptr;
    inTx = false;
  }
};

TDb::TDb() : p(new TImpl) {}
TDb::~TDb() = default;

bool TDb::Open(const char* file, int waitMs, std::string& why) {
  TImpl& m = *p;
  m.file = file;
  if (sqlite3_open_v2(file, &m.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    m.Fail(why);
    m.Drop();
    return false;
  }
  sqlite3_busy_timeout(m.db, waitMs);
  sqlite3_extended_result_codes(m.db, 1);
  // Held for the whole run from its first transaction on: a second run on
  // the same state waits, then is refused; and WAL needs no shared memory.
  std::int64_t app = 0;
  std::int64_t ver = 0;
  std::int64_t tables = 0;
  // The mark and table count are read inside the first write transaction. Two runs on a new file
  // therefore cannot both create the schema.
  bool ok = m.Exec("PRAGMA locking_mode=EXCLUSIVE", why) && m.Begin(why) &&
            m.Int("PRAGMA application_id", app, why) && m.Int("PRAGMA user_version", ver, why) &&
            m.Int("SELECT count(*) FROM sqlite_schema", tables, why);
  // Only an empty database (no mark, no tables) gets the schema. One with tables but no mark falls
  // to the next branch and is refused.
  if (ok && app == 0 && tables == 0) {
    std::string create = kSchemaSql;
    create += "PRAGMA application_id=" + std::to_string(kAppId) + ";";
    create += "PRAGMA user_version=" + std::to_string(kSchema) + ";";
    ok = m.Exec(create.c_str(), why);
    app = kAppId;
    ver = kSchema;
  } else if (ok && app != kAppId) {
    why = "a database of another program";
    ok = false;
  } else if (ok && ver > kSchema) {
    why = "made by a later version (schema " + std::to_string(ver) + ")";
    ok = false;
  }
  if (ok) {
    // The journal mode is switched between transactions. A new transaction is begun at once so the
    // exclusive lock stays held for the run.
    ok = m.Commit(why) && m.Exec("PRAGMA journal_mode=WAL", why) &&
         m.Exec("PRAGMA synchronous=NORMAL", why) && m.Begin(why);
  }
  if (ok) {
    const std::string start = std::string("INSERT INTO runs (started) VALUES (") + kNow + ")";
    ok = m.Exec(start.c_str(), why);
    // Every row this run puts or meets carries this id in last_run, which is how ForUnmet finds
    // the rows the run never reached.
    m.run = sqlite3_last_insert_rowid(m.db);
  }
  if (ok) {
    // An upsert that leaves first_seen out of its update part, so first_seen keeps the time the
    // path was first inserted. Parameters are reused by number in both parts.
    const std::string put =
        std::string(
            "INSERT INTO files (path, size, mtime_ns, digest, status, verdict, cnt, fault, error,"
            " pos, top, fmt, codec, data_size, packed, pay, len_min, len_max, len_avg, ref_first,"
            " ref_last, ref_min, ref_max, ref_down, ref_same, ref_step, first_seen, last_read,"
            " last_run) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
            " ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ") +
        kNow + ", " + kNow +
        ", ?27) ON CONFLICT (path) DO UPDATE SET size = ?2, mtime_ns = ?3, digest = ?4,"
        " status = ?5, verdict = ?6, cnt = ?7, fault = ?8, error = ?9, pos = ?10, top = ?11,"
        " fmt = ?12, codec = ?13, data_size = ?14, packed = ?15, pay = ?16, len_min = ?17,"
        " len_max = ?18, len_avg = ?19, ref_first = ?20, ref_last = ?21, ref_min = ?22,"
        " ref_max = ?23, ref_down = ?24, ref_same = ?25, ref_step = ?26, last_read = " +
        kNow + ", last_run = ?27";
    // Look reads these columns by index 0 to 23, so their order here is part of Look's code;
    // len_avg is not read back.
    ok = m.Prepare(
             "SELECT size, mtime_ns, digest, status, verdict, cnt, fault, error, pos, top, fmt,"
             " codec, data_size, packed, pay, len_min, len_max, ref_first, ref_last, ref_min,"
             " ref_max, ref_down, ref_same, ref_step FROM files WHERE path = ?1",
             m.look, why) &&
         m.Prepare(put.c_str(), m.put, why) &&
         m.Prepare("UPDATE files SET last_run = ?2 WHERE path = ?1", m.met, why) &&
         m.Prepare("UPDATE files SET last_run = ?2, status = ?3 WHERE path = ?1", m.metAs, why);
  }
  // Closing on any failure rolls back the open transaction, including this run's new runs row.
  if (!ok) m.Drop();
  return ok;
}

namespace {

// A NULL column reads as an empty string. Where NULL matters, Look asks the column type
// separately.
std::string Text(sqlite3_stmt* s, int col) {
  const unsigned char* t = sqlite3_column_text(s, col);
  return t != nullptr ? reinterpret_cast<const char*>(t) : "";
}

// A signed-to-unsigned cast, the reverse of the cast Put binds with, so unsigned values round-trip
// through SQLite's signed integers.
std::uint64_t U64(sqlite3_stmt* s, int col) {
  return static_cast<std::uint64_t>(sqlite3_column_int64(s, col));
}

}  // namespace

bool TDb::Look(const char* path, TRecord& r, std::string& why) {
  TImpl& m = *p;
  sqlite3_stmt* s = m.look;
  // The statement is reset first because the not-found and error returns below leave it unreset.
  sqlite3_reset(s);
  sqlite3_bind_text(s, 1, path, -1, SQLITE_TRANSIENT);
  // Cleared first, so an unknown path returns true with found false and default figures.
  r = TRecord{};
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) return m.Fail(why);
  r.found = true;
  r.size = U64(s, 0);
  r.mtimeNs = sqlite3_column_int64(s, 1);
  r.hasDigest = sqlite3_column_type(s, 2) != SQLITE_NULL;
  r.digest = Text(s, 2);
  r.status = Text(s, 3);
  r.bad = Text(s, 4) == "bad";
  r.cnt = U64(s, 5);
  r.fault = Text(s, 6);
  r.err = static_cast<std::uint32_t>(sqlite3_column_int64(s, 7));
  r.pos = U64(s, 8);
  r.top = U64(s, 9);
  r.fmt = static_cast<std::uint8_t>(sqlite3_column_int(s, 10));
  r.codec = Text(s, 11);
  // A NULL pay column marks a row stored without figures. stats.cnt then stays 0 even when the row
  // has a telegram count.
  r.hasStats = sqlite3_column_type(s, 14) != SQLITE_NULL;
  r.dataSize = U64(s, 12);
  r.packed = U64(s, 13);
  Stat::TAgg& a = r.stats;
  a.cnt = r.hasStats ? r.cnt : 0;
  a.pay = U64(s, 14);
  if (sqlite3_column_type(s, 15) != SQLITE_NULL) {
    a.lmin = static_cast<std::uint32_t>(sqlite3_column_int64(s, 15));
    a.lmax = static_cast<std::uint32_t>(sqlite3_column_int64(s, 16));
  }
  if (sqlite3_column_type(s, 17) != SQLITE_NULL) {
    a.rfirst = static_cast<std::uint32_t>(sqlite3_column_int64(s, 17));
    a.rlast = static_cast<std::uint32_t>(sqlite3_column_int64(s, 18));
    a.rmin = static_cast<std::uint32_t>(sqlite3_column_int64(s, 19));
    a.rmax = static_cast<std::uint32_t>(sqlite3_column_int64(s, 20));
    a.down = U64(s, 21);
    a.same = U64(s, 22);
    a.step = static_cast<std::uint32_t>(sqlite3_column_int64(s, 23));
  }
  sqlite3_reset(s);
  return true;
}

bool TDb::Put(const char* path, const char* status, const Rec::TFileResult& r, bool stats,
              const char* digest, std::string& why) {
  TImpl& m = *p;
  sqlite3_stmt* s = m.put;
  sqlite3_reset(s);
  // Clearing the bindings makes every column not bound below NULL. For example, a good file stores
  // NULL fault, error and pos.
  sqlite3_clear_bindings(s);
  auto i64 = [s](int k, std::uint64_t v) { sqlite3_bind_int64(s, k, static_cast<sqlite3_int64>(v)); };
  sqlite3_bind_text(s, 1, path, -1, SQLITE_TRANSIENT);
  // Size and mtime are stored only for a timed result; otherwise they are NULL.
  if (r.timed) {
    i64(2, r.fileSize);
    sqlite3_bind_int64(s, 3, r.mtimeNs);
  }
  // An empty or null digest is stored as NULL, which Look reports as hasDigest false.
  if (digest != nullptr && digest[0] != 0) sqlite3_bind_text(s, 4, digest, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 5, status, -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 6, r.bad ? "bad" : "ok", -1, SQLITE_STATIC);
  i64(7, r.cnt);
  if (r.bad) {
    sqlite3_bind_text(s, 8, r.text, -1, SQLITE_TRANSIENT);
    if (r.sys) i64(9, r.err);
    i64(10, Types::Big(r.badPos));
  }
  // For a faulty file this is the fault's top, not the file's.
  i64(11, Types::Big(r.bad ? r.badTop : r.top));
  i64(12, r.fmt);
  if (r.codec != nullptr) sqlite3_bind_text(s, 13, r.codec, -1, SQLITE_STATIC);
  if (stats) {
    const Stat::TAgg& a = r.stats;
    i64(14, r.size);
    if (r.codec != nullptr) i64(15, r.packed);
    i64(16, a.pay);
    if (a.cnt != 0) {
      i64(17, a.lmin);
      i64(18, a.lmax);
      // The average comes in tenths and is stored as a real: 123 becomes 12.3.
      sqlite3_bind_double(s, 19, static_cast<double>(Stat::AvgTenths(a.pay, a.cnt)) / 10);
      // Reference figures are stored only for format 7 with at least one telegram; otherwise Look
      // leaves them at their defaults.
      if (r.fmt == 7) {
        const std::uint64_t refs[] = {a.rfirst, a.rlast, a.rmin, a.rmax, a.down, a.same, a.step};
        for (int k = 0; k < 7; ++k)
          i64(20 + k, refs[k]);
      }
    }
  }
  sqlite3_bind_int64(s, 27, m.run);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc == SQLITE_DONE || m.Fail(why);
}

bool TDb::Met(const char* path, const char* status, std::string& why) {
  TImpl& m = *p;
  // With a status, the row's status is rewritten as well. A path with no row changes nothing and
  // still counts as success.
  sqlite3_stmt* s = status != nullptr ? m.metAs : m.met;
  sqlite3_reset(s);
  sqlite3_bind_text(s, 1, path, -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(s, 2, m.run);
  if (status != nullptr) sqlite3_bind_text(s, 3, status, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc == SQLITE_DONE || m.Fail(why);
}

bool TDb::ForUnmet(const std::function<void(const std::string&)>& fn, std::string& why) {
  TImpl& m = *p;
  sqlite3_stmt* s = nullptr;
  // Prepared per call, not once in Open, and finalized before fn is called.
  if (!m.Prepare("SELECT path FROM files WHERE last_run <> ?1 ORDER BY path", s, why)) return false;
  sqlite3_bind_int64(s, 1, m.run);
  // Read whole first: fn may write rows.
  std::vector<std::string> paths;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    paths.push_back(Text(s, 0));
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return m.Fail(why);
  for (const std::string& path : paths)
    fn(path);
  return true;
}

bool TDb::Tick(std::string& why) {
  TImpl& m = *p;
  // Commits at most once a second, and a new transaction begins at once, so the lock is never
  // released mid-run. A failed commit skips the Begin.
  if (std::chrono::steady_clock::now() - m.committed < std::chrono::seconds(1)) return true;
  return m.Commit(why) && m.Begin(why);
}

bool TDb::Close(std::string& why) {
  TImpl& m = *p;
  if (m.db == nullptr) return true;
  // The finish time goes into the same last transaction as any rows still uncommitted.
  const std::string end = std::string("UPDATE runs SET finished = ") + kNow +
                          " WHERE id = " + std::to_string(m.run);
  const bool ok = m.Exec(end.c_str(), why) && m.Commit(why);
  // The connection is dropped even on failure; closing then rolls back whatever was not committed.
  m.Drop();
  return ok;
}

void TDb::Drop() {
  p->Drop();
}

std::uint64_t Slice(const char* path) {
  // Deterministic for a given path's bytes, so the same path always yields the same value.
  return Dig::Hash64(path, std::strlen(path));
}

}  // namespace State
