// The reader run in this process over the memory backend's data file, as a
// trace in the form of RefReader.h.  No GoogleTest here: the fuzz target
// uses it too.
#ifndef ZTMSCN_TESTS_READERTRACE_H
#define ZTMSCN_TESTS_READERTRACE_H

#include <string>

#include "Config.h"
#include "FNames.h"
#include "MemSys.h"
#include "Rdr.h"
#include "RefReader.h"
#include "Types.h"

// Sets the modules up once, quietly, for in-process reading.
inline void StartReader(MemSys& m) {
  m.args = {"ZtmScn"};
  Plat::sys = &m;
  Config::InitModule();
  Rdr::InitModule();
}

// What the readers of the traces are asked to do: as the run's configuration
// says (-t, -p).
inline Rdr::TOptions TraceOptions() {
  Rdr::TOptions o;
  o.stats = Config::data.stt;
  o.raws = Config::data.dmp;
  o.codecs = Config::Extended();
  return o;
}

// The memory the traces' readers read through, one for the process.
inline Rdr::TMemory& TraceMemory() {
  static const Rdr::TMemoryPtr m = Rdr::NewMemory();
  return *m;
}

// The result of the file a trace closed last (-t's figures).
inline Rdr::TResult& LastResult() {
  static Rdr::TResult r;
  return r;
}

// The reader over m's file: the trace of RefReader.h.  Checks the reader's
// invariants on every step; a broken one is written into the trace.  With
// `lines` false the telegram lines are left out (for huge files).  With a
// selection (-p, --tel, --pos) the file is walked up to the first telegram
// numbered first or more that begins at from or later (Rdr::SkimTo), then
// read telegram by telegram.
inline std::string ReaderTrace(MemSys& m, std::uint64_t size, bool lines = true,
                               std::uint64_t first = 1, std::uint64_t from = 0) {
  m.out.clear();
  Types::Copy(FNames::in, Types::kPthLen, m.name.c_str(),
              static_cast<std::uint32_t>(m.name.size()));
  Rdr::TReader r(*Rep::rep, TraceMemory(), TraceOptions());
  r.Open(FNames::in, FNames::ShownIn(), FNames::ShownCap());
  m.out += "O " + std::to_string(r.Fmt()) + "\n";
  std::string tels;
  auto whole = [](const Types::TLrgCard& p) { return p.l | static_cast<std::uint64_t>(p.h) << 32; };
  r.Read();
  for (r.SkimTo(first, from); r.Ok(); r.Read()) {
    const std::uint64_t pos = whole(r.Pos()), top = whole(r.Top());
    if (r.Len() < 1 || r.Len() > 2048 || pos > top || top > size) {
      tels += "BROKEN invariant at pos " + Ref::Hx(pos) + "\n";
    }
    if (lines) {
      tels += Ref::TelLine(r.Len(), r.Ref(), Ref::Fnv(r.Tel(), r.Len()), pos, top, r.Cnt());
    }
  }
  if (whole(r.Pos()) > whole(r.Top()) || whole(r.Top()) > size) tels += "BROKEN end\n";
  const std::string end =
      tels + "C " + std::to_string(r.Cnt()) + " " + Ref::Hx(whole(r.Top())) + "\n";
  LastResult() = r.Close();
  return m.out + end + (m.OpenHandles() != 0 ? "BROKEN handle left open\n" : "");
}

// The reader over m's file as the scan takes it (Rdr::Skim after the first
// Read): the trace of RefReader.h without its telegram lines.
inline std::string SkimTrace(MemSys& m) {
  m.out.clear();
  Types::Copy(FNames::in, Types::kPthLen, m.name.c_str(),
              static_cast<std::uint32_t>(m.name.size()));
  Rdr::TReader r(*Rep::rep, TraceMemory(), TraceOptions());
  r.Open(FNames::in, FNames::ShownIn(), FNames::ShownCap());
  m.out += "O " + std::to_string(r.Fmt()) + "\n";
  r.Read();
  r.Skim();
  const std::uint64_t top = r.Top().l | static_cast<std::uint64_t>(r.Top().h) << 32;
  const std::string end = "C " + std::to_string(r.Cnt()) + " " + Ref::Hx(top) + "\n";
  const bool still = r.Ok();
  LastResult() = r.Close();
  return m.out + end + (still ? "BROKEN ok after Skim\n" : "") +
         (m.OpenHandles() != 0 ? "BROKEN handle left open\n" : "");
}

// A trace of RefReader.h with only the telegram lines of a selection:
// numbered first or more, beginning at from or later.
inline std::string Selected(const std::string& trace, std::uint64_t first, std::uint64_t from) {
  std::string s;
  for (std::size_t k = 0; k < trace.size();) {
    const std::size_t e = trace.find('\n', k);
    const std::size_t end = e == std::string::npos ? trace.size() : e + 1;
    const std::string line = trace.substr(k, end - k);
    bool keep = true;
    if (line.compare(0, 2, "T ") == 0) {
      // "T len ref hash pos top cnt"
      std::size_t at = 2;
      std::string f[6];
      for (std::string& w : f) {
        const std::size_t sp = line.find_first_of(" \n", at);
        w = line.substr(at, sp - at);
        at = sp + 1;
      }
      keep = std::stoull(f[5]) >= first && std::stoull(f[3], nullptr, 16) >= from;
    }
    if (keep) s += line;
    k = end;
  }
  return s;
}

// The figures of the file closed last (-t), as RefReader.h's FigLine.
inline std::string FiguresOfLast() {
  const Rdr::TResult& r = LastResult();
  Ref::TFigures f;
  const Stat::TAgg& a = r.stats;
  f.cnt = a.cnt;
  f.pay = a.pay;
  f.lmin = a.lmin;
  f.lmax = a.lmax;
  f.first = a.rfirst;
  f.last = a.rlast;
  f.min = a.rmin;
  f.max = a.rmax;
  f.down = a.down;
  f.same = a.same;
  f.step = a.step;
  return Ref::FigLine(r.size, f, r.fmt == 7);
}

// A trace of RefReader.h without its telegram lines.
inline std::string WithoutTelegrams(const std::string& trace) {
  std::string s;
  for (std::size_t k = 0; k < trace.size();) {
    const std::size_t e = trace.find('\n', k);
    const std::size_t end = e == std::string::npos ? trace.size() : e + 1;
    if (trace.compare(k, 2, "T ") != 0) s.append(trace, k, end - k);
    k = end;
  }
  return s;
}

#endif
