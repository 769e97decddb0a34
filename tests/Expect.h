// Expected output lines of the program, for the end-to-end tables and the
// fuzz targets (no GoogleTest here).
#ifndef ZTMSCN_TESTS_EXPECT_H
#define ZTMSCN_TESTS_EXPECT_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The program under test: the native build, or the Windows build under Wine.
#ifdef ZTMSCN_WINE
constexpr bool kWin = true;
#else
constexpr bool kWin = false;
#endif

// Threads a sanitizer's runtime keeps in a process beside the program's
// own (ThreadSanitizer's, started when it first needs it), which count
// against a limit on threads too.
#if defined(__SANITIZE_THREAD__)
constexpr int kToolThreads = 1;
#else
constexpr int kToolThreads = 0;
#endif

// A path written with "/", in the separator of the program under test.
inline std::string P(std::string s) {
  if (kWin) {
    for (char& c : s) {
      if (c == '/') c = '\\';
    }
  }
  return s;
}

// A directory of this machine as the program under test shows it (Wine
// mounts the root as drive Z:).
inline std::string Shown(const std::string& dir) {
  return kWin ? "Z:" + P(dir) : dir;
}

// The lines, each ended by CR LF.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines)
    s += l + "\r\n";
  return s;
}

const char kTicks[] = "Ticks: N\r\n";

// The longest path with an option of ours, NUL included: POSIX's PATH_MAX,
// or 32,767 UTF-16 units of at most 3 bytes each on Windows.
constexpr std::size_t kPathMax = kWin ? 3 * 32767 + 1 : 4096;

// A line as the program writes it: cut at 128 characters, then CR LF.
inline std::string Cut(const std::string& line) {
  return line.substr(0, 128) + "\r\n";
}

// The reader's lines, each with its CR LF: a file opened and closed
// (verbose), the end of the module (verbose), a fault.
inline std::string OpenLine(std::uint64_t opn, const std::string& src, int fmt) {
  return "Rdr.Msg: Open: opn " + std::to_string(opn) + " src \"" + src + "\" fmt " +
         std::to_string(fmt) + "\r\n";
}
inline std::string CloseLine(std::uint64_t opn, std::uint64_t cnt, const std::string& top) {
  return "Rdr.Msg: Close: opn " + std::to_string(opn) + " cnt " + std::to_string(cnt) + " top " +
         top + "\r\n";
}
inline std::string DoneLine(std::uint64_t opn) {
  return "Rdr.Msg: DoneModule: opn " + std::to_string(opn) + "\r\n";
}
inline std::string FaultLine(const std::string& what, const std::string& pos,
                             const std::string& top) {
  return "Rdr.Err: " + what + ", pos " + pos + " top " + top + "\r\n";
}

// The driver's lines, each with its CR LF: no file matched, the total (-s).
const char kNoInput[] = "ZtmScn: infile does not exist\r\n";
inline std::string TotalLine(std::uint64_t files, std::uint64_t ok, std::uint64_t bad,
                             std::uint64_t cnt) {
  return "ZtmScn: files " + std::to_string(files) + " ok " + std::to_string(ok) + " bad " +
         std::to_string(bad) + " cnt " + std::to_string(cnt) + "\r\n";
}

// The files of a verbose run in the order the scan took them, read back
// from its Open lines: the first `n` characters of each one's name.
inline std::vector<std::string> ScanOrder(const std::string& out, std::size_t n) {
  std::vector<std::string> order;
  const std::string tag = "Rdr.Msg: Open: opn ";
  for (std::size_t k = out.find(tag); k != std::string::npos; k = out.find(tag, k + 1))
    order.push_back(out.substr(out.find('"', k) + 1, n));
  return order;
}

// The help text (-h), each line ended by CR LF.
inline std::string HelpText() {
  return Lines({
      "(* ZtmScn v6 (2026-10-06): ZTM file reader. *)",
      "syntax = 'ZtmScn' { option } [ infile [ outfile ] ] .",
      "option = '-h'      (* show this info and exit *)",
      "       | '-0'      (* names of the list end with a NUL byte, not a line end *)",
      "       | '-b'      (* bin file input *)",
      "       | '-c'      (* copy of each faulty file up to its first fault, as -s -e *)",
      "       | '-d'      (* switch on debug mode *)",
      "       | '-e'      (* exit code 1 if a file is faulty, 2 if none matched *)",
      "       | '-i'      (* check standard input; infile only names it *)",
      "       | '-j'      (* JSON lines on standard output, for programs *)",
      "       | '-l'      (* infile lists the names to check, '-' standard input *)",
      "       | '-m'      (* every name is an input; no outfile *)",
      "       | '-n'      (* with -c, -x: say what each copy would hold, write nothing *)",
      "       | '-p'      (* every telegram whole: number, position, payload *)",
      "       | '-q'      (* quiet: intact files write nothing *)",
      "       | '-r'      (* also check matching files in subdirectories *)",
      "       | '-s'      (* verdict line per file and a total *)",
      "       | '-t'      (* statistics: sizes, lengths and references of each file *)",
      "       | '-v'      (* switch on verbose mode *)",
      "       | '-x'      (* copy of each faulty file, every intact telegram kept *)",
      "       | '--tel=N' | '--tel=N-M' | '--tel=N-'  (* with -p, -d: telegrams N to M *)",
      "       | '--pos=P' | '--pos=P-Q' | '--pos=P-'  (* with -p, -d: telegrams at hex positions P to below Q *)",
      "       | '--progress' | '--no-progress'  (* a status line on standard error: always, never *)",
      "       | '--exclude=PATTERN'  (* pass by files whose name matches; repeatable *)",
      "       | '--table=tsv' | '--table=csv'  (* one row a file on standard output, as -t *)",
      "       | '--state=FILE'  (* a digest per file in FILE (SQLite): new, same, changed, corrupt, missing *)",
      "       | '--quick'  (* with --state: files of unchanged size and time are not read *)",
      "       | '--recheck=K/N'  (* with --quick: read slice K of N all the same *)",
      "       | '--report=FILE'  (* after the run, a page of HTML that shows it at a glance *) .",
  });
}

// The verbose configuration display.
inline std::string ConfigLines(const std::string& dir, bool dbg, bool vrb, bool bin,
                               const std::string& in = "tst.ztm", const std::string& out = "") {
  auto cut = [](std::string l) { return l.size() > 128 ? l.substr(0, 128) : l; };
  return Lines({"ZtmScn v6 (2026-10-06): ZTM file reader.", "config", "  prg 'ZtmScn'", "  ver 6",
                "  ext '2026-10-06'", std::string("  dbg ") + (dbg ? "1" : "0"),
                std::string("  vrb ") + (vrb ? "1" : "0"),
                std::string("  bin ") + (bin ? "1" : "0"), cut("  dir '" + Shown(dir) + "'"),
                cut("  in  '" + in.substr(0, 128) + "'"),
                cut("  out '" + out.substr(0, 128) + "'")});
}

#endif
