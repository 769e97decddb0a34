// A complete platform backend in memory: every call is answered from this
// object, none reaches the real system, so a run through it behaves the
// same from any working directory and on any machine.  It holds
//   - the streams, captured in `out` and `err`, and the arguments;
//   - one data file, `name`, whose bytes come from a function of the offset
//     (so it may be larger than memory), also standing for standard input;
//   - a tree of entries for directory searches and further files;
//   - a console handler, pending console events and a clock that tests set.
// A call the model cannot answer (a handle it never gave out) is a fault of
// the test or of the program: it is reported on the real standard error and
// the process aborts, so that no test passes over it.
//
// No GoogleTest here: the fuzz targets use it.
#ifndef ZTMSCN_TESTS_MEMSYS_H
#define ZTMSCN_TESTS_MEMSYS_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Plat.h"

class MemSys : public Plat::TSys {
 public:
  std::string out;                             // standard output
  std::string err;                             // standard error
  bool outConsole = false;                     // standard output is a terminal
  bool errConsole = false;                     // standard error is a terminal
  std::vector<std::string> args = {"ZtmScn"};  // argument 0 is the program
  const char* cmdLine = nullptr;               // when set, the one command-line text
  std::string programPath;                     // empty: the path cannot be had
  std::string cwd = "/mem";                    // the current directory
  std::uint32_t ticks = 0;                     // what the clock shows

  // The data file.  Up to n bytes at offset off into d; the count given.
  // Empty until a test gives it bytes.
  std::string name = "mem.ztm";
  std::function<std::uint32_t(std::uint64_t off, std::uint8_t* d, std::uint32_t n)> source =
      [](std::uint64_t, std::uint8_t*, std::uint32_t) -> std::uint32_t { return 0; };
  std::uint64_t fileTime = 133604271300000000ull;  // 2024-05-17 13:45:30 UTC
  // When not empty, what each read returns at most, in turn (a read may
  // always return less than asked): splits fields and payloads anywhere.
  std::vector<std::uint32_t> cuts;

  // A tree entry: its path is its parent's path, a separator and its name
  // ("" is the current directory).  Searches list a directory's entries in
  // the order they were added, after "." and "..".
  struct TEntry {
    std::uint32_t attributes = Plat::kAttrNormal;
    std::string bytes;     // a file's content
    bool listable = true;  // a directory whose search is refused (error 13)
  };

  // Console events raised but not yet handed over: PollCtrl hands them to
  // the installed handler, in turn.
  std::vector<std::uint32_t> pendingCtrl;
  Plat::TCtrlHandler ctrl = nullptr;

  bool views = true;  // whether files have views (MapView)
  int mapped = 0;     // views not yet unmapped

  // A file of `size` bytes made as it is read: the format code, then
  // `period` over and over (cut where the size ends it).  Larger than
  // memory, if need be.
  void Periodic(std::uint8_t fmt, const std::string& period, std::uint64_t size) {
    content = period;
    whole = false;
    source = [this, fmt, size](std::uint64_t off, std::uint8_t* d, std::uint32_t n) {
      std::uint32_t k = 0;
      while (k < n && off + k < size) {
        const std::uint64_t o = off + k;
        if (o == 0) {
          d[k++] = fmt;
          continue;
        }
        const std::uint64_t in = (o - 1) % content.size();
        const std::uint64_t run = std::min<std::uint64_t>({content.size() - in, n - k, size - o});
        std::memcpy(d + k, content.data() + in, static_cast<std::size_t>(run));
        k += static_cast<std::uint32_t>(run);
      }
      return k;
    };
  }

  // The data file holds exactly b.
  void Bytes(const std::string& b) {
    content = b;
    whole = true;
    source = [this](std::uint64_t off, std::uint8_t* d, std::uint32_t n) -> std::uint32_t {
      return Copy(content, off, d, n);
    };
  }

  // Adds an entry to the tree; its parent must be there already.
  void Add(const std::string& path, const TEntry& e) {
    const std::string parent = Parent(path);
    if (!parent.empty() && tree.count(parent) == 0)
      Unexpected("Add below a missing directory", path);
    if (tree.count(path) == 0) listing[parent].push_back(Base(path));
    tree[path] = e;
  }
  void Clear() {
    tree.clear();
    listing.clear();
  }

  bool Write(Plat::TStream s, const char* p, std::size_t n) override {
    (s == Plat::kErr ? err : out).append(p, n);
    return true;
  }
  [[noreturn]] void Exit(std::uint8_t code) override { std::_Exit(code); }
  const char* CommandLine() override { return cmdLine; }
  int ArgCount() override { return static_cast<int>(args.size()); }
  const char* Arg(int i) override {
    if (i < 0 || i >= ArgCount()) Unexpected("Arg out of range", std::to_string(i));
    return args[static_cast<std::size_t>(i)].c_str();
  }
  bool ProgramPath(char* buf, std::uint32_t cap) override {
    if (programPath.empty() || programPath.size() >= cap) return false;
    std::memcpy(buf, programPath.c_str(), programPath.size() + 1);
    return true;
  }
  void* Alloc(std::size_t n) override { return std::malloc(n); }
  void Free(void* p) override { std::free(p); }

  std::uint32_t LastError() override { return lastErr; }
  std::uint32_t FileAttributes(const char* n) override {
    if (name == n) return Plat::kAttrNormal;
    const auto e = tree.find(n);
    if (e != tree.end()) return e->second.attributes;
    lastErr = kNotFound;
    return Plat::kInvalidAttributes;
  }
  Plat::THandle OpenRead(const char* n) override {
    const auto e = tree.find(n);
    if (name != n && e == tree.end()) {
      lastErr = kNotFound;
      return Plat::kInvalidHandle;
    }
    if (name != n && (e->second.attributes & Plat::kAttrDirectory) != 0) {
      lastErr = kIsDir;
      return Plat::kInvalidHandle;
    }
    const Plat::THandle h = nextHandle++;
    files[h] = TOpen{name == n ? nullptr : &e->second, 0, 0, false};
    return h;
  }
  Plat::THandle OpenStream(const char* n) override { return OpenRead(n); }
  // Views of the bytes held (a data file made by Bytes, a tree entry); a
  // view may not reach past the end, as the real one would fail there.
  bool ViewSize(Plat::THandle h, std::uint64_t& size) override {
    const TOpen& f = Open(h, "ViewSize");
    if (!views || (f.entry == nullptr && !whole)) {
      lastErr = kInvalid;
      return false;
    }
    size = (f.entry != nullptr ? f.entry->bytes : content).size();
    return true;
  }
  bool FileSize(Plat::THandle h, std::uint64_t& size) override {
    const TOpen& f = Open(h, "FileSize");
    if (f.entry == nullptr && !whole) {
      lastErr = kInvalid;
      return false;
    }
    size = (f.entry != nullptr ? f.entry->bytes : content).size();
    return true;
  }
  const std::uint8_t* MapView(Plat::THandle h, std::uint64_t off, std::uint32_t len) override {
    std::uint64_t size = 0;
    if (!ViewSize(h, size) || off % Plat::kViewAlign != 0 || off + len > size) {
      lastErr = kInvalid;
      return nullptr;
    }
    const TOpen& f = Open(h, "MapView");
    ++mapped;
    return reinterpret_cast<const std::uint8_t*>((f.entry != nullptr ? f.entry->bytes : content).data()) + off;
  }
  void UnmapView(const std::uint8_t*, std::uint32_t) override { --mapped; }
  bool InView(void (*fn)(void*), void* ctx) override {
    fn(ctx);
    return true;
  }
  bool SeekTo(Plat::THandle h, std::uint64_t off) override {
    Open(h, "SeekTo").at = off;
    return true;
  }
  bool ReadBlock(Plat::THandle h, void* buf, std::uint32_t n, std::uint32_t& got) override {
    TOpen& f = Open(h, "ReadBlock");
    if (!cuts.empty()) n = std::min(n, cuts[f.reads++ % cuts.size()]);
    auto* d = static_cast<std::uint8_t*>(buf);
    got = f.entry != nullptr ? Copy(f.entry->bytes, f.at, d, n) : source(f.at, d, n);
    f.at += got;
    return true;
  }
  bool LastWriteTime(Plat::THandle h, std::uint64_t& ft) override {
    Open(h, "LastWriteTime");
    ft = fileTime;
    return true;
  }
  bool DosDateTime(std::uint64_t ft, std::uint16_t& date, std::uint16_t& time) override {
    if (Plat::PackDosTime(ft, date, time)) return true;
    lastErr = kInvalid;
    return false;
  }
  bool CloseFile(Plat::THandle h) override {
    Open(h, "CloseFile");
    files.erase(h);
    return true;
  }
  // Standard input is the data file too, never the real one (a fuzz
  // target must not wait for a terminal).
  Plat::THandle StdIn() override { return OpenRead(name.c_str()); }
  bool IsTerminal(Plat::THandle h) override {
    Open(h, "IsTerminal");
    return false;
  }
  bool IsConsole(Plat::TStream s) override { return s == Plat::kErr ? errConsole : outConsole; }
  std::uint32_t Cores() override { return 1; }
  std::uint32_t CurrentDirectory(std::uint32_t len, char* buf) override {
    const auto n = static_cast<std::uint32_t>(cwd.size());
    if (n + 1 > len) return n + 1;
    std::memcpy(buf, cwd.c_str(), n + 1);
    return n;
  }

  Plat::THandle CreateNew(const char* n, Plat::THandle) override {
    const std::string path(n);
    const std::string parent = Parent(path);
    if (tree.count(path) != 0 || path == name) {
      lastErr = kExists;
      return Plat::kInvalidHandle;
    }
    if (!parent.empty() && tree.count(parent) == 0) {
      lastErr = kNotFound;
      return Plat::kInvalidHandle;
    }
    Add(path, TEntry{});
    const Plat::THandle h = nextHandle++;
    files[h] = TOpen{&tree[path], 0, 0, true};
    return h;
  }
  bool WriteBlock(Plat::THandle h, const void* buf, std::uint32_t n) override {
    TOpen& f = Open(h, "WriteBlock");
    if (!f.writable) Unexpected("WriteBlock", "a handle open for reading");
    TEntry& e = *const_cast<TEntry*>(f.entry);
    e.bytes.append(static_cast<const char*>(buf), n);
    return true;
  }
  bool Flush(Plat::THandle h) override {
    Open(h, "Flush");
    return true;
  }
  bool RenameNew(const char* from, const char* to) override {
    const auto e = tree.find(from);
    if (e == tree.end()) {
      lastErr = kNotFound;
      return false;
    }
    if (tree.count(to) != 0 || name == to) {
      lastErr = kExists;
      return false;
    }
    const TEntry moved = e->second;
    Erase(from);
    Add(to, moved);
    return true;
  }
  bool RenameOver(const char* from, const char* to) override {
    const auto e = tree.find(from);
    if (e == tree.end()) {
      lastErr = kNotFound;
      return false;
    }
    const TEntry moved = e->second;
    Erase(from);
    if (tree.count(to) != 0) Erase(to);
    Add(to, moved);
    return true;
  }
  bool Remove(const char* n) override {
    if (tree.count(n) == 0) {
      lastErr = kNotFound;
      return false;
    }
    Erase(n);
    return true;
  }
  bool MakeDir(const char* n) override {
    const std::string path(n);
    if (tree.count(path) != 0 || path == name) {
      lastErr = kExists;
      return false;
    }
    if (!Parent(path).empty() && tree.count(Parent(path)) == 0) {
      lastErr = kNotFound;
      return false;
    }
    Add(path, TEntry{Plat::kAttrDirectory, "", true});
    return true;
  }
  bool FileId(const char* n, std::uint64_t& dev, std::uint64_t& ino) override {
    dev = 1;
    if (name == n) {
      ino = 1;
      return true;
    }
    const auto e = tree.find(n);
    if (e == tree.end()) {
      lastErr = kNotFound;
      return false;
    }
    ino = reinterpret_cast<std::uintptr_t>(&e->second);  // stable while the entry lives
    return true;
  }
  // The content of a tree entry, or nullptr.
  const std::string* Content(const std::string& path) const {
    const auto e = tree.find(path);
    return e == tree.end() ? nullptr : &e->second.bytes;
  }
  // The paths in the tree, in order.
  std::vector<std::string> Paths() const {
    std::vector<std::string> v;
    for (const auto& e : tree)
      v.push_back(e.first);
    return v;
  }

  Plat::THandle FindFirst(const char* pattern, Plat::TFindData* w) override {
    const std::string p(pattern);
    std::size_t k = p.size();
    while (k > 0 && !Plat::IsSep(p[k - 1]))
      --k;
    TSearch s{k == 0 ? "" : p.substr(0, k - 1), p.substr(k), 0};
    const auto d = tree.find(s.dir);
    if (!s.dir.empty() && (d == tree.end() || (d->second.attributes & Plat::kAttrDirectory) == 0)) {
      lastErr = kNotFound;
      return Plat::kInvalidHandle;
    }
    if (!s.dir.empty() && !d->second.listable) {
      lastErr = kDenied;
      return Plat::kInvalidHandle;
    }
    const Plat::THandle h = nextHandle++;
    searches[h] = s;
    if (!FindNext(h, w)) {
      searches.erase(h);
      return Plat::kInvalidHandle;
    }
    return h;
  }
  bool FindNext(Plat::THandle h, Plat::TFindData* w) override {
    const auto it = searches.find(h);
    if (it == searches.end()) Unexpected("FindNext on a handle not given out", std::to_string(h));
    TSearch& s = it->second;
    const std::vector<std::string>& names = listing[s.dir];
    // "." and ".." first, as a real directory lists them.
    while (s.next < names.size() + 2) {
      const std::size_t i = s.next++;
      const std::string n = i == 0 ? "." : i == 1 ? ".." : names[i - 2];
      if (!Plat::Match(s.pat.c_str(), n.c_str())) continue;
      const TEntry& e = i < 2 ? kDot : tree[Child(s.dir, n)];
      w->attributes = e.attributes;
      w->lastWrite = fileTime;
      w->sizeHigh = static_cast<std::uint32_t>(e.bytes.size() >> 32);
      w->sizeLow = static_cast<std::uint32_t>(e.bytes.size());
      const std::size_t k = std::min(n.size(), sizeof w->name - 1);
      std::memcpy(w->name, n.data(), k);
      w->name[k] = 0;
      return true;
    }
    lastErr = kNotFound;
    return false;
  }
  void FindEnd(Plat::THandle h) override {
    if (h == Plat::kInvalidHandle) return;
    if (searches.erase(h) == 0) Unexpected("FindEnd on a handle not given out", std::to_string(h));
  }

  bool SetCtrlHandler(Plat::TCtrlHandler h) override {
    ctrl = h;
    return true;
  }
  void PollCtrl() override {
    while (!pendingCtrl.empty()) {
      const std::uint32_t ct = pendingCtrl.front();
      pendingCtrl.erase(pendingCtrl.begin());
      if (ctrl != nullptr) ctrl(ct);
    }
  }
  void CtrlClaimed() override {}
  std::uint32_t TickCount() override { return ticks; }

  // Handles still open: a run that ends with none leaked leaves this empty.
  std::size_t OpenHandles() const { return files.size() + searches.size(); }

  [[noreturn]] static void Unexpected(const char* what, const std::string& arg) {
    std::fprintf(stderr, "MemSys: %s: %s\n", what, arg.c_str());
    std::abort();
  }

 private:
  // The numbers both systems use for these answers.
  static constexpr std::uint32_t kNotFound = 2;  // ENOENT, ERROR_FILE_NOT_FOUND
  static constexpr std::uint32_t kDenied = 13;   // EACCES
  static constexpr std::uint32_t kIsDir = 21;    // EISDIR
  static constexpr std::uint32_t kExists = 17;   // EEXIST
  static constexpr std::uint32_t kInvalid = 22;  // EINVAL

  struct TOpen {
    const TEntry* entry;  // nullptr: the data file
    std::uint64_t at;
    std::size_t reads;
    bool writable;
  };
  struct TSearch {
    std::string dir;  // "" for the current directory
    std::string pat;
    std::size_t next;
  };
  const TEntry kDot{Plat::kAttrDirectory | Plat::kAttrHidden, "", true};

  std::string content;
  bool whole = true;  // content is the whole data file (not a period)
  std::uint32_t lastErr = 0;
  Plat::THandle nextHandle = 3;
  std::map<Plat::THandle, TOpen> files;
  std::map<Plat::THandle, TSearch> searches;
  std::map<std::string, TEntry> tree;
  std::map<std::string, std::vector<std::string>> listing;  // names by directory

  void Erase(const std::string& path) {
    tree.erase(path);
    std::vector<std::string>& l = listing[Parent(path)];
    l.erase(std::remove(l.begin(), l.end(), Base(path)), l.end());
  }
  static std::uint32_t Copy(const std::string& b, std::uint64_t off, std::uint8_t* d,
                            std::uint32_t n) {
    if (off >= b.size()) return 0;
    const std::uint64_t k = std::min<std::uint64_t>(n, b.size() - off);
    std::memcpy(d, b.data() + off, static_cast<std::size_t>(k));
    return static_cast<std::uint32_t>(k);
  }
  static std::size_t LastSep(const std::string& p) {
    for (std::size_t k = p.size(); k > 0; --k) {
      if (Plat::IsSep(p[k - 1])) return k - 1;
    }
    return std::string::npos;
  }
  static std::string Parent(const std::string& p) {
    const std::size_t k = LastSep(p);
    return k == std::string::npos ? "" : p.substr(0, k);
  }
  static std::string Base(const std::string& p) {
    const std::size_t k = LastSep(p);
    return k == std::string::npos ? p : p.substr(k + 1);
  }
  static std::string Child(const std::string& dir, const std::string& n) {
    return dir.empty() ? n : dir + Plat::kPathSep + n;
  }
  TOpen& Open(Plat::THandle h, const char* call) {
    const auto it = files.find(h);
    if (it == files.end()) Unexpected(call, "a handle not given out: " + std::to_string(h));
    return it->second;
  }
};

#endif
