// A reporter that writes down, as text, what a reader tells: for tests and
// fuzz targets that compare readers (no GoogleTest here).
#ifndef ZTMSCN_TESTS_TEXTSINK_H
#define ZTMSCN_TESTS_TEXTSINK_H

#include <cstdlib>
#include <string>

#include "Rdr.h"
#include "Rep.h"

class TRecorder final : public Rep::TReaderSink {
 public:
  std::string s;

  void Open(std::uint32_t, const char* path, std::uint32_t, std::uint8_t fmt) override {
    s += "open " + std::string(path) + " " + std::to_string(fmt) + "\n";
  }
  void Telegram(std::uint64_t n, const Types::TLrgCard& pos, std::uint16_t len, std::uint8_t,
                std::uint32_t ref, const std::uint8_t* tel) override {
    s += "tel " + std::to_string(n) + " " + std::to_string(Types::Big(pos)) + " " +
         std::to_string(len) + " " + std::to_string(ref) + " " +
         std::string(reinterpret_cast<const char*>(tel), len) + "\n";
  }
  void Fault(const char* text, bool sys, std::uint32_t err, const Types::TLrgCard& pos,
             const Types::TLrgCard& top) override {
    s += "fault " + std::string(text) + " " + std::to_string(sys) + " " + std::to_string(err) +
         " " + std::to_string(Types::Big(pos)) + " " + std::to_string(Types::Big(top)) + "\n";
  }
  void Raw(const Types::TLrgCard& pos, const std::uint8_t* d, std::uint32_t n) override {
    s += "raw " + std::to_string(Types::Big(pos)) + " " +
         std::string(reinterpret_cast<const char*>(d), n) + "\n";
  }
  void Close(std::uint32_t, std::uint64_t cnt, const Types::TLrgCard& top) override {
    s += "close " + std::to_string(cnt) + " " + std::to_string(Types::Big(top)) + "\n";
  }
};

// path checked whole by a fresh reader with o, over mem, as one file of a
// run with per-file faults (its lines to sink, the selection's telegram
// lines with sel): what it came to.
inline Rdr::TResult CheckFile(Rep::TReaderSink& sink, Rdr::TMemory& mem, const std::string& path,
                              const Rdr::TOptions& o, const Rdr::TSelection* sel = nullptr) {
  Rdr::TReader r(sink, mem, o);
  return r.Check(path.c_str(), path.c_str(), static_cast<std::uint32_t>(path.size() + 1),
                 FIO2::TPolicy::kPerFile, sel);
}

// A file's result, as text.
inline std::string ResultText(const Rdr::TResult& r) {
  return "bad " + std::to_string(r.bad) + " fmt " + std::to_string(r.fmt) + " cnt " +
         std::to_string(r.cnt) + " top " + std::to_string(Types::Big(r.top)) + " pos " +
         std::to_string(r.bad ? Types::Big(r.badPos) : 0) + " text " + (r.bad ? r.text : "") +
         " text2 " + (r.text2 != nullptr ? r.text2 : "") + " size " + std::to_string(r.size) +
         " packed " + std::to_string(r.packed) + " pay " + std::to_string(r.stats.pay) + " min " +
         std::to_string(r.stats.lmin) + " max " + std::to_string(r.stats.lmax) + " down " +
         std::to_string(r.stats.down) + "\n";
}

#endif
