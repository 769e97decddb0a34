// A fault-injecting wrapper over any backend (the real one by default, or
// MemSys): every call goes to the target unless a test asks it to fail
// (with an error number of its choice) or to answer otherwise.  Built on
// the forwarding base (Plat::TSysWrapper): it overrides only the calls it
// changes.
#ifndef ZTMSCN_TESTS_FAULTSYS_H
#define ZTMSCN_TESTS_FAULTSYS_H

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Plat.h"

class FaultSys : public Plat::TSysWrapper {
 public:
  explicit FaultSys(Plat::TSys& t = Plat::Native()) : TSysWrapper(t) {}
  std::uint32_t err = 0;  // number reported for an injected failure
  bool failOpen = false, failRead = false, failTime = false, failDos = false;
  bool failClose = false, failCwd = false, failAlloc = false, failCtrl = false;
  std::uint32_t overRead = 0;  // bytes a read claims beyond what was asked
  bool failWrite = false;      // writes to standard output fail with err
  bool terminal = false;       // every handle is a terminal
  // Opens of a name that holds the key fail with the error number given
  // (a file made unreadable, or swapped for a directory, after the listing).
  std::map<std::string, std::uint32_t> openFails;
  // Reads of a file whose name holds failReadName fail with err once the
  // file's first failReadAt bytes have been read: a failure part way.
  std::string failReadName;
  std::uint64_t failReadAt = 0;
  std::uint32_t cwdLength = 0;  // pretend the current directory is this long
  // Called when the current directory is asked for: during start-up, before
  // the command line is parsed (a test raises a console event there).
  std::function<void()> onCwd;
  std::uint64_t fileTime = 0;  // when set, the last-write time of every file
  std::string unlistable;      // a search whose pattern holds this cannot start
  // A listing fails part way (readdir's error, as on a damaged directory):
  // a search about to hand out an entry whose name is the key fails
  // instead, with the error number given.
  std::map<std::string, std::uint32_t> listFails;
  // The status of a name that holds the key cannot be read (error number
  // given), as for an entry of a damaged directory.
  std::map<std::string, std::uint32_t> attrFails;
  // Written files: a write fails (error diskFullErr, as on a full disk)
  // once writeRoom bytes were written in all; creating a file whose name
  // holds a key of createFails fails with the number given; a flush or a
  // rename fails with err; making a directory whose name holds a key of
  // mkdirFails fails with the number given (a read-only disk, no
  // permission).  onWriteBlock is called before every write of
  // a file (a test raises a console event there); onFileId before a
  // name's identity is asked for (a new copy's, just after its rename).
  std::uint64_t writeRoom = ~0ull;
  std::uint32_t diskFullErr = 28;  // ENOSPC
  std::map<std::string, std::uint32_t> createFails;
  std::map<std::string, std::uint32_t> mkdirFails;
  bool failFlush = false, failRename = false;
  std::function<void()> onWriteBlock;
  std::function<void(const char*)> onFileId;
  std::uint64_t written = 0;
  // Views: none at all (noViews), a seek that fails with err, called after
  // each view is made (a test shrinks the file there), or the failure of a
  // view under the walk the failView-th time one runs (1 the first), as
  // when the file shrank.
  bool noViews = false, failSeek = false;
  std::function<void()> onMapView;
  int failView = 0;
  std::atomic<int> viewRuns{0};
  // The processors the run may use (0: the target's), and whether a view
  // was made on another thread than the one that made this backend.
  std::uint32_t cores = 0;
  // Called at each open made by a thread other than the one that made this
  // backend (the child's main thread): the reader's second thread at work.
  std::function<void()> onOpenAside;
  std::atomic<bool> viewedAside{false};
  const std::thread::id maker = std::this_thread::get_id();
  std::vector<std::string> created;  // every name a file was created under
  std::vector<std::string> removed;  // every name removed
  std::vector<std::string> args;  // when not empty, the arguments (0 = program)
  const char* cmdLine = nullptr;  // when set, the one command-line text
  const char* programPath = nullptr;
  std::uint32_t ticks[2] = {0, 0};
  bool fakeTicks = false;
  int tickCalls = 0;
  // Called before every write; a test may hold a thread's write here.
  std::function<void(Plat::TStream, const char*, std::size_t)> beforeWrite;
  // Console events raised but not yet handed over: PollCtrl hands them to
  // ctrl (the handler installed through this backend, or one a test sets).
  std::vector<std::uint32_t> pendingCtrl;
  Plat::TCtrlHandler ctrl = nullptr;

  bool Write(Plat::TStream s, const char* p, std::size_t n) override {
    if (beforeWrite) beforeWrite(s, p, n);
    if (s == Plat::kOut && Fail(failWrite)) return false;
    injected = false;
    return target.Write(s, p, n);
  }
  const char* CommandLine() override { return cmdLine; }
  int ArgCount() override {
    return args.empty() ? target.ArgCount() : static_cast<int>(args.size());
  }
  const char* Arg(int i) override { return args.empty() ? target.Arg(i) : args[i].c_str(); }
  bool ProgramPath(char* buf, std::uint32_t cap) override {
    if (programPath == nullptr || cap == 0) return false;
    const std::string p(programPath);
    const std::size_t k = p.size() < cap ? p.size() : cap - 1;
    p.copy(buf, k);
    buf[k] = 0;
    return true;
  }
  void* Alloc(std::size_t n) override { return failAlloc ? nullptr : target.Alloc(n); }
  std::uint32_t LastError() override { return injected ? injErr : target.LastError(); }
  std::uint32_t FileAttributes(const char* name) override {
    injected = false;
    if (Hit(attrFails, name)) return Plat::kInvalidAttributes;
    return target.FileAttributes(name);
  }
  Plat::THandle OpenRead(const char* name) override {
    if (Fail(failOpen)) return Plat::kInvalidHandle;
    for (const auto& f : openFails) {
      if (std::string(name).find(f.first) != std::string::npos) {
        injected = true;
        injErr = f.second;
        return Plat::kInvalidHandle;
      }
    }
    if (onOpenAside && std::this_thread::get_id() != maker) onOpenAside();
    const Plat::THandle h = target.OpenRead(name);
    if (h != Plat::kInvalidHandle && !failReadName.empty() &&
        std::string(name).find(failReadName) != std::string::npos) {
      std::lock_guard<std::mutex> lock(readMx);
      readAt[h] = 0;
    }
    return h;
  }
  Plat::THandle OpenStream(const char* name) override {
    if (Fail(failOpen)) return Plat::kInvalidHandle;
    return target.OpenStream(name);
  }
  bool ReadBlock(Plat::THandle h, void* buf, std::uint32_t n, std::uint32_t& got) override {
    if (Fail(failRead)) return false;
    std::unique_lock<std::mutex> lock(readMx);
    const auto at = readAt.find(h);
    const bool counted = at != readAt.end();
    if (counted) {
      if (at->second >= failReadAt) {
        Fail(true);
        return false;
      }
      if (n > failReadAt - at->second) n = static_cast<std::uint32_t>(failReadAt - at->second);
    }
    lock.unlock();
    const bool ok = target.ReadBlock(h, buf, n, got);
    lock.lock();
    if (counted) readAt[h] += got;
    got += overRead;
    return ok;
  }
  // Workers share the process's descriptor table here: the faults are kept
  // by handle, which a table of each thread's own would give out twice.
  void OwnFiles() override {}
  // Reads made to fail or to lie are all made: no end is known ahead.
  bool OpenedSize(Plat::THandle h, std::uint64_t& size) override {
    if (failRead || overRead != 0) return false;
    {
      std::lock_guard<std::mutex> lock(readMx);
      if (readAt.count(h) != 0) return false;
    }
    return target.OpenedSize(h, size);
  }
  bool LastWriteTime(Plat::THandle h, std::uint64_t& ft) override {
    if (Fail(failTime)) return false;
    const bool ok = target.LastWriteTime(h, ft);
    if (fileTime != 0) ft = fileTime;
    return ok;
  }
  bool DosDateTime(std::uint64_t ft, std::uint16_t& d, std::uint16_t& t) override {
    return !Fail(failDos) && target.DosDateTime(ft, d, t);
  }
  bool IsTerminal(Plat::THandle h) override { return terminal || target.IsTerminal(h); }
  bool CloseFile(Plat::THandle h) override {
    {
      std::lock_guard<std::mutex> lock(readMx);
      readAt.erase(h);
    }
    const bool ok = target.CloseFile(h);
    return !Fail(failClose) && ok;
  }
  Plat::THandle CreateNew(const char* name, Plat::THandle like) override {
    injected = false;
    if (Hit(createFails, name)) return Plat::kInvalidHandle;
    const Plat::THandle h = target.CreateNew(name, like);
    if (h != Plat::kInvalidHandle) created.push_back(name);
    return h;
  }
  bool MakeDir(const char* name) override {
    injected = false;
    if (Hit(mkdirFails, name)) return false;
    return target.MakeDir(name);
  }
  bool WriteBlock(Plat::THandle h, const void* buf, std::uint32_t n) override {
    if (onWriteBlock) onWriteBlock();
    if (written + n > writeRoom) {
      const auto fits = static_cast<std::uint32_t>(writeRoom - written);
      if (fits > 0) target.WriteBlock(h, buf, fits);
      written = writeRoom;
      injected = true;
      injErr = diskFullErr;
      return false;
    }
    written += n;
    injected = false;
    return target.WriteBlock(h, buf, n);
  }
  bool Flush(Plat::THandle h) override { return !Fail(failFlush) && target.Flush(h); }
  bool RenameNew(const char* from, const char* to) override {
    return !Fail(failRename) && target.RenameNew(from, to);
  }
  bool FileId(const char* name, std::uint64_t& dev, std::uint64_t& ino) override {
    if (onFileId) onFileId(name);
    return target.FileId(name, dev, ino);
  }
  bool Remove(const char* name) override {
    injected = false;
    removed.push_back(name);
    return target.Remove(name);
  }
  bool ViewSize(Plat::THandle h, std::uint64_t& size) override {
    if (Fail(noViews)) return false;
    return target.ViewSize(h, size);
  }
  const std::uint8_t* MapView(Plat::THandle h, std::uint64_t off, std::uint32_t len) override {
    const std::uint8_t* p = target.MapView(h, off, len);
    if (std::this_thread::get_id() != maker) viewedAside = true;
    if (p != nullptr && onMapView) onMapView();
    return p;
  }
  std::uint32_t Cores() override { return cores != 0 ? cores : target.Cores(); }
  bool SeekTo(Plat::THandle h, std::uint64_t off) override {
    return !Fail(failSeek) && target.SeekTo(h, off);
  }
  bool InView(void (*fn)(void*), void* ctx) override {
    if (++viewRuns == failView) return false;
    return target.InView(fn, ctx);
  }
  std::uint32_t CurrentDirectory(std::uint32_t len, char* buf) override {
    if (onCwd) onCwd();
    if (Fail(failCwd)) return 0;
    if (cwdLength != 0) {
      if (cwdLength + 1 > len) return cwdLength + 1;
      std::string(cwdLength, 'd').copy(buf, cwdLength);
      buf[cwdLength] = 0;
      return cwdLength;
    }
    return target.CurrentDirectory(len, buf);
  }
  Plat::THandle FindFirst(const char* pattern, Plat::TFindData* w) override {
    injected = false;
    if (!unlistable.empty() && std::string(pattern).find(unlistable) != std::string::npos) {
      injected = true;  // as for a directory without the right to list it
      return Plat::kInvalidHandle;
    }
    const Plat::THandle h = target.FindFirst(pattern, w);
    if (h != Plat::kInvalidHandle && ListFails(w)) {
      target.FindEnd(h);
      return Plat::kInvalidHandle;
    }
    if (h != Plat::kInvalidHandle && fileTime != 0) w->lastWrite = fileTime;
    return h;
  }
  bool FindNext(Plat::THandle h, Plat::TFindData* w) override {
    injected = false;
    const bool ok = target.FindNext(h, w);
    if (ok && ListFails(w)) return false;
    if (ok && fileTime != 0) w->lastWrite = fileTime;
    return ok;
  }
  bool SetCtrlHandler(Plat::TCtrlHandler h) override {
    if (Fail(failCtrl)) return false;
    ctrl = h;
    return target.SetCtrlHandler(h);
  }
  void PollCtrl() override {
    while (!pendingCtrl.empty()) {
      const std::uint32_t ct = pendingCtrl.front();
      pendingCtrl.erase(pendingCtrl.begin());
      if (ctrl != nullptr) ctrl(ct);
    }
    target.PollCtrl();
  }
  std::uint32_t TickCount() override {
    if (!fakeTicks) return target.TickCount();
    return ticks[tickCalls++ == 0 ? 0 : 1];
  }

 private:
  // The last failure injected is the calling thread's, as the system's
  // error number is: the reader's second thread calls in too.
  static inline thread_local bool injected = false;
  static inline thread_local std::uint32_t injErr = 0;
  std::mutex readMx;                              // guards readAt
  std::map<Plat::THandle, std::uint64_t> readAt;  // bytes read, by handle
  // Whether the entry in w is one a listing fails at (the failure set).
  bool ListFails(const Plat::TFindData* w) {
    const auto it = listFails.find(w->name);
    if (it == listFails.end()) return false;
    injected = true;
    injErr = it->second;
    return true;
  }
  // Whether name holds a key of m (the failure set).
  bool Hit(const std::map<std::string, std::uint32_t>& m, const char* name) {
    for (const auto& f : m) {
      if (std::string(name).find(f.first) != std::string::npos) {
        injected = true;
        injErr = f.second;
        return true;
      }
    }
    return false;
  }
  bool Fail(bool f) {
    injected = f;
    injErr = err;
    return f;
  }
};

#endif
