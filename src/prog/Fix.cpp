// Repaired copies (-c, -x): where each goes, written to a temporary, flushed and named safely.
#include "Fix.h"

#include <cstring>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Config.h"
#include "FIO2.h"
#include "FNames.h"
#include "Lib3.h"
#include "Plat.h"
#include "Skim.h"
#include "Src.h"
#include "Types.h"

namespace Fix {

std::uint32_t unwritten = 0;

namespace {

bool done = false;
Lib3::TProc oldDoneModule = nullptr;

std::set<std::pair<std::uint64_t, std::uint64_t>> made;  // the copies of this run
std::string path;             // the last copy's path
Salv::TOutcome outcome;       // and what it holds

// The temporary being written, for a stop on another thread: the chain
// removes it by name (the handle stays with the main thread, which the
// end of the process closes).
std::mutex tmpLock;
std::string tmpName;
// The copy named last, until its line is written (told): a stop before
// that removes it, so that no copy is there that the run did not tell of.
std::string renamed;  // guarded by tmpLock
std::atomic<bool> told{true};

// Where the name of the last component begins in p.
std::size_t NameAt(const std::string& p) {
  return static_cast<std::size_t>(FNames::LastSep(p.c_str(), static_cast<std::uint32_t>(p.size())) + 1);
}

// The data of an open file: its bytes, or, when its first bytes name a
// codec, what the codec's decoder (in the slot given: two may be in use)
// makes of them.  A refusal of the system is the read's failure; a failure
// of the compressed layer ends the data, and Damaged tells it.
class TData final : public Salv::TSource {
 public:
  const Src::TCodec* codec = nullptr;

  void Attach(FIO2::TFile f, int slot) {
    raw.Attach(f, FIO2::TPolicy::kPerFile, false);
    n = 0;
    i = 0;
    Src::Head(raw, head, sizeof head, n);  // a refusal is told by the reads that follow
    codec = Src::Detect(head, n);
    data = &raw;
    if (codec != nullptr) {
      data = &codec->Decoder(raw, head, n, slot);
      i = n;  // the head is the decoder's
    }
  }
  bool Read(std::uint8_t* d, std::uint32_t want, std::uint32_t& got, std::uint32_t& err) override {
    if (i < n) {  // the bytes read to tell the codec by come first
      got = want < n - i ? want : n - i;
      std::memcpy(d, head + i, got);
      i += got;
      return true;
    }
    if (data->Read(d, want, got)) return true;
    if (data->fail == Src::TFail::kSystem || raw.fail == Src::TFail::kSystem) {
      err = data->fail == Src::TFail::kSystem ? data->err : raw.err;
      return false;
    }
    got = 0;
    return true;
  }
  bool Damaged() const {
    return data->fail != Src::TFail::kNone && data->fail != Src::TFail::kSystem &&
           raw.fail != Src::TFail::kSystem;
  }
  // The decoded bytes a check verified or no check covers.
  std::uint64_t Sure() const { return data->Sure(); }

 private:
  Src::TFileSource raw;
  Src::TSource* data = &raw;
  std::uint8_t head[64];
  std::uint32_t n = 0;  // bytes in head
  std::uint32_t i = 0;  // of them handed out
};

// The input as a copy reads it (FNames.in as TData).  Of compressed data
// only what a check verified (or no check covers) is read: where the
// compressed layer fails, the data ends before the member, frame or stream
// it failed in, so that a copy never seals damaged bytes under a fresh
// check (cut tells so).
class TInput final : public Salv::TSource {
 public:
  FIO2::TFile f = nullptr;
  const Src::TCodec* codec = nullptr;
  bool cut = false;  // the data ends early, at compressed damage

  // Opens FNames.in; false with the system's reason in err.
  bool Open(std::uint32_t& err) {
    if (!Start(err)) return false;
    if (codec == nullptr) return true;
    // A first pass through the decoder finds where the verified data ends.
    std::vector<std::uint8_t> b(1 << 16);
    std::uint32_t got = 0;
    std::uint32_t e = 0;
    while (data.Read(b.data(), static_cast<std::uint32_t>(b.size()), got, e) && got != 0) {
    }
    const bool damaged = data.Damaged();
    const std::uint64_t sure = data.Sure();
    Close();
    if (!Start(err)) return false;
    if (damaged) {
      limit = sure;
      cut = true;
    }
    return true;
  }
  void Close() {
    if (f != nullptr) FIO2::Close(f);
    f = nullptr;
  }
  bool Read(std::uint8_t* d, std::uint32_t want, std::uint32_t& got, std::uint32_t& err) override {
    if (taken >= limit) {
      got = 0;
      return true;
    }
    if (want > limit - taken) want = static_cast<std::uint32_t>(limit - taken);
    if (!data.Read(d, want, got, err)) return false;
    taken += got;
    return true;
  }

 private:
  TData data;
  std::uint64_t taken = 0;  // bytes handed out
  std::uint64_t limit = UINT64_MAX;

  // Opens the file, ready to read from its first byte.
  bool Start(std::uint32_t& err) {
    f = FIO2::TryOpenRead(FNames::in, Types::pthLen, err);
    if (f == nullptr) return false;
    data.Attach(f, 0);
    codec = data.codec;
    taken = 0;
    return true;
  }
};

// Holds what the copy would be against a file that is there already,
// block by block; false at the first byte that differs.
class TCompareSink final : public Salv::TSink {
 public:
  explicit TCompareSink(Salv::TSource& old) : src(old), have(65536) {}
  bool Write(const std::uint8_t* d, std::uint32_t n) override {
    while (n > 0) {
      const std::uint32_t want = n < have.size() ? n : static_cast<std::uint32_t>(have.size());
      std::uint32_t got = 0;
      if (!Fill(want, got) || got != want || std::memcmp(have.data(), d, want) != 0) return false;
      d += want;
      n -= want;
    }
    return true;
  }
  // Whether the file has no byte beyond what was compared.
  bool AtEnd() {
    std::uint32_t got = 0;
    return Fill(1, got) && got == 0;
  }

 private:
  Salv::TSource& src;
  std::vector<std::uint8_t> have;
  // want bytes into have, fewer only at the end of the file.
  bool Fill(std::uint32_t want, std::uint32_t& got) {
    got = 0;
    while (got < want) {
      std::uint32_t k = 0;
      std::uint32_t e = 0;
      if (!src.Read(have.data() + got, want - got, k, e)) return false;
      if (k == 0) break;
      got += k;
    }
    return true;
  }
};

// Writes to a temporary made on the first byte, so that a file with
// nothing to keep leaves nothing behind.  It is readable by no more than
// the input.
class TTempSink final : public Salv::TSink {
 public:
  TTempSink(const std::string& dst, Plat::THandle input) : target(dst), like(input) {}
  Plat::THandle h = Plat::kInvalidHandle;
  std::string name;
  std::uint32_t err = 0;

  bool Write(const std::uint8_t* d, std::uint32_t n) override {
    if (h == Plat::kInvalidHandle && !Create()) return false;
    if (Plat::sys->WriteBlock(h, d, n)) return true;
    err = Plat::sys->LastError();
    return false;
  }

 private:
  const std::string& target;
  Plat::THandle like;

  // ".NAME.ztmscn-K" in the copy's directory: hidden where dots hide, and
  // never a name the pattern of the run looks for once it is gone.
  bool Create() {
    const std::size_t k = NameAt(target);
    const std::string dir = target.substr(0, k);
    const std::string base = target.substr(k);
    for (int i = 0; i < 100; ++i) {
      std::string t = dir + "." + base + ".ztmscn-" + std::to_string(i);
      {
        std::lock_guard<std::mutex> g(tmpLock);
        h = Plat::sys->CreateNew(t.c_str(), like);
        if (h != Plat::kInvalidHandle) {
          tmpName = t;
          name = std::move(t);
          return true;
        }
      }
      err = Plat::sys->LastError();
      if (!Plat::IsExists(err)) return false;
    }
    return false;
  }
};

// Forgets the temporary; removes it unless it became the copy.
void DropTemp(TTempSink& s, bool remove) {
  if (s.h != Plat::kInvalidHandle) {
    Plat::sys->CloseFile(s.h);
    s.h = Plat::kInvalidHandle;
  }
  std::lock_guard<std::mutex> g(tmpLock);
  if (remove && !s.name.empty()) Plat::sys->Remove(s.name.c_str());
  tmpName.clear();
}

void DoneModule() {
  {
    std::lock_guard<std::mutex> g(tmpLock);
    if (!tmpName.empty()) Plat::sys->Remove(tmpName.c_str());
    tmpName.clear();
    if (!told.load() && !renamed.empty()) Plat::sys->Remove(renamed.c_str());
    renamed.clear();
  }
  oldDoneModule();
}

bool Id(const char* p, std::pair<std::uint64_t, std::uint64_t>& id) {
  return Plat::sys->FileId(p, id.first, id.second);
}

// Makes the directories of p below its first `from` characters, as needed;
// false with the system's reason in err when one cannot be made (a
// read-only disk, no permission), which is the copy's error.
bool MakeDirs(const std::string& p, std::size_t from, std::uint32_t& err) {
  for (std::size_t j = from; j < p.size(); ++j) {
    if (!Plat::IsSep(p[j])) continue;
    const std::string d = p.substr(0, j);
    if (Plat::sys->MakeDir(d.c_str())) continue;
    err = Plat::sys->LastError();
    // One that is there is fine; a file in its place is not.
    if (Plat::IsExists(err) && FIO2::IsDirectory(d.c_str(), static_cast<std::uint32_t>(d.size() + 1))) {
      continue;
    }
    return false;
  }
  return true;
}

// Whether the file at p holds exactly the data the copy of the input at
// the level would hold (decoded, for a compressed input, and compressed
// with the same codec): then the copy is there already (a second run over
// the same archive).  Sizes first: a copy is never longer than its input,
// when neither is compressed.
bool Same(const std::string& p, Salv::TLevel level, TInput& in) {
  std::uint32_t e = 0;
  FIO2::TFile old = FIO2::TryOpenRead(p.c_str(), static_cast<std::uint32_t>(p.size() + 1), e);
  if (old == nullptr) return false;
  bool same = false;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (in.codec != nullptr || !(FIO2::ViewSize(in.f, a) && FIO2::ViewSize(old, b) && b > a)) {
    // Decoded, so that two releases of a codec's library that write other
    // bytes for the same data find the same copy; one that fails to decode
    // is no copy of anything.
    TData data;
    data.Attach(old, 1);
    TCompareSink cmp(data);
    Salv::TOutcome o;
    Salv::Walk(in, cmp, level, o);
    same = data.codec == in.codec && !o.readFailed && !o.writeFailed && o.cnt > 0 && cmp.AtEnd() &&
           !data.Damaged();
  }
  FIO2::Close(old);
  return same;
}

// The copy's path, per the outfile; `from` where directories may be made.
// Beside a compressed input the codec's suffix stays last.
std::string Target(std::size_t& from, const Src::TCodec* codec) {
  const std::string in(FNames::in, Types::Len(FNames::in, Types::pthLen));
  from = std::string::npos;
  if (Config::data.out[0] == 0 || Config::data.mul) {
    const std::size_t k = codec != nullptr ? std::strlen(codec->suffix) : 0;
    if (k > 0 && in.size() > k && in.compare(in.size() - k, k, codec->suffix) == 0 &&
        in.size() - k > NameAt(in)) {
      return Beside(in.substr(0, in.size() - k)) + codec->suffix;
    }
    return Beside(in);
  }
  std::string out(Config::data.out, Types::Len(Config::data.out, Types::pthLen));
  if (!FIO2::IsDirectory(Config::data.out, Types::pthLen)) return out;
  if (!Plat::IsSep(out.back()) && !(out.size() == 2 && Plat::IsDrive(out.c_str(), 2))) {
    out += Plat::kPathSep;
  }
  from = out.size();
  return out + in.substr(FNames::Below());
}

}  // namespace

bool Wanted() {
  return Config::data.cut || Config::data.sal;
}

std::string Beside(const std::string& in) {
  const std::size_t k = NameAt(in);
  const std::size_t dot = in.rfind('.');
  if (dot == std::string::npos || dot <= k) return in + ".fix";
  return in.substr(0, dot) + ".fix" + in.substr(dot);
}

// -n: what the copy would hold, from the same walk, into nothing; no
// directory made, no file written.  What only the writing can tell (a full
// disk, a directory that cannot be made) it cannot.
void Dry(TInput& in, Salv::TLevel level, Rep::TCopy& c) {
  class TNothing final : public Salv::TSink {
   public:
    bool Write(const std::uint8_t*, std::uint32_t) override { return true; }
  } nothing;
  Salv::Walk(in, nothing, level, outcome);
  in.Close();
  if (outcome.readFailed) {
    c.kind = Rep::TCopy::kError;
    c.err = outcome.err;
    ++unwritten;
    return;
  }
  if (outcome.cnt == 0) {
    c.kind = Rep::TCopy::kNothing;
    return;
  }
  c.kind = Rep::TCopy::kDry;
  c.cnt = outcome.cnt;
  c.skipped = outcome.size - outcome.kept;
  c.ranges = &outcome.skipped;
  c.each = Config::data.sal;
  c.compressedCut = in.cut;
}

void Make(const Rep::TFileResult& r, Rep::TCopy& c) {
  c = Rep::TCopy{};
  outcome = Salv::TOutcome{};
  const bool accepted = Skim::Known(r.fmt);
  const bool firstTelegram = r.badPos.h == 0 && r.badPos.l == 1;
  // Nothing to read for: no telegram stands before the fault, and -c keeps
  // nothing past it.
  if (!accepted || (firstTelegram && Config::data.cut)) {
    c.kind = Rep::TCopy::kNothing;
    return;
  }
  auto fail = [&c](Rep::TCopy::TKind k, std::uint32_t e) {
    c.kind = k;
    c.err = e;
    ++unwritten;
  };
  std::uint32_t e = 0;
  TInput in;
  const bool opened = in.Open(e);
  std::size_t from = 0;
  path = Target(from, in.codec);
  c.path = path.c_str();
  c.cap = static_cast<std::uint32_t>(path.size() + 1);
  const Salv::TLevel level = Config::data.cut ? Salv::TLevel::kCut : Salv::TLevel::kRule;
  if (FIO2::Exists(c.path, c.cap)) {
    // Never replaced; no failure when it is this very copy.
    const bool same = opened && Same(path, level, in);
    in.Close();
    if (same) {
      c.kind = Rep::TCopy::kSame;
      return;
    }
    return fail(Rep::TCopy::kExists, 0);
  }
  if (!opened) return fail(Rep::TCopy::kError, e);
  if (Config::data.dry) return Dry(in, level, c);
  if (from != std::string::npos && !MakeDirs(path, from, e)) {
    in.Close();
    return fail(Rep::TCopy::kError, e);
  }
  // A compressed input's copy is compressed the same way.
  TTempSink sink(path, in.f->h);
  Src::TEncoder* enc = in.codec != nullptr ? &in.codec->Encoder(sink) : nullptr;
  Salv::Walk(in, enc != nullptr ? static_cast<Salv::TSink&>(*enc) : sink, level, outcome);
  in.Close();
  if (!outcome.readFailed && !outcome.writeFailed && outcome.cnt != 0 && enc != nullptr &&
      !enc->Finish()) {
    outcome.writeFailed = true;
  }
  if (outcome.readFailed || outcome.writeFailed) {
    DropTemp(sink, true);
    return fail(Rep::TCopy::kError, outcome.readFailed ? outcome.err : sink.err);
  }
  if (outcome.cnt == 0) {
    DropTemp(sink, true);
    c.kind = Rep::TCopy::kNothing;
    return;
  }
  if (!Plat::sys->Flush(sink.h)) {
    e = Plat::sys->LastError();
    DropTemp(sink, true);
    return fail(Rep::TCopy::kError, e);
  }
  Plat::sys->CloseFile(sink.h);
  sink.h = Plat::kInvalidHandle;
  bool named;
  {
    std::lock_guard<std::mutex> g(tmpLock);
    named = Plat::sys->RenameNew(sink.name.c_str(), c.path);
    e = Plat::sys->LastError();
    if (named) {
      renamed = c.path;
      told = false;
    }
  }
  DropTemp(sink, !named);
  if (!named && Plat::IsExists(e)) {
    // Another run made it in the meantime: no failure when it is this copy.
    std::uint32_t e2 = 0;
    const bool same = in.Open(e2) && Same(path, level, in);
    in.Close();
    if (same) {
      c.kind = Rep::TCopy::kSame;
      return;
    }
    return fail(Rep::TCopy::kExists, e);
  }
  if (!named) return fail(Rep::TCopy::kError, e);
  std::pair<std::uint64_t, std::uint64_t> id;
  if (Id(c.path, id)) made.insert(id);
  c.kind = Rep::TCopy::kWritten;
  c.told = &told;
  c.cnt = outcome.cnt;
  c.skipped = outcome.size - outcome.kept;
  c.ranges = &outcome.skipped;
  c.each = Config::data.sal;
  c.compressedCut = in.cut;
}

bool IsCopy(const char* p, std::uint32_t cap) {
  if (made.empty() || !FIO2::Fits(p, cap)) return false;
  std::pair<std::uint64_t, std::uint64_t> id;
  return Id(p, id) && made.count(id) != 0;
}

void InitModule() {
  if (done) return;
  done = true;
  Config::InitModule();
  FNames::InitModule();
  FIO2::InitModule();
  Lib3::InitModule();
  Salv::InitModule();
  Skim::InitModule();
  Types::InitModule();
  unwritten = 0;
  made.clear();
  Lib3::Terminate(&DoneModule, oldDoneModule);
}

}  // namespace Fix
