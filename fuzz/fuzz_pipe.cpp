// libFuzzer target: the pipeline against one reader.  The input becomes a
// small directory of files (cut at the places it names, some of them
// compressed); one reader checks them in turn, and the pipeline checks
// them with a worker and tells them in order.  What each tells (every
// line a reader reports, every result) must be the same.  Anything else
// aborts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Packed.h"
#include "Pipe.h"
#include "RefReader.h"
#include "TextSink.h"

namespace {

std::string dir;  // the files of the input, removed at the end

void RemoveDir() {
  for (int k = 0; k < 6; ++k)
    unlink((dir + "/f" + std::to_string(k) + ".ztm").c_str());
  rmdir(dir.c_str());
}

std::string Dir() {
  if (dir.empty()) {
    char t[] = "/tmp/ztmfuzzpipeXXXXXX";
    if (mkdtemp(t) == nullptr) std::abort();
    dir = t;
    std::atexit(&RemoveDir);
    Rdr::InitModule();
  }
  return dir;
}

void Write(const std::string& path, const std::string& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string dir = Dir();
  // Files: the input cut where a byte 0xF5 stands (at most 6); the flags
  // byte packs some with a codec and chooses the run's options.
  const std::uint8_t flags = data[0];
  std::vector<std::string> parts(1);
  for (std::size_t k = 1; k < size; ++k) {
    if (data[k] == 0xF5 && parts.size() < 6) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[k]);
    }
  }
  std::vector<std::string> paths;
  RemoveDir();  // the last input's
  mkdir(dir.c_str(), 0700);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string b = parts[k];
    if (flags >> (k % 4) & 1) b = Packed::Pack(Packed::kCodecs[k % 3], b);
    paths.push_back(dir + "/f" + std::to_string(k) + ".ztm");
    Write(paths.back(), b);
  }
  Rdr::TOptions o;
  o.stats = flags & 0x10;
  o.raws = flags & 0x20;
  o.codecs = true;
  Rdr::TSelection sel;
  sel.telLo = 2;
  const Rdr::TSelection* s = flags & 0x40 ? &sel : nullptr;
  const auto cap = [](const std::string& p) { return static_cast<std::uint32_t>(p.size() + 1); };

  TRecorder one;
  std::string a;
  {
    const Rdr::TMemoryPtr mem = Rdr::NewMemory();
    for (const std::string& p : paths) {
      Rdr::TReader r(one, *mem, o);
      a += ResultText(r.Check(p.c_str(), p.c_str(), cap(p), FIO2::TPolicy::kPerFile, s));
    }
  }
  TRecorder told;
  Rep::TReporter* const old = Rep::rep;
  Rep::rep = &told;
  Pipe::workersOnly = flags & 0x80;
  std::string b;
  {
    Pipe::TPipe pipe(1, o, FIO2::TPolicy::kPerFile, s);
    // Sizes as a listing may have them: small files are the driver's in
    // their turn; sizes that say large (a file that shrank) go to the worker.
    for (std::size_t k = 1; k < paths.size(); ++k)
      pipe.Ask(paths[k].c_str(), flags >> 3 & 1 ? std::uint64_t{1} << 20 : parts[k].size());
    const std::string& p0 = paths[0];
    b += ResultText(pipe.Check(p0.c_str(), p0.c_str(), cap(p0)));
    for (std::size_t k = 1; k < paths.size(); ++k)
      b += ResultText(pipe.Tell(paths[k].c_str(), cap(paths[k])));
  }
  Rep::rep = old;
  Pipe::workersOnly = false;
  if (one.s + a != told.s + b || a != b) {
    std::fprintf(stderr, "pipe: one reader told\n%s%s\nthe pipeline\n%s%s\n", one.s.c_str(),
                 a.c_str(), told.s.c_str(), b.c_str());
    std::abort();
  }
  return 0;
}
