// ztmbench [-k] ZTMSCN [WORKDIR] [RUNS]: measures the scan against the cost of
// reading the file at all (cat FILE > /dev/null), a tree of many small files
// against reading them all (find | xargs cat), debug mode against the cost
// of writing its lines at all, and prints one table.  Run as root, it also
// times a scan and cat on a file just dropped from the page cache.  Every figure is
// a ratio (or a difference) to a reference timed in the same run, so that
// it holds on another machine.  Figures only: nothing here passes or fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Gen.h"

namespace {

struct TTime {
  double sec;
  long rssKiB;
};

// Starts argv with its standard output on the file `out` (made anew).
pid_t Start(const std::vector<std::string>& argv, const char* out, const char* cwd = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (cwd != nullptr && chdir(cwd) != 0) _exit(127);
    dup2(open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    std::vector<char*> a;
    for (const auto& s : argv)
      a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  return pid;
}

// Runs argv with standard output to /dev/null; wall time and peak memory.
// With `cwd`, in that directory.  Exit 1 is a faulty file found (-x).
TTime Once(const std::vector<std::string>& argv, const char* cwd = nullptr) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = Start(argv, "/dev/null", cwd);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 255)) {
    std::fprintf(stderr, "ztmbench: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss};
}

// The lines of text, each with its line end, written one write a line to
// /dev/null by a child process: what debug mode cannot go below, since a
// line must be on the stream as soon as it ends.
TTime WriteLoop(const std::string& text) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const char* e = static_cast<const char*>(memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const std::size_t n = static_cast<std::size_t>((e == nullptr ? end : e + 1) - p);
      if (write(1, p, n) != static_cast<ssize_t>(n)) _exit(1);
      p += n;
    }
    _exit(0);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "ztmbench: the write loop failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss};
}

// What argv writes to standard output.
std::string Output(const std::vector<std::string>& argv, const std::string& tmp) {
  const pid_t pid = Start(argv, tmp.c_str());
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(tmp, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(tmp.c_str());
  return text;
}

// Median wall time and the largest peak memory over n runs.
TTime Median(const std::vector<std::string>& argv, int n) {
  std::vector<double> t;
  long rss = 0;
  for (int k = 0; k < n; ++k) {
    const TTime r = Once(argv);
    t.push_back(r.sec);
    rss = std::max(rss, r.rssKiB);
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], rss};
}

std::string Find(const char* name) {
  for (const char* dir : {"/usr/bin/", "/bin/"}) {
    const std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return name;
}

std::string Cpu() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown processor";
}

// Drops the page cache (root only); false when it cannot.
bool DropCaches() {
  sync();
  const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, "3", 1) == 1;
  close(fd);
  return ok;
}

std::uint64_t Make(const std::string& path, const Gen::TSpec& s) {
  const std::int64_t n = Gen::Write(path, s);
  if (n < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return static_cast<std::uint64_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
  // -k keeps the test files (about 2.2 GiB) for the next run; by default
  // they are removed when the table is out.
  const bool keep = argc > 1 && std::strcmp(argv[1], "-k") == 0;
  if (keep) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: ztmbench [-k] ZTMSCN [WORKDIR] [RUNS]\n");
    return 2;
  }
  char real[4096];
  const std::string exe = realpath(argv[1], real) != nullptr ? real : argv[1];
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir =
      argc > 2 ? argv[2] : std::string(tmp != nullptr ? tmp : "/tmp") + "/ztmbench";
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  if (runs < 1) {
    std::fprintf(stderr, "ztmbench: RUNS must be 1 or more\n");
    return 2;
  }
  mkdir(dir.c_str(), 0755);
  const std::string cat = Find("cat");
  const std::string truePath = Find("true");

  std::fprintf(stderr, "ztmbench: writing test files to %s ...\n", dir.c_str());
  const std::uint64_t GiB = 1ull << 30;
  const std::string small = dir + "/small-1g.ztm";
  const std::string large = dir + "/large-1g.ztm";
  const std::string debug = dir + "/debug-64m.ztm";
  const std::string mib = dir + "/large-1m.ztm";
  const std::string one = dir + "/one.ztm";
  Make(small, {GiB, 3, 1, 64, 1});
  Make(large, {GiB, 7, 1, 2048, 2});
  const std::uint64_t dbgTels = Make(debug, {64ull << 20, 3, 1, 64, 3});
  Make(mib, {1ull << 20, 7, 1, 2048, 4});
  Make(one, {4, 3, 1, 1, 5});
  // A tree of recordings: 20,000 intact files of at most 4 KiB.
  const std::string many = dir + "/many";
  const int kMany = 20000;
  mkdir(many.c_str(), 0755);
  for (int k = 0; k < kMany; ++k) {
    const std::string f = many + "/f" + std::to_string(k) + ".ztm";
    if (access(f.c_str(), F_OK) != 0) Make(f, {4096, 3, 1, 64, 100u + k, true});
  }

  // Page-cache every file before timing.
  for (const auto& f : {small, large, debug, mib, one})
    Once({cat, f});
  const std::vector<std::string> manyCat = {Find("sh"), "-c",
                                            "find . -name '*.ztm' | xargs cat > /dev/null"};
  Once(manyCat, many.c_str());

  std::fprintf(stderr, "ztmbench: timing, %d runs each ...\n", runs);
  const TTime catSmall = Median({cat, small}, runs);
  const TTime zSmall = Median({exe, small}, runs);
  const TTime catLarge = Median({cat, large}, runs);
  const TTime zLarge = Median({exe, large}, runs);
  // JSON records against text lines, alternating: a scan, and debug mode.
  // Statistics (-t -s) against the verdicts alone (-s), alternating, on
  // small and large payloads.
  std::vector<double> jScan, tScan, jDbg, tDbg, sSmall, sLarge, stSmall, stLarge;
  for (int k = 0; k < runs; ++k) {
    tScan.push_back(Once({exe, "-s", small}).sec);
    jScan.push_back(Once({exe, "-j", small}).sec);
    tDbg.push_back(Once({exe, "-d", debug}).sec);
    jDbg.push_back(Once({exe, "-j", "-d", debug}).sec);
    stSmall.push_back(Once({exe, "-t", "-s", small}).sec);
    sSmall.push_back(Once({exe, "-s", small}).sec);
    stLarge.push_back(Once({exe, "-t", "-s", large}).sec);
    sLarge.push_back(Once({exe, "-s", large}).sec);
  }
  for (auto* v : {&jScan, &tScan, &jDbg, &tDbg, &sSmall, &sLarge, &stSmall, &stLarge})
    std::sort(v->begin(), v->end());
  auto med = [](const std::vector<double>& v) { return v[v.size() / 2]; };
  // Many files: the two commands alternate, so that both see the same machine.
  std::vector<double> manyZ, manyC;
  for (int k = 0; k < runs; ++k) {
    manyC.push_back(Once(manyCat, many.c_str()).sec);
    manyZ.push_back(Once({exe, "*.ztm"}, many.c_str()).sec);
  }
  std::sort(manyZ.begin(), manyZ.end());
  std::sort(manyC.begin(), manyC.end());
  // A table of the same files against the -t lines of the same run,
  // alternating.
  std::vector<double> tableZ, tableT;
  for (int k = 0; k < runs; ++k) {
    tableT.push_back(Once({exe, "-t", "-s", "*.ztm"}, many.c_str()).sec);
    tableZ.push_back(Once({exe, "--table=tsv", "*.ztm"}, many.c_str()).sec);
  }
  std::sort(tableZ.begin(), tableZ.end());
  std::sort(tableT.begin(), tableT.end());
  // The same files named one by one in a list (find ... | ZtmScn -l -)
  // against the pattern, alternating: each name is looked up by itself.
  const std::string names = dir + "/many.lst";
  {
    std::FILE* l = std::fopen(names.c_str(), "w");
    for (int k = 0; k < kMany && l != nullptr; ++k)
      std::fprintf(l, "f%d.ztm\n", k);
    if (l != nullptr) std::fclose(l);
  }
  std::vector<double> listZ, listP;
  for (int k = 0; k < runs; ++k) {
    listP.push_back(Once({exe, "-s", "*.ztm"}, many.c_str()).sec);
    listZ.push_back(Once({exe, "-s", "-l", names}, many.c_str()).sec);
  }
  std::sort(listZ.begin(), listZ.end());
  std::sort(listP.begin(), listP.end());
  // A busy machine: the same files with two other busy processes beside
  // the program (yes > /dev/null), both cores against pinned to one
  // (taskset -c 0), alternating.
  std::vector<double> busyFree, busyPinned;
  const std::string taskset = Find("taskset");
  if (access(taskset.c_str(), X_OK) == 0) {
    const std::string yes = Find("yes");
    const pid_t y1 = Start({yes}, "/dev/null"), y2 = Start({yes}, "/dev/null");
    for (int k = 0; k < runs; ++k) {
      busyFree.push_back(Once({exe, "-s", "*.ztm"}, many.c_str()).sec);
      busyPinned.push_back(Once({taskset, "-c", "0", exe, "-s", "*.ztm"}, many.c_str()).sec);
    }
    kill(y1, SIGTERM);
    kill(y2, SIGTERM);
    waitpid(y1, nullptr, 0);
    waitpid(y2, nullptr, 0);
    std::sort(busyFree.begin(), busyFree.end());
    std::sort(busyPinned.begin(), busyPinned.end());
  }
  // Salvage: the large file with ten damaged places, -x against cp of it,
  // alternating; each copy is removed before the next run.
  const std::string damaged = dir + "/damaged-1g.ztm";
  const std::string fixedCopy = dir + "/fixed.ztm";
  const std::string cpCopy = dir + "/cp.ztm";
  const std::string cp = Find("cp");
  Once({cp, large, damaged});
  {
    const int fd = open(damaged.c_str(), O_WRONLY);
    char junk[300];
    for (int k = 1; k <= 10; ++k) {
      // Zero fills and overwrites, spread over the file.
      for (std::size_t j = 0; j < sizeof junk; ++j)
        junk[j] = k % 2 ? 0 : static_cast<char>(j * 37 + k);
      if (pwrite(fd, junk, sizeof junk, static_cast<off_t>(GiB / 11 * k)) != sizeof junk) {
        std::perror(damaged.c_str());
        return 1;
      }
    }
    close(fd);
  }
  Once({cat, damaged});
  std::vector<double> salvZ, salvC;
  for (int k = 0; k < runs; ++k) {
    salvC.push_back(Once({cp, damaged, cpCopy}).sec);
    unlink(cpCopy.c_str());
    salvZ.push_back(Once({exe, "-x", damaged, fixedCopy}).sec);
    unlink(fixedCopy.c_str());
  }
  std::sort(salvZ.begin(), salvZ.end());
  std::sort(salvC.begin(), salvC.end());
  unlink(damaged.c_str());
  // Compressed recordings: 256 MiB of large payloads packed by the zstd and
  // gzip tools (when this machine has them), checked against decompressing
  // them alone to /dev/null, alternating.
  const std::string packedSrc = dir + "/packed-256m.ztm";
  struct TPacked {
    const char* tool;
    const char* suffix;
    std::vector<double> z, d;
  };
  std::vector<TPacked> packed = {{"zstd", ".zst", {}, {}}, {"gzip", ".gz", {}, {}}};
  Make(packedSrc, {256ull << 20, 7, 1, 2048, 6});
  for (TPacked& k : packed) {
    const std::string tool = Find(k.tool);
    if (access(tool.c_str(), X_OK) != 0) continue;
    const std::string f = packedSrc + k.suffix;
    Once({tool, "-q", "-f", "-k", packedSrc});
    Once({cat, f});
    for (int j = 0; j < runs; ++j) {
      k.d.push_back(Once({tool, "-dc", f}).sec);
      k.z.push_back(Once({exe, "-s", f}).sec);
    }
    std::sort(k.z.begin(), k.z.end());
    std::sort(k.d.begin(), k.d.end());
    unlink(f.c_str());
  }
  // An archive of compressed recordings: 200 zstd files of 4 MiB each
  // (decompressed), checked against the zstd tool decompressing them one
  // after another, alternating.
  std::vector<double> archZ, archD, archS;
  const std::string archDb = dir + "/archive.db";
  const std::string zstdTool = Find("zstd");
  const std::string arch = dir + "/archive";
  const int kArch = 200;
  if (access(zstdTool.c_str(), X_OK) == 0) {
    mkdir(arch.c_str(), 0755);
    for (int k = 0; k < kArch; ++k) {
      const std::string f = arch + "/r" + std::to_string(k) + ".ztm";
      Make(f, {4ull << 20, 7, 1, 2048, 200u + k});
      Once({zstdTool, "-q", "-f", "--rm", f});
    }
    const std::vector<std::string> each = {Find("sh"), "-c", "for f in *.zst; do zstd -dc \"$f\"; done > /dev/null"};
    Once(each, arch.c_str());
    for (int j = 0; j < runs; ++j) {
      archD.push_back(Once(each, arch.c_str()).sec);
      archZ.push_back(Once({exe, "-s", "*.ztm.zst"}, arch.c_str()).sec);
      archS.push_back(Once({exe, "--state=" + archDb, "*.ztm.zst"}, arch.c_str()).sec);
    }
    std::sort(archS.begin(), archS.end());
    std::sort(archZ.begin(), archZ.end());
    std::sort(archD.begin(), archD.end());
    for (int k = 0; k < kArch; ++k)
      unlink((arch + "/r" + std::to_string(k) + ".ztm.zst").c_str());
    rmdir(arch.c_str());
  }
  // The archive's state (--state): every byte digested, the same 256 MiB
  // of large payloads and 256 MiB of small ones against cat, alternating
  // (the state made by a first run: the nights after); and the tree of
  // small files against -s, read whole and with --quick.
  const std::string smallSrc = dir + "/small-256m.ztm";
  Make(smallSrc, {256ull << 20, 3, 1, 64, 7});
  const std::string db = dir + "/bench.db";
  std::vector<double> gLarge, gSmall, stCatL, stCatS, stMany, stQuick, stPlain;
  Once({exe, "--state=" + db, "-m", packedSrc, smallSrc});
  Once({cat, smallSrc});
  for (int j = 0; j < runs; ++j) {
    stCatL.push_back(Once({cat, packedSrc}).sec);
    gLarge.push_back(Once({exe, "--state=" + db, packedSrc}).sec);
    stCatS.push_back(Once({cat, smallSrc}).sec);
    gSmall.push_back(Once({exe, "--state=" + db, smallSrc}).sec);
  }
  unlink(smallSrc.c_str());
  const std::string manyDb = dir + "/many.db";
  Once({exe, "--state=" + manyDb, "*.ztm"}, many.c_str());
  for (int j = 0; j < runs; ++j) {
    stPlain.push_back(Once({exe, "-s", "*.ztm"}, many.c_str()).sec);
    stMany.push_back(Once({exe, "--state=" + manyDb, "*.ztm"}, many.c_str()).sec);
    stQuick.push_back(Once({exe, "--state=" + manyDb, "--quick", "*.ztm"}, many.c_str()).sec);
  }
  for (auto* v : {&gLarge, &gSmall, &stCatL, &stCatS, &stMany, &stQuick, &stPlain})
    std::sort(v->begin(), v->end());
  for (const std::string& f : {db, manyDb, archDb})
    for (const char* x : {"", "-wal", "-shm", "-journal"})
      unlink((f + x).c_str());
  // Whole telegrams (-p) of the same 256 MiB against the tool a user would
  // pick to see bytes (xxd -p), both to /dev/null, alternating.
  const std::string xxd = Find("xxd");
  std::vector<double> dumpZ, dumpX;
  for (int j = 0; j < runs && access(xxd.c_str(), X_OK) == 0; ++j) {
    dumpX.push_back(Once({xxd, "-p", packedSrc}).sec);
    dumpZ.push_back(Once({exe, "-p", packedSrc}).sec);
  }
  std::sort(dumpZ.begin(), dumpZ.end());
  std::sort(dumpX.begin(), dumpX.end());
  unlink(packedSrc.c_str());
  // Cold cache: each run reads the file from the disk (root only).
  std::vector<double> coldZ, coldC;
  for (int k = 0; k < runs && DropCaches(); ++k) {
    coldC.push_back(Once({cat, large}).sec);
    if (!DropCaches()) break;
    coldZ.push_back(Once({exe, large}).sec);
  }
  coldC.resize(coldZ.size());
  std::sort(coldZ.begin(), coldZ.end());
  std::sort(coldC.begin(), coldC.end());
  for (const auto& f : {small, large, debug, mib, one})
    Once({cat, f});  // back in the cache for what follows
  const TTime rssMib = Median({exe, mib}, runs);
  const TTime rssGib = Median({exe, large}, 1);
  // Whole telegrams of many files: their recordings, told in turn, are
  // what the workers hold (up to 1 MiB each), so how many files may be
  // checked ahead of their turn shows here.
  const std::string dumps = dir + "/dumps";
  const int kDumps = 200;
  mkdir(dumps.c_str(), 0755);
  for (int k = 0; k < kDumps; ++k)
    Make(dumps + "/d" + std::to_string(k) + ".ztm", {150000, 3, 1, 64, 7u + k, true});
  TTime rssDumps = {0, 0};
  for (int k = 0; k < runs; ++k)
    rssDumps.rssKiB = std::max(rssDumps.rssKiB, Once({exe, "-p", "*.ztm"}, dumps.c_str()).rssKiB);
  for (int k = 0; k < kDumps; ++k)
    unlink((dumps + "/d" + std::to_string(k) + ".ztm").c_str());
  rmdir(dumps.c_str());
  // Start-up differences are tenths of a millisecond: many runs, always.
  const int startRuns = std::max(runs, 41);
  const TTime tTrue = Median({truePath}, startRuns);
  const TTime tOne = Median({exe, one}, startRuns);
  // Last: the lines held in memory here would count in the children's
  // memory and start-up, which are forked from this process.  Debug mode
  // and its write loop alternate, so that both see the same machine.
  const std::string lines = Output({exe, "-d", debug}, dir + "/debug-lines.txt");
  std::vector<double> dbg, loops;
  for (int k = 0; k < runs; ++k) {
    dbg.push_back(Once({exe, "-d", debug}).sec);
    loops.push_back(WriteLoop(lines).sec);
  }
  std::sort(dbg.begin(), dbg.end());
  std::sort(loops.begin(), loops.end());
  const TTime zDebug = {dbg[dbg.size() / 2], 0};
  const double tLoop = loops[loops.size() / 2];

  struct utsname u {};
  uname(&u);
  std::printf("ZtmScn benchmark: %s, %u cores, %s %s; medians of %d runs\n\n", Cpu().c_str(),
              std::thread::hardware_concurrency(), u.sysname, u.release, runs);
  std::printf("| measure | ZtmScn | reference | figure | target |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf(
      "| scan 1 GiB, payloads 1-64, format 3 | %.3f s | cat %.3f s | %.2f x cat | <= 0.9 x |\n",
      zSmall.sec, catSmall.sec, zSmall.sec / catSmall.sec);
  std::printf(
      "| scan 1 GiB, payloads 1-2048, format 7 | %.3f s | cat %.3f s | %.2f x cat | <= 0.75 x |\n",
      zLarge.sec, catLarge.sec, zLarge.sec / catLarge.sec);
  const double mz = manyZ[manyZ.size() / 2], mc = manyC[manyC.size() / 2];
  std::printf(
      "| %d files of 4 KiB, one run | %.3f s (%.3f-%.3f) | find \\| xargs cat %.3f s | %.2f x | "
      "<= 0.3 x |\n",
      kMany, mz, manyZ.front(), manyZ.back(), mc, mz / mc);
  std::printf("| %d files, --table=tsv | %.3f s | -t -s %.3f s | %.2f x | <= 1.05 x |\n", kMany,
              med(tableZ), med(tableT), med(tableZ) / med(tableT));
  std::printf("| %d files named in a list, -s -l | %.3f s | -s with a pattern %.3f s | %.2f x | "
              "<= 1.1 x |\n",
              kMany, med(listZ), med(listP), med(listZ) / med(listP));
  if (busyFree.empty()) {
    std::printf("| %d files, two busy processes beside | not measured: no taskset here | | | |\n",
                kMany);
  } else {
    std::printf(
        "| %d files, -s, two busy processes beside | %.3f s | pinned to one core %.3f s | %.2f x "
        "| <= 1.1 x |\n",
        kMany, med(busyFree), med(busyPinned), med(busyFree) / med(busyPinned));
  }
  if (archZ.empty()) {
    std::printf("| %d zstd recordings of 4 MiB | not measured: no zstd here | | | |\n", kArch);
  } else {
    std::printf(
        "| %d zstd recordings of 4 MiB, -s | %.3f s | zstd -dc one after another %.3f s | %.2f x | "
        "<= 0.6 x |\n",
        kArch, med(archZ), med(archD), med(archZ) / med(archD));
  }
  std::printf(
      "| --state, 256 MiB, payloads 1-2048, format 7 | %.3f s | cat %.3f s | %.2f x cat | <= 0.7 x |\n",
      med(gLarge), med(stCatL), med(gLarge) / med(stCatL));
  std::printf(
      "| --state, 256 MiB, payloads 1-64, format 3 | %.3f s | cat %.3f s | %.2f x cat | <= 0.7 x |\n",
      med(gSmall), med(stCatS), med(gSmall) / med(stCatS));
  if (!archS.empty()) {
    std::printf(
        "| %d zstd recordings of 4 MiB, --state | %.3f s | -s %.3f s | %.2f x | <= 1.1 x |\n",
        kArch, med(archS), med(archZ), med(archS) / med(archZ));
  }
  std::printf("| %d files, --state | %.3f s | -s %.3f s | %.2f x | |\n", kMany, med(stMany),
              med(stPlain), med(stMany) / med(stPlain));
  std::printf("| %d files, --state --quick | %.3f s | -s %.3f s | %.2f x | |\n", kMany,
              med(stQuick), med(stPlain), med(stQuick) / med(stPlain));
  if (coldZ.empty()) {
    std::printf(
        "| cold cache, 1 GiB, payloads 1-2048 | not measured: the page cache can be "
        "dropped only as root | | | |\n");
  } else {
    const double cz = coldZ[coldZ.size() / 2], cc = coldC[coldC.size() / 2];
    std::printf("| cold cache, 1 GiB, payloads 1-2048 | %.3f s | cat %.3f s | %.2f x cat | |\n", cz,
                cc, cz / cc);
  }
  std::printf(
      "| -x over 1 GiB, payloads 1-2048, ten damaged places | %.3f s | cp %.3f s | %.2f x cp | "
      "<= 3 x |\n",
      med(salvZ), med(salvC), med(salvZ) / med(salvC));
  for (const TPacked& k : packed) {
    if (k.z.empty()) {
      std::printf("| 256 MiB, payloads 1-2048, %s | not measured: no %s here | | | |\n", k.tool,
                  k.tool);
      continue;
    }
    std::printf(
        "| 256 MiB, payloads 1-2048, %s | %.3f s | %s -dc %.3f s | %.2f x decompressing | <= "
        "1.15 x |\n",
        k.tool, med(k.z), k.tool, med(k.d), med(k.z) / med(k.d));
  }
  if (dumpZ.empty()) {
    std::printf("| -p, 256 MiB, payloads 1-2048 | not measured: no xxd here | | | |\n");
  } else {
    std::printf(
        "| -p, 256 MiB, payloads 1-2048, to /dev/null | %.3f s | xxd -p %.3f s | %.2f x xxd -p | "
        "<= 0.15 x |\n",
        med(dumpZ), med(dumpX), med(dumpZ) / med(dumpX));
  }
  std::printf(
      "| scan 1 GiB, payloads 1-64, -j | %.3f s | -s %.3f s | %.2f x the text scan | 1.0 x |\n",
      med(jScan), med(tScan), med(jScan) / med(tScan));
  std::printf(
      "| scan 1 GiB, payloads 1-64, format 3, -t -s | %.3f s | -s %.3f s | %.2f x the scan | <= "
      "1.10 x |\n",
      med(stSmall), med(sSmall), med(stSmall) / med(sSmall));
  std::printf(
      "| scan 1 GiB, payloads 1-2048, format 7, -t -s | %.3f s | -s %.3f s | %.2f x the scan | <= "
      "1.10 x |\n",
      med(stLarge), med(sLarge), med(stLarge) / med(sLarge));
  std::printf("| debug mode, 64 MiB, -j -d | %.3f s | -d %.3f s | %.2f x the text lines | |\n",
              med(jDbg), med(tDbg), med(jDbg) / med(tDbg));
  std::printf(
      "| debug mode, 64 MiB, %llu lines to /dev/null | %.3f s | write loop %.3f s | %.1f %% of "
      "the loop's speed | >= 95 %% |\n",
      static_cast<unsigned long long>(dbgTels), zDebug.sec, tLoop, 100 * tLoop / zDebug.sec);
  std::printf("| peak memory, 1 MiB file | %ld KiB | | | <= 4096 KiB |\n", rssMib.rssKiB);
  std::printf("| peak memory, 1 GiB file (views) | %ld KiB | | %+ld KiB vs 1 MiB | <= 16384 KiB |\n",
              rssGib.rssKiB, rssGib.rssKiB - rssMib.rssKiB);
  std::printf("| peak memory, -p over %d files of 150 KB | %ld KiB | | | <= 65536 KiB |\n", kDumps,
              rssDumps.rssKiB);
  std::printf(
      "| start-up, one-telegram file (%d runs) | %.2f ms | true %.2f ms | %+.2f ms | <= 2 ms |\n",
      startRuns, tOne.sec * 1e3, tTrue.sec * 1e3, (tOne.sec - tTrue.sec) * 1e3);
  if (!keep) {
    for (const auto& f : {small, large, debug, mib, one})
      unlink(f.c_str());
    for (int k = 0; k < kMany; ++k)
      unlink((many + "/f" + std::to_string(k) + ".ztm").c_str());
    rmdir(many.c_str());
    unlink(names.c_str());
    rmdir(dir.c_str());  // only when nothing else is there
    std::fprintf(stderr, "ztmbench: test files removed (-k keeps them)\n");
  }
  return 0;
}
