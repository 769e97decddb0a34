// The reader: one file's state and its walk, as the members of one object.
#include "Rdr.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "FIO2.h"
#include "Lib2.h"
#include "Lib3.h"
#include "Plat.h"
#include "Refs.h"
#include "Skim.h"
#include "Src.h"

namespace Rdr {

std::atomic<std::uint32_t> opn{0};
std::atomic<std::uint64_t> doneBytes{0};
std::atomic<std::uint64_t> openAt{0};
std::atomic<std::uint64_t> openSize{0};
std::uint32_t viewBytes = Plat::kViewBytes;
std::uint64_t splitBytes = 64ull << 20;

namespace {

constexpr std::uint32_t kBlock = ZTMSCN_RDR_BLOCK;

bool done = false;
Lib3::TProc oldDoneModule = nullptr;

void DoneModule() {
  Rep::rep->Opened(opn);
  oldDoneModule();
}

// A walk over one view, run by the system's guard.  Its count and figures
// are the view's own until it went through whole.
struct TViewWalk {
  const std::uint8_t* d;
  std::uint32_t from, n, lo, hi;
  std::uint64_t cnt;
  std::uint32_t stop;
  Stat::TAgg agg;
  bool stats, seven;
  Refs::TSampler* samp;  // --report, format 7: references taken (null: none)
};

// The walk over what stands whole in d[i, n), figures kept with stats, and
// references offered to s (format 7, --report).
inline std::uint32_t Walk(const std::uint8_t* d, std::uint32_t i, std::uint32_t n,
                          std::uint32_t lo, std::uint32_t hi, std::uint64_t& c, Stat::TAgg& a,
                          bool stats, bool seven, Refs::TSampler* s = nullptr) {
  if (s != nullptr) return Skim::FastRefs(d, i, n, lo, hi, c, a, *s);
  return stats ? Skim::FastStats(d, i, n, lo, hi, c, seven, a) : Skim::Fast(d, i, n, lo, hi, c);
}

void WalkView(void* w) {
  TViewWalk& v = *static_cast<TViewWalk*>(w);
  v.stop = Walk(v.d, v.from, v.n, v.lo, v.hi, v.cnt, v.agg, v.stats, v.seven, v.samp);
}

// --state: the view's bytes into the digest, then its walk, both under the
// guard (a file that shrinks fails either).
struct TDigestWalk {
  TViewWalk* w;
  Src::TFileSource* raw;
  std::uint64_t base;
};

void DigestAndWalk(void* p) {
  TDigestWalk& x = *static_cast<TDigestWalk*>(p);
  x.raw->Digest(x.w->d, x.base, x.w->n);
  WalkView(x.w);
}

// The second half of a large plain file, walked on a thread of its own:
// from a guessed telegram near its middle, its first places recorded, on
// through views of its own to where it stops.  The walk from the start
// goes on past the middle telegram by telegram until it stands on one of
// those places, and only then takes over the count, the figures and the
// end; where it never does (the guess was no telegram of the file), it
// walks on itself.  So the result is the one-thread walk's, exactly.
struct THalf {
  Src::TSource* src = nullptr;
  bool stats = false, seven = false;
  std::uint64_t from = 0, size = 0;  // its views: from the middle to the size
  std::uint32_t lo = 0, hi = 0;
  Skim::TPlaces<std::uint64_t> rec;  // its first places, in the file
  Stat::TAgg recAgg[Skim::kPlaces];   // -t: the telegram at each of them
  std::uint64_t c = 0;  // telegrams from its last first place on
  std::uint64_t end = 0;  // where it stopped
  Stat::TAgg agg;         // -t: figures from its last first place on
  // --report: references taken from there on, numbered from 1 there.
  std::unique_ptr<Refs::TSampler> samp;
  bool ok = false;        // walked whole (a view that failed: no)
  std::atomic<bool> cancel{false};
};

// One view of the half, run by the system's guard: at the first, the guess
// and the records.
struct THalfView {
  THalf* h;
  const std::uint8_t* d;
  std::uint64_t base;
  std::uint32_t from, n;
  bool first;
  std::uint32_t stop;
};

void WalkHalfView(void* w) {
  THalfView& v = *static_cast<THalfView*>(w);
  THalf& h = *v.h;
  std::uint32_t p = v.from;
  if (v.first) {
    p = Skim::Guess(v.d, p, v.n, h.lo, h.hi);
    h.rec.at[0] = v.base + p;
    h.rec.n = 1;
    while (!h.rec.Full()) {
      const std::uint32_t at0 = p;
      if (!Skim::Step(v.d, p, v.n, h.lo, h.hi)) break;
      if (h.stats) {
        // The one telegram's figures, as the walks take them.
        std::uint64_t one = 0;
        Skim::SerialStats(v.d, at0, p, h.lo, h.hi, one, h.seven, h.recAgg[h.rec.n - 1]);
      }
      h.rec.at[h.rec.n++] = v.base + p;
    }
  }
  v.stop = Walk(v.d, p, v.n, h.lo, h.hi, h.c, h.agg, h.stats, h.seven, h.samp.get());
  v.from = p;
}

// The half's thread: view after view while its telegrams chain, as Views
// walks them.
void RunHalf(THalf* hp) {
  THalf& h = *hp;
  std::uint64_t p = h.from;
  bool first = true;
  while (p < h.size && !h.cancel.load(std::memory_order_relaxed)) {
    const std::uint64_t base = p - p % Plat::kViewAlign;
    const auto n = static_cast<std::uint32_t>(h.size - base < viewBytes ? h.size - base : viewBytes);
    const std::uint8_t* d = h.src->Map(base, n);
    if (d == nullptr) return;
    THalfView v = {&h, d, base, static_cast<std::uint32_t>(p - base), n, first, 0};
    const bool whole = Src::InView(&WalkHalfView, &v);
    h.src->Unmap(d, n);
    if (!whole) return;
    first = false;
    p = base + v.stop;
    if (v.stop == v.from || n - v.stop >= Skim::kTelSpan || base + n >= h.size) break;
  }
  h.end = p;
  h.ok = !h.cancel.load(std::memory_order_relaxed);
}

struct TBufDesc {
  std::uint32_t n;  // valid bytes in d
  std::uint32_t i;  // bytes of d handed out
  std::uint8_t d[kBlock];
};

// --state, a large plain file: each view's bytes go into the digest on a
// thread of its own while the walk goes on through the same view and the
// next, so that the file is mapped, faulted in and fetched from memory once
// for both.  The reader hands views over in file order and unmaps each once
// it went in; before it reads again it waits for all of them: the digest
// is only ever fed by one thread at a time.
class THasher {
 public:
  explicit THasher(Src::TFileSource& r) : raw(r), t(&THasher::Run, this) {}
  ~THasher() {
    {
      std::lock_guard<std::mutex> g(mx);
      quit = true;
    }
    cv.notify_all();
    t.join();
  }
  // Hands the view over; it may go once Done(seq) is true.
  std::uint64_t Post(const std::uint8_t* d, std::uint64_t b, std::uint32_t len) {
    std::lock_guard<std::mutex> g(mx);
    queue.push_back({d, b, len});
    cv.notify_all();
    return posted++;
  }
  // Waits until the view numbered seq went in.
  void Wait(std::uint64_t seq) {
    std::unique_lock<std::mutex> g(mx);
    cv.wait(g, [this, seq] { return finished > seq; });
  }
  // Whether every view went in whole (none failed under the digest).
  bool Whole() {
    std::lock_guard<std::mutex> g(mx);
    return whole;
  }

 private:
  struct TView {
    const std::uint8_t* p;
    std::uint64_t base;
    std::uint32_t n;
  };
  Src::TFileSource& raw;
  std::mutex mx;
  std::condition_variable cv;
  std::deque<TView> queue;
  std::uint64_t posted = 0;
  std::uint64_t finished = 0;
  bool whole = true;
  bool quit = false;
  TView now = {};
  std::thread t;

  static void Digest(void* h) {
    THasher& x = *static_cast<THasher*>(h);
    x.raw.Digest(x.now.p, x.now.base, x.now.n);
  }
  void Run() {
    std::unique_lock<std::mutex> g(mx);
    for (;;) {
      cv.wait(g, [this] { return !queue.empty() || quit; });
      if (queue.empty()) return;
      now = queue.front();
      queue.pop_front();
      g.unlock();
      const bool ok = Src::InView(&Digest, this);
      g.lock();
      whole = whole && ok;
      ++finished;
      cv.notify_all();
    }
  }
};

}  // namespace

struct TMemory {
  TBufDesc buf;
  Dig::TDigest dig;
  std::uint8_t area[kTelMax];  // the payload of a telegram split across blocks
};

void TMemoryFree::operator()(TMemory* m) const {
  delete m;
}

TMemoryPtr NewMemory() {
  return TMemoryPtr(new TMemory);
}

struct TReader::TState {
  TState(Rep::TReporter& r, TMemory& m, const TOptions& o)
      : rep(r), buf(m.buf), area(m.area), stats(o.stats), raws(o.raws), stdIn(o.stdIn),
        codecs(o.codecs), deferStops(o.deferStops), refs(o.refs), opened(o.opened != nullptr ? *o.opened : opn) {
    raw.dig = o.digest ? &m.dig : nullptr;
    // What the file needs, and nothing more: no byte of the block or of
    // the area is read before it is written, so clearing them (256 KiB a
    // file) would only cost a tree of small files its time.
    buf.n = 0;
    buf.i = 0;
    tel = area;
  }
  ~TState() { DropHalf(); }

  Rep::TReporter& rep;
  TBufDesc& buf;
  std::uint8_t* area;
  const bool stats;  // -t: the figures of the telegrams counted
  const bool raws;   // -p: the raw bytes at a fault
  const bool stdIn;
  const bool codecs;
  const bool deferStops;
  const bool refs;  // --report: a format-7 file's references taken
  std::atomic<std::uint32_t>& opened;  // files opened with an accepted code
  bool deferred = false;  // this file's stops are deferred
  bool redo = false;      // one was: the file is to be read again, stops and all

  // The name the lines show.
  const char* shown = "";
  std::uint32_t shownCap = 1;

  // The current telegram.
  std::uint32_t fdt = 0;
  std::uint8_t fmt = 0;
  bool ok = false;
  const std::uint8_t* tel = nullptr;
  std::uint16_t len = 0;
  std::uint32_t ref = 0;
  Types::TLrgCard pos = {0, 0};
  Types::TLrgCard top = {0, 0};
  std::uint64_t cnt = 0;

  FIO2::TFile f = nullptr;
  // What a failure of the system about the open file does (Open's policy).
  FIO2::TPolicy policy = FIO2::TPolicy::kStop;
  // Where the bytes come from: the file as it is, or (with an option of
  // ours) the decoder of the codec its first bytes name.
  Src::TFileSource raw;
  Src::TSource* src = &raw;
  const Src::TCodec* codec = nullptr;
  // A read that failed (the system's refusal with the policy kPerFile, or
  // the compressed layer): why, until the fault is reported, and from then
  // on the file reads as ended.
  Src::TFail fail = Src::TFail::kNone;
  std::uint32_t failErr = 0;
  bool failed = false;
  // A failure of the compressed layer told after a telegram fault (the
  // walk went on into what it decoded): the root cause, for the verdict.
  Src::TFail root = Src::TFail::kNone;

  // Whether the open file may be walked through views (a plain file, until
  // the system says it has none or one failed).
  bool views = false;

  // -p: the bytes from the telegram's length field on, as far as the
  // reading of the telegram got, for the raw bytes at its fault; told once.
  bool rawDone = false;
  std::uint8_t seen[kRawMax];
  std::uint32_t seenN = 0;

  // -t: the figures, and the bytes the reading got (a stream's size, once
  // it is read to its end).
  Stat::TAgg agg;
  std::uint64_t fed = 0;
  // --report, a format-7 file with -t: its references taken along the walk.
  std::unique_ptr<Refs::TSampler> samp;

  // Whether the open file's size was looked at for the status line.
  bool sized = false;

  // The bytes consumed are counted whole in `at`; top shows them as two
  // halves.  Reading top back by halves right after writing it would stall
  // the scan, so nothing reads it here.
  std::uint64_t at = 0;

  // The file's first fault, kept for its verdict; at the end, its result.
  TResult now = {};
  bool closed = false;

  std::unique_ptr<THasher> hasher;  // --state, a large file: made when it first pays

  std::unique_ptr<THalf> halfp;  // made when a file first pays for one
  std::thread halfThread;
  bool halfOn = false;  // a half is walked or waits to be met

  inline void See(const std::uint8_t* x, std::uint32_t k) {
    if (!raws) return;
    if (k > kRawMax - seenN) k = kRawMax - seenN;
    std::memcpy(seen + seenN, x, k);
    seenN += k;
  }

  // Counts the telegram just delivered in the figures.
  inline void Keep() {
    if (fmt == 7) {
      agg.Add(len, ref);
      if (samp && samp->Due(at)) samp->Take(at, cnt, ref);
    } else {
      agg.Add(len);
    }
  }

  // The source s failed: its failure is the file's, and the file reads as
  // ended from now on.
  void Lost(const Src::TSource& s) {
    fail = s.fail;
    failErr = s.err;
    failed = true;
  }

  // Tells the status line how far the walk got; past one block, once, the
  // size it is going to.
  void Tell() {
    openAt.store(at, std::memory_order_relaxed);
    if (sized) return;
    sized = true;
    std::uint64_t sz = 0;
    if (codec == nullptr && raw.Size(sz)) openSize.store(sz, std::memory_order_relaxed);
  }

  // A refill of the block: the bytes read, 0 at the end of the file or, with
  // `fail` set, after a read the system refused.
  std::uint32_t Refill() {
    if (failed) return 0;
    std::uint32_t got = 0;
    if (src->Read(buf.d, kBlock, got)) {
      fed += got;
      if (fed > kBlock) Tell();
      return got;
    }
    Lost(*src);
    return 0;
  }

  // Up to l bytes of the file into x, as many as it still holds.  Bytes come
  // out of the block in runs rather than one at a time; the block is refilled
  // when it is used up, and a refill that brings nothing is the end of file
  // (or, with `fail` set, a failed read).
  std::uint32_t FRead(std::uint8_t* x, std::uint32_t xlen, std::uint32_t l) {
    const std::uint32_t m = l < xlen ? l : xlen;
    std::uint32_t k = 0;
    while (k < m) {
      if (buf.i >= buf.n) {
        buf.n = Refill();
        buf.i = 0;
        if (buf.n == 0) {
          buf.i = 1;  // as after the end of file: nothing handed out, nothing held
          return k;
        }
      }
      std::uint32_t run = buf.n - buf.i;
      if (run > m - k) run = m - k;
      std::memcpy(x + k, buf.d + buf.i, run);
      buf.i += run;
      k += run;
    }
    return m;
  }

  // Advances top by d, the carry going into its high half.
  void IncPos(std::uint32_t d) {
    at += d;
    top = Types::Lrg(at);
  }

  // A fault: reported as it is found, and the first one kept for the
  // verdict.  `x` is a text of the program's own (it outlives the file); with
  // `sys` the system's error number goes with it.
  void Fault(const char* x, bool sys, std::uint32_t e) {
    if (!now.bad) {
      now.bad = true;
      now.badPos = pos;
      now.badTop = top;
      now.text = x;
      now.sys = sys;
      now.err = e;
    }
    rep.Fault(x, sys, e, pos, top);
  }

  void ShowOpen() { rep.Open(opened, shown, shownCap, fmt); }

  void ShowClose() { rep.Close(opened, cnt, top); }

  void Error(const char* x) { Fault(x, false, 0); }

  // A fault with the system's error number after its text: one that would
  // have stopped the program, when that stop is deferred.
  void ErrorNum(const char* x, std::uint32_t e) {
    if (deferred) redo = true;
    Fault(x, true, e);
  }

  // True when the last FRead failed; reports it, once.
  bool Failed() {
    if (fail == Src::TFail::kNone) return false;
    if (fail == Src::TFail::kSystem) {
      ErrorNum("Read: cannot read file", failErr);
    } else {
      if (now.bad && codec != nullptr) root = fail;  // told now; the verdict's at Close
      Error(Src::Text(fail));
    }
    fail = Src::TFail::kNone;
    return true;
  }

  // With an option of ours, an input whose first bytes name a codec is read
  // through its decoder, so that it is checked as the data it holds.  Its
  // first bytes (as many as the first reads bring, enough to tell) are the
  // decoder's first input, or the data's when nothing is compressed.
  void Detect() {
    if (!Src::Head(raw, buf.d, kBlock, buf.n)) Lost(raw);
    buf.i = 0;
    codec = buf.n > 0 ? Src::Detect(buf.d, buf.n) : nullptr;
    if (codec == nullptr) {
      fed = buf.n;
      return;
    }
    src = &codec->Decoder(raw, buf.d, buf.n, 0);
    buf.n = 0;
    views = false;
  }

  // Up to n of the bytes after those handed out, into x, without handing
  // them out: the block keeps them for the reading that goes on (the walk
  // after a code the reader does not know).
  std::uint32_t Peek(std::uint8_t* x, std::uint32_t n) {
    if (buf.i > buf.n) buf.i = buf.n;  // the mark of the end of the file
    if (buf.n - buf.i < n && !failed) {
      const std::uint32_t rest = buf.n - buf.i;
      std::memmove(buf.d, buf.d + buf.i, rest);
      buf.i = 0;
      buf.n = rest;
      while (buf.n < n) {
        std::uint32_t got = 0;
        if (!src->Read(buf.d + buf.n, kBlock - buf.n, got)) {
          Lost(*src);
          break;
        }
        if (got == 0) break;
        fed += got;
        buf.n += got;
      }
    }
    const std::uint32_t k = n < buf.n - buf.i ? n : buf.n - buf.i;
    std::memcpy(x, buf.d + buf.i, k);
    return k;
  }

  // -p: after a fault found in the data, the bytes from its position, at
  // most kRawMax: those the reading took, then those that follow.
  void ShowRaw() {
    if (!raws || rawDone) return;
    rawDone = true;
    seenN += Peek(seen + seenN, kRawMax - seenN);
    rep.Raw(pos, seen, seenN);
  }

  // The common case: the whole telegram stands in the block.  Reads it in
  // place, the payload left where it is, and answers true; false leaves
  // everything to ReadFields.
  inline bool ReadInBlock() {
    const std::uint32_t hdr = fmt == 7 ? 6 : 2;
    if (buf.i >= buf.n || buf.n - buf.i < hdr) return false;
    const std::uint32_t room = buf.n - buf.i - hdr;
    const std::uint8_t* p = buf.d + buf.i;
    std::uint32_t n = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
    if (fmt == 7) n -= 4;  // a field below 4 wraps and fails the range test
    if (n - 1 >= kTelMax || n > room) return false;
    if (fmt == 7) {
      ref = static_cast<std::uint32_t>(p[2]) | static_cast<std::uint32_t>(p[3]) << 8 |
            static_cast<std::uint32_t>(p[4]) << 16 | static_cast<std::uint32_t>(p[5]) << 24;
    }
    len = static_cast<std::uint16_t>(n);
    tel = p + hdr;  // in place: nothing reads it after the next Read
    buf.i += hdr + n;
    IncPos(hdr + n);
    ++cnt;
    if (stats) Keep();
    ok = true;
    return true;
  }

  void Open(const char* path, FIO2::TPolicy p) {
    // A stop deferred: the file is read as one that gets its verdict, and
    // whatever would have stopped the program asks for the file again.
    deferred = p == FIO2::TPolicy::kStop && deferStops;
    policy = deferred ? FIO2::TPolicy::kPerFile : p;
    const bool stop = policy == FIO2::TPolicy::kStop;
    std::uint32_t e = 0;
    if (stdIn) {
      // FNames.in only names it; its date is none.
      f = stop ? FIO2::OpenStdIn() : FIO2::TryOpenStdIn(e);
    } else {
      // A cut path is never handed to the system: it could name another file.
      if (!FIO2::Fits(path, Types::pthLen)) {
        // Beyond 128 characters in the plain run (the path was cut); beyond
        // the system's limit with long paths.
        ShowOpen();
        Error(Types::pthLen == Types::kPthLen ? "Open: files does not exist" : "Open: path too long");
        return;
      }
      // Opened at once, without asking first whether it is there (a tree of
      // small files pays for every call): only a name the system says is
      // not there is one that does not exist; any other refusal (a damaged
      // directory, a link whose target is refused) is told as such.
      f = stop ? FIO2::OpenReadThere(path, Types::pthLen)
               : FIO2::TryOpenRead(path, Types::pthLen, e);
      if (f == nullptr && (stop || Plat::IsMissing(e))) {
        ShowOpen();
        Error("Open: files does not exist");
        return;
      }
    }
    if (f == nullptr) {  // kPerFile only: otherwise the refusal stopped the program
      if (deferred) {
        redo = true;
        return;
      }
      ShowOpen();
      if (Plat::IsNotPlain(e)) {
        Error("Open: not a plain file");  // never read: a device could hold the run
      } else if (Plat::IsTooLong(e)) {
        Error("Open: path too long");
      } else {
        ErrorNum("Open: cannot open file", e);
      }
      return;
    }
    if (!stdIn && deferred && !FIO2::PackedDate(f->h, fdt)) {
      redo = true;
      FIO2::Close(f);  // nothing more of it: the file is read again
      f = nullptr;
      return;
    }
    if (!stdIn && !deferred) fdt = stop ? FIO2::GetFileDate(f) : FIO2::TryGetFileDate(f);
    // Before any byte is read: a write while it is read shows as a newer time.
    if (raw.dig != nullptr && !stdIn) {
      now.timed = Plat::sys->SizeAndTime(f->h, now.fileSize, now.mtimeNs);
    }
    views = !stdIn;
    raw.Attach(f, policy, views);
    if (codecs) Detect();
    if (FRead(&fmt, 1, 1) != 1) {
      ShowOpen();
      if (!Failed()) Error("Open: cannot read format");
      ShowRaw();
      return;
    }
    IncPos(1);
    if (Skim::Known(fmt)) {
      ok = true;
      ++opened;
      if (refs && stats && fmt == 7) {
        std::uint64_t size = 0;
        if (!src->Size(size)) size = 0;
        samp.reset(new Refs::TSampler(size));
      }
      ShowOpen();
      return;
    }
    ok = false;
    ShowOpen();
    Error("Open: unsupported file format");
    See(&fmt, 1);
    ShowRaw();
  }

  inline void Read() {
    // Without a file the block is empty, so only ReadFields needs to ask.
    pos = Types::Lrg(at);
    ok = false;
    if (!ReadInBlock()) ReadFields();
  }

  // The bytes from `at` whole telegrams may be walked in before one numbered
  // first or beginning at from: those before from, or as many as cannot hold
  // first - 1 - cnt telegrams of the shortest kind.
  inline std::uint64_t Room(std::uint64_t first, std::uint64_t from) {
    const std::uint64_t byPos = from > at ? from - at : 0;
    const std::uint64_t left = first - 1 > cnt ? first - 1 - cnt : 0;
    const std::uint64_t least = fmt == 7 ? 7 : 3;
    const std::uint64_t byCnt = left > UINT64_MAX / least ? UINT64_MAX : left * least;
    return byPos > byCnt ? byPos : byCnt;
  }

  // Starts the half of a file of `size` bytes when it pays: with two
  // processors, a plain file large enough, the walk from here on.
  void StartHalf(std::uint64_t size, std::uint32_t lo, std::uint32_t hi) {
    if (halfOn || splitBytes == 0 || size - at < splitBytes || Plat::sys->Cores() < 2) return;
    if (raw.dig != nullptr) {
      // The digest takes the bytes in order: no halves, a thread that
      // digests each view as it is walked.
      if (!hasher) {
        try {
          hasher.reset(new THasher(raw));
        } catch (const std::exception&) {
        }  // no thread to be had: the walk feeds the digest
      }
      return;
    }
    if (!halfp) halfp.reset(new THalf);
    THalf& half = *halfp;
    half.src = src;
    half.stats = stats;
    half.seven = fmt == 7;
    half.from = at + (size - at) / 2;
    half.size = size;
    half.lo = lo;
    half.hi = hi;
    half.rec.n = 0;
    half.c = 0;
    half.end = 0;
    half.agg = Stat::TAgg{};
    half.samp.reset(samp ? new Refs::TSampler(size) : nullptr);
    for (Stat::TAgg& a : half.recAgg)
      a = Stat::TAgg{};
    half.ok = false;
    half.cancel = false;
    try {
      halfThread = std::thread(&RunHalf, &half);
    } catch (const std::exception&) {
      return;  // no thread to be had: the walk goes on alone
    }
    halfOn = true;
  }

  // Calls the half off (the walk stopped before it, or the file is done).
  void DropHalf() {
    if (halfThread.joinable()) {
      halfp->cancel = true;
      halfThread.join();
    }
    halfOn = false;
  }

  // After a telegram that ends at or past the middle: once the half is
  // walked, takes it over when this walk stands on one of its places; drops
  // it when it is past them all.
  void Stitch() {
    if (halfThread.joinable()) halfThread.join();
    const Skim::TPlaces<std::uint64_t>& rec = halfp->rec;
    int j = 0;
    const int m = halfp->ok ? rec.Meet(at, j) : rec.n;
    if (m == rec.n) {  // past them all (or none): the walk goes on alone
      halfOn = false;
      return;
    }
    if (m < 0) return;  // not yet: the next telegram may land on one
    // The half's telegrams from place j to its last first place.
    const auto recorded = static_cast<std::uint64_t>(rec.n - 1 - j);
    if (samp && halfp->samp) samp->Append(*halfp->samp, cnt + recorded);
    cnt += recorded + halfp->c;
    if (stats) {
      for (int k = j; k + 1 < rec.n; ++k)
        agg.Append(halfp->recAgg[k]);
      agg.Append(halfp->agg);
    }
    at = halfp->end;
    top = Types::Lrg(at);
    Tell();
    halfOn = false;
    // The reading goes on where the half stopped.
    buf.n = 0;
    buf.i = 0;
    if (!src->SeekTo(at)) Lost(*src);
  }

  // Past a full block the file is walked through views while the telegrams
  // chain: its bytes are never copied.  Where the walk stops for good (a
  // field, the end of the file as it is now) or a view cannot be had or
  // failed (the file shrank), the file is read from there on, as before: so
  // whatever happens to it, every fault and count is the reading's.  No
  // telegram that ends past `end` is walked.
  void Views(std::uint32_t lo, std::uint32_t hi, std::uint64_t end) {
    std::uint64_t size = 0;
    if (!src->ViewSize(size)) {
      views = false;
      return;
    }
    if (end == UINT64_MAX) StartHalf(size, lo, hi);
    if (halfOn && end > halfp->from) end = halfp->from;
    if (size > end) size = end;
    bool moved = false;
    // Views handed to the hasher and not yet unmapped, oldest first.
    struct TOut {
      const std::uint8_t* d;
      std::uint32_t n;
      std::uint64_t seq;
    };
    std::deque<TOut> out;
    while (at < size) {
      const std::uint64_t base = at - at % Plat::kViewAlign;
      const auto n = static_cast<std::uint32_t>(size - base < viewBytes ? size - base : viewBytes);
      const std::uint8_t* d = src->Map(base, n);
      if (d == nullptr) {
        views = false;
        break;
      }
      TViewWalk w = {d,  static_cast<std::uint32_t>(at - base), n, lo, hi, cnt, 0, {}, stats, fmt == 7,
                     samp.get()};
      TDigestWalk dw = {&w, &raw, base};
      bool whole = false;
      if (hasher) {
        out.push_back({d, n, hasher->Post(d, base, n)});
        whole = Src::InView(&WalkView, &w);
        while (out.size() > 2) {  // the one before last went in: it goes
          hasher->Wait(out.front().seq);
          src->Unmap(out.front().d, out.front().n);
          out.pop_front();
        }
      } else {
        whole = raw.dig != nullptr ? Src::InView(&DigestAndWalk, &dw) : Src::InView(&WalkView, &w);
        src->Unmap(d, n);
      }
      if (!whole) {
        views = false;
        break;
      }
      if (w.stop == w.from) break;
      IncPos(w.stop - w.from);
      Tell();
      cnt = w.cnt;
      if (stats) agg.Append(w.agg);
      moved = true;
      if (n - w.stop >= Skim::kTelSpan || base + n >= size) break;  // a field, or the end
    }
    // Every view handed over went in before the reading goes on.
    for (const TOut& o : out) {
      hasher->Wait(o.seq);
      src->Unmap(o.d, o.n);
    }
    if (hasher && !hasher->Whole()) raw.dug = Src::TFileSource::kTorn;
    if (!moved) return;
    // The block is behind: the reading goes on where the views stopped.
    buf.n = 0;
    buf.i = 0;
    if (!src->SeekTo(at)) Lost(*src);
  }

  void SkimTo(std::uint64_t first, std::uint64_t from) {
    // The plain layout also walks a file of an unsupported code.
    const std::uint32_t lo = Skim::FieldLo(fmt);
    const std::uint32_t hi = Skim::FieldHi(fmt);
    while (ok && (cnt < first || Types::Big(pos) < from)) {
      std::uint64_t room = Room(first, from);
      if (halfOn) room = at < halfp->from ? (halfp->from - at < room ? halfp->from - at : room) : 0;
      const std::uint64_t end = room > UINT64_MAX - at ? UINT64_MAX : at + room;
      // What stands whole in the block goes by in one walk; the telegram
      // across its end, a fault and the end of the file are Read's.
      if (buf.i < buf.n) {
        const std::uint32_t n = buf.n - buf.i < room ? buf.n : buf.i + static_cast<std::uint32_t>(room);
        const std::uint32_t i = Walk(buf.d, buf.i, n, lo, hi, cnt, agg, stats, fmt == 7, samp.get());
        IncPos(i - buf.i);
        buf.i = i;
      }
      // A full block stopped at its end: there may be much more.
      if (views && buf.n == kBlock && buf.n - buf.i < Skim::kTelSpan) Views(lo, hi, end);
      Read();
      if (halfOn && at >= halfp->from) Stitch();
    }
    if (halfOn) DropHalf();
  }

  void ReadFields() {
    if (f == nullptr) return;
    seenN = 0;
    ReadTelegram();
    if (now.bad) ShowRaw();
  }

  void ReadTelegram() {
    // Fields land in their variables byte by byte, least significant first,
    // as a short read leaves them; decoded explicitly for any host order.
    std::uint8_t b[4] = {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8)};
    const std::uint32_t n = FRead(b, 2, 2);
    len = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    See(b, n);
    if (Failed()) return;
    if (n == 0) {
      // The normal end, at a telegram boundary; unless the file shrank
      // under the reading, which then met its end where none had been.
      if (codec == nullptr && raw.Shrank()) Error("Read: file changed while read");
      return;
    }
    if (n == 1) {
      Error("Read: cannot read tel len");
      return;
    }
    IncPos(2);
    if (fmt == 7) {
      if (len < 4) {
        Error("Read: tel len too small");
        return;
      }
      len = static_cast<std::uint16_t>(len - 4);
      for (int k = 0; k < 4; ++k)
        b[k] = static_cast<std::uint8_t>(ref >> (8 * k));
      const std::uint32_t r = FRead(b, 4, 4);
      ref = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
      See(b, r);
      if (Failed()) return;
      if (r < 4) {
        Error("Read: cannot read ref");
        return;
      }
      IncPos(4);
    }
    if (len == 0) {
      Error("Read: tel len is zero");
      return;
    }
    if (len > kTelMax) {
      Error("Read: tel len too large");
      return;
    }
    tel = area;
    const std::uint32_t got = FRead(area, kTelMax, len);
    See(area, got);
    if (Failed()) return;
    if (got != len) {
      Error("Read: cannot read tel");
      return;
    }
    IncPos(got);
    ++cnt;
    if (stats) Keep();
    ok = true;
  }

  // The rest of the data, read to its end unchecked.
  void Drain() {
    while (Refill() != 0) {
    }
  }

  // The data's size for the figures: a plain file's as the system has it
  // now, a stream's or a compressed file's all it holds.
  std::uint64_t Size() {
    std::uint64_t s = 0;
    if (codec == nullptr && raw.Size(s)) return s;
    Drain();
    return fed;
  }

  // A compressed file's own bytes.
  std::uint64_t Packed() {
    std::uint64_t s = 0;
    if (raw.Size(s)) return s;
    std::uint32_t got = 0;
    while (raw.Read(buf.d, kBlock, got) && got != 0) {
    }
    return raw.got;
  }

  // Damaged compressed data often decodes to garbage before the decompressor
  // notices: after a telegram fault the rest is decompressed unchecked, and
  // when the compressed layer then fails, that is the root cause, told where
  // the telegram broke.
  void RootCause() {
    if (!now.bad) return;
    if (!failed) {
      Drain();
      if (fail == Src::TFail::kNone || fail == Src::TFail::kSystem) return;
      root = fail;
      rep.Fault(Src::Text(root), false, 0, now.badPos, now.badTop);
      fail = Src::TFail::kNone;
    }
    if (root == Src::TFail::kNone || now.sys) return;
    now.text2 = now.text;
    now.text = Src::Text(root);
  }

  // The end of a file, after its closing line: what it came to.
  void Finish(std::uint64_t size, std::uint64_t packed) {
    DropHalf();
    doneBytes.fetch_add(at, std::memory_order_relaxed);
    openAt.store(0, std::memory_order_relaxed);
    openSize.store(0, std::memory_order_relaxed);
    now.fmt = fmt;
    now.cnt = cnt;
    now.top = top;
    now.size = size;
    now.packed = packed;
    now.codec = codec != nullptr ? codec->name : nullptr;
    now.stats = agg;
    if (samp) {
      now.refs = std::make_shared<const Rec::TRefPoints>(samp->Points(Rec::kRefPoints, cnt, agg.rlast));
    }
    ok = false;
    closed = true;
  }

  const TResult& Close() {
    if (closed) return now;
    std::uint64_t size = 0;
    std::uint64_t packed = 0;
    if (f != nullptr) {
      if (codec != nullptr) RootCause();
      if (stats) size = Size();
      if (stats && codec != nullptr) packed = Packed();
      // Every byte as stored: what the check did not read is read now.
      if (raw.dig != nullptr && !stdIn && raw.DigestRest(buf.d, kBlock)) raw.dig->Hex(now.digest);
      ShowClose();
      FIO2::Close(f);
      f = nullptr;
    }
    Finish(size, packed);
    return now;
  }
};

TReader::TReader(Rep::TReporter& rep, TMemory& mem, const TOptions& o)
    : s(new TState(rep, mem, o)) {}

TReader::~TReader() {
  s->Close();
}

const TResult& TReader::Check(const char* path, const char* shown, std::uint32_t cap,
                              FIO2::TPolicy policy, const TSelection* sel) {
  Open(path, shown, cap, policy);
  Read();
  if (sel == nullptr) {
    Skim();  // the scan proper: nothing but the telegrams
    return Close();
  }
  // The telegrams of the selection one by one, those before and after it
  // walked as the scan walks them.
  TState& t = *s;
  t.SkimTo(sel->telLo, sel->posLo);
  while (t.ok && t.cnt <= sel->telHi && Types::Big(t.pos) < sel->posHi) {
    t.rep.Telegram(t.cnt, t.pos, t.len, t.fmt, t.ref, t.tel);
    t.Read();
  }
  t.SkimTo(UINT64_MAX, UINT64_MAX);
  return Close();
}

void TReader::Open(const char* path, const char* shown, std::uint32_t cap, FIO2::TPolicy policy) {
  s->shown = shown;
  s->shownCap = cap;
  s->Open(path, policy);
}

void TReader::Read() {
  s->Read();
}

void TReader::Skim() {
  s->SkimTo(UINT64_MAX, UINT64_MAX);
}

void TReader::SkimTo(std::uint64_t first, std::uint64_t from) {
  s->SkimTo(first, from);
}

const TResult& TReader::Close() {
  return s->Close();
}

std::uint32_t TReader::Fdt() const {
  return s->fdt;
}
std::uint8_t TReader::Fmt() const {
  return s->fmt;
}
bool TReader::Ok() const {
  return s->ok;
}
const std::uint8_t* TReader::Tel() const {
  return s->tel;
}
std::uint16_t TReader::Len() const {
  return s->len;
}
std::uint32_t TReader::Ref() const {
  return s->ref;
}
Types::TLrgCard TReader::Pos() const {
  return s->pos;
}
Types::TLrgCard TReader::Top() const {
  return s->top;
}
std::uint64_t TReader::Cnt() const {
  return s->cnt;
}
bool TReader::Redo() const {
  return s->redo;
}

void InitModule() {
  if (done) return;
  done = true;
  Rep::InitModule();
  Lib3::InitModule();
  Lib2::InitModule();
  FIO2::InitModule();
  Types::InitModule();
  Skim::InitModule();
  Src::InitModule();
  opn = 0;
  Lib3::Terminate(&DoneModule, oldDoneModule);
}

}  // namespace Rdr
