// Input from anywhere, end to end: standard input as the one file (-i),
// from a pipe that gives its data in pieces, a file and a FIFO; lists of
// names (-l) from a file and from standard input; and a list split across
// processes by GNU parallel.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

// The bytes in pieces of at most n, so that reads of a pipe come short.
std::vector<std::string> Pieces(const std::string& bytes, std::size_t n) {
  std::vector<std::string> v;
  for (std::size_t k = 0; k < bytes.size(); k += n)
    v.push_back(bytes.substr(k, n));
  return v;
}

struct TStdinCase {
  const char* name;
  std::string bytes;
  std::string faults;   // fault lines
  std::string verdict;  // without its src
};

class StdinTable : public ::testing::TestWithParam<TStdinCase> {};

// Each kind of fault through a pipe that gives two bytes at a time, 20 ms
// apart: the same lines and verdict as from a file, under infile's name.
TEST_P(StdinTable, PipeInPieces) {
  const TStdinCase& c = GetParam();
  TStdin in;
  in.pieces = Pieces(c.bytes, 2);
  in.pauseMs = 20;
  TRun r = RunExeInput({"-i", "-s", "-e", "day.ztm.zst"}, TempDir(), in);
  const bool bad = c.verdict.compare(0, 11, "ZtmScn: bad") == 0;
  const std::string cnt = c.verdict.substr(c.verdict.find(" cnt ") + 5);
  EXPECT_EQ(MaskTicks(r.out),
            c.faults +
                Lines({c.verdict + " src \"day.ztm.zst\"",
                       std::string("ZtmScn: files 1 ok ") + (bad ? "0 bad 1" : "1 bad 0") +
                           " cnt " + cnt.substr(0, cnt.find(' '))}) +
                kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, bad ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StdinTable,
    ::testing::Values(
        TStdinCase{"Intact", Hex("07 0600 2A000000 4142 0500 01000000 43"), "",
                   "ZtmScn: ok cnt 2 top 10"},
        TStdinCase{"Empty", "", FaultLine("Open: cannot read format", "0", "0"),
                   "ZtmScn: bad cnt 0 pos 0 top 0"},
        TStdinCase{"Unsupported", Hex("05 0100 41"),
                   FaultLine("Open: unsupported file format", "0", "1"),
                   "ZtmScn: bad cnt 1 pos 0 top 1"},
        TStdinCase{"CutInLength", Hex("03 0100 41 02"),
                   FaultLine("Read: cannot read tel len", "4", "4"),
                   "ZtmScn: bad cnt 1 pos 4 top 4"},
        TStdinCase{"TooSmall", Hex("07 0300"), FaultLine("Read: tel len too small", "1", "3"),
                   "ZtmScn: bad cnt 0 pos 1 top 3"},
        TStdinCase{"CutInReference", Hex("07 0500 0100"),
                   FaultLine("Read: cannot read ref", "1", "3"), "ZtmScn: bad cnt 0 pos 1 top 3"},
        TStdinCase{"ZeroLength", Hex("03 0000"), FaultLine("Read: tel len is zero", "1", "3"),
                   "ZtmScn: bad cnt 0 pos 1 top 3"},
        TStdinCase{"TooLarge", Hex("03 0108"), FaultLine("Read: tel len too large", "1", "3"),
                   "ZtmScn: bad cnt 0 pos 1 top 3"},
        TStdinCase{"CutInPayload", Hex("03 0300 4142"),
                   FaultLine("Read: cannot read tel", "1", "3"), "ZtmScn: bad cnt 0 pos 1 top 3"}),
    [](const ::testing::TestParamInfo<TStdinCase>& i) { return std::string(i.param.name); });

// A file of many telegrams, for the large-input cases.
std::string ManyTelegrams(int n) {
  std::string b = Hex("03");
  for (int k = 0; k < n; ++k)
    b += Hex("0300") + std::string(3, static_cast<char>('A' + k % 26));
  return b;
}

// Without infile the name is "-"; verbose shows the name, "sin" and the
// Open and Close lines as for a file.  A file and a FIFO as standard input
// give the same; so does a pipe of 1 MiB written in 4 KiB pieces.
TEST(Stdin, LabelAndSources) {
  const std::string dir = TempDir();
  const std::string bytes = ManyTelegrams(200000);  // 1 MB
  WriteFile(dir + "/in.ztm", bytes);
  const std::string want = ConfigLines(dir, false, true, false, "-") + Lines({"  sin 1"}) +
                           OpenLine(1, "-", 3) + CloseLine(1, 200000, "F4241") + DoneLine(1) +
                           kTicks;
  TStdin file;
  file.kind = TStdin::kFile;
  file.path = dir + "/in.ztm";
  TRun r = RunExeInput({"-v", "-i"}, dir, file);
  EXPECT_EQ(MaskTicks(r.out), want) << "file";
  TStdin pipe;
  pipe.pieces = Pieces(bytes, 4096);
  r = RunExeInput({"-i", "-v"}, dir, pipe);
  EXPECT_EQ(MaskTicks(r.out), want) << "pipe";
  TStdin fifo;
  fifo.kind = TStdin::kFifo;
  fifo.path = dir + "/fifo";
  fifo.pieces = Pieces(bytes, 65536);
  fifo.pauseMs = 5;
  r = RunExeInput({"-v", "-i"}, dir, fifo);
  EXPECT_EQ(MaskTicks(r.out), want) << "fifo";
  EXPECT_EQ(r.code, 0);
  if (kWin) {  // and the Windows spelling of the options
    r = RunExeInput({"/i", "/s"}, dir, file);
    EXPECT_EQ(MaskTicks(r.out), Lines({"ZtmScn: ok cnt 200000 top F4241 src \"-\"",
                                       "ZtmScn: files 1 ok 1 bad 0 cnt 200000"}) +
                                    kTicks);
  }
}

// A terminal as standard input is refused before anything is read.
TEST(Stdin, TerminalRefused) {
  if (kWin) GTEST_SKIP() << "Wine makes a terminal its own console";
  TStdin tty;
  tty.kind = TStdin::kTerminal;
  TRun r = RunExeInput({"-i", "-s"}, TempDir(), tty);
  EXPECT_EQ(MaskTicks(r.out), kTicks);
  EXPECT_EQ(r.err, "Error: Standard input is a terminal\r\r\nTry 'ZtmScn -h' for help.\r\n");
  EXPECT_EQ(r.code, 255);
}

// A tree for the list cases: two intact files, a faulty one, a subdirectory.
class ListRun : public ::testing::Test {
 protected:
  std::string dir = TempDir();
  void SetUp() override {
    mkdir((dir + "/d").c_str(), 0755);
    mkdir((dir + "/d/sub").c_str(), 0755);
    WriteFile(dir + "/d/a.ztm", Hex("03 0100 41"));
    WriteFile(dir + "/d/sub/c.ztm", Hex("08 0200 4142"));
    WriteFile(dir + "/bad.ztm", Hex("03 0000"));
  }
};

// A list of names, a pattern, a missing name, an empty line, a CR LF line,
// a name of 129 characters and a walk: the names in list order, each
// expanded as infile would be; what matches nothing says so and counts.
TEST_F(ListRun, NamesInListOrder) {
  const std::string long129 = std::string(125, 'q') + ".ztm";
  WriteFile(dir + "/list", P("d/a.ztm") + "\n\n" + "bad.ztm\r\n" + "missing.ztm\n" + long129 +
                               "\n" + P("d/*.ztm") + "\r\n");
  const std::string src = " src \"";
  const std::string want =
      Lines({"ZtmScn: ok cnt 1 top 4" + src + P("d/a.ztm") + "\""}) +
      FaultLine("Read: tel len is zero", "1", "3") +
      Lines({"ZtmScn: bad cnt 0 pos 1 top 3" + src + "bad.ztm\"",
             "ZtmScn: no match \"missing.ztm\"", "ZtmScn: no match \"" + long129 + "\"",
             "ZtmScn: ok cnt 1 top 4" + src + P("d/a.ztm") + "\"",
             "ZtmScn: files 5 ok 2 bad 3 cnt 2"}) +
      kTicks;
  TRun r = RunExe({"-l", "-s", "-e", "list"}, dir);
  EXPECT_EQ(MaskTicks(r.out), want);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
  // The same list from standard input, as "-".
  TStdin in;
  in.pieces = Pieces(P("d/a.ztm") + "\n\n" + "bad.ztm\r\n" + "missing.ztm\n" + long129 + "\n" +
                         P("d/*.ztm") + "\r\n",
                     7);
  r = RunExeInput({"-s", "-e", "-l", "-"}, dir, in);
  EXPECT_EQ(MaskTicks(r.out), want);
  EXPECT_EQ(r.code, 1);
}

// With -r each name is the root and pattern of a walk; the display shows
// "lst".
TEST_F(ListRun, WalksAndDisplay) {
  WriteFile(dir + "/list", P("d/*.ztm") + "\n");
  TRun r = RunExe({"-l", "-r", "-v", "-s", "list"}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            ConfigLines(dir, false, true, false, "list") +
                Lines({"  sum 1", "  rec 1", "  lst 1"}) + OpenLine(1, P("d/a.ztm"), 3) +
                CloseLine(1, 1, "4") +
                Lines({"ZtmScn: ok cnt 1 top 4 src \"" + P("d/a.ztm") + "\""}) +
                OpenLine(2, P("d/sub/c.ztm"), 8) + CloseLine(2, 1, "5") +
                Lines({"ZtmScn: ok cnt 1 top 5 src \"" + P("d/sub/c.ztm") + "\""}) +
                TotalLine(2, 2, 0, 2) + DoneLine(2) + kTicks);
  EXPECT_EQ(r.code, 0);
}

// A list without a name is no input; a list that cannot be read is a
// command-line error, before any file is touched.
TEST_F(ListRun, EmptyAndMissingLists) {
  WriteFile(dir + "/empty", "\n\r\n\n");
  TRun r = RunExe({"-l", "-s", "-e", "empty"}, dir);
  EXPECT_EQ(MaskTicks(r.out), kNoInput + TotalLine(0, 0, 0, 0) + kTicks);
  EXPECT_EQ(r.code, 2);
  r = RunExe({"-s", "-l", "nolist"}, dir);
  EXPECT_EQ(MaskTicks(r.out), kTicks);
  EXPECT_EQ(r.err, "Error: Cannot read list: 'nolist'\r\r\nTry 'ZtmScn -h' for help.\r\n");
  EXPECT_EQ(r.code, 255);
  r = RunExe({"-l", "d"}, dir);  // a directory is no list
  EXPECT_EQ(r.err, "Error: Cannot read list: 'd'\r\r\nTry 'ZtmScn -h' for help.\r\n");
  EXPECT_EQ(r.code, 255);
}

// A list as Windows tools write it: UTF-8 with a byte-order mark
// (Notepad, PowerShell 7), UTF-16 with its mark, little endian (PowerShell
// 5's ">") or big endian, CR LF line ends.  Each gives the names the plain
// list gives, a name beyond ASCII included; a unit that converts to no
// character makes its line name nothing.
TEST_F(ListRun, ByteOrderMarksAndUtf16) {
  WriteFile(dir + "/caf\xC3\xA9.ztm", Hex("03 0100 41"));
  const std::vector<std::string> names = {P("d/a.ztm"), "caf\xC3\xA9.ztm", "bad.ztm"};
  auto utf16 = [&](bool le) {
    std::string s = le ? "\xFF\xFE" : "\xFE\xFF";
    auto unit = [&](std::uint32_t u) {
      const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      s += le ? std::string{lo, hi} : std::string{hi, lo};
    };
    for (const std::string& n : names) {
      for (std::size_t k = 0; k < n.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(n[k]);
        if (c == 0xC3) {  // the one character beyond ASCII here: U+00E9
          unit(0xE9);
          ++k;
        } else {
          unit(c);
        }
      }
      unit('\r');
      unit('\n');
    }
    unit('x');
    unit(0xD800);  // a high surrogate without its pair
    unit('y');
    unit('\n');
    return s;
  };
  std::string plain;
  for (const std::string& n : names)
    plain += n + "\r\n";
  const std::string want = Lines({"ZtmScn: ok cnt 1 top 4 src \"" + P("d/a.ztm") + "\"",
                                  "ZtmScn: ok cnt 1 top 4 src \"caf\xC3\xA9.ztm\""}) +
                           FaultLine("Read: tel len is zero", "1", "3") +
                           Lines({"ZtmScn: bad cnt 0 pos 1 top 3 src \"bad.ztm\""});
  // A line that names nothing is shown once as it was read, a '?' for the
  // unit that converts to no character.
  const std::string nothing = "ZtmScn: no match \"x?y\"\r\n";
  const std::pair<const char*, std::string> lists[] = {{"utf8", plain},
                                                       {"utf8bom", "\xEF\xBB\xBF" + plain},
                                                       {"utf16le", utf16(true)},
                                                       {"utf16be", utf16(false)}};
  for (const auto& l : lists) {
    WriteFile(dir + "/" + l.first, l.second);
    const TRun r = RunExe({"-l", "-s", "-e", l.first}, dir);
    const bool sixteen = l.first[3] == '1';
    EXPECT_EQ(MaskTicks(r.out), want + (sixteen ? nothing : "") +
                                    TotalLine(sixteen ? 4 : 3, 2, sixteen ? 2 : 1, 2) + kTicks)
        << l.first;
    EXPECT_EQ(r.code, 1) << l.first;
  }
}

#ifdef ZTMSCN_PIPE_EXE
// A Windows pipe server that disconnects after its last write: the reader
// gets ERROR_PIPE_NOT_CONNECTED after all the data, which ends it as a
// writer that has gone does.  Standard input and a list by the pipe's name.
TEST_F(ListRun, ServerThatDisconnects) {
  WriteFile(dir + "/in.ztm", ManyTelegrams(30000));
  TRun r = RunExeServed("stdin", "in.ztm", {"-i", "-s", "-e"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Lines({"ZtmScn: ok cnt 30000 top 249F1 src \"-\"",
                                     "ZtmScn: files 1 ok 1 bad 0 cnt 30000"}) +
                                  kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  WriteFile(dir + "/list", P("d/a.ztm") + "\nbad.ztm\n");
  r = RunExeServed("name", "list", {"-l", "@PIPE", "-s", "-e"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Lines({"ZtmScn: ok cnt 1 top 4 src \"" + P("d/a.ztm") + "\""}) +
                                  FaultLine("Read: tel len is zero", "1", "3") +
                                  Lines({"ZtmScn: bad cnt 0 pos 1 top 3 src \"bad.ztm\""}) +
                                  TotalLine(2, 1, 1, 1) + kTicks);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
}
#endif

#ifndef ZTMSCN_WINE

// A list line without wildcards names one file exactly: a hidden one is
// checked, as `find | ZtmScn -l -` hands it over; a wildcard or a walk
// still passes hidden files by.
TEST_F(ListRun, ExactLineChecksHiddenFile) {
  WriteFile(dir + "/d/.h.ztm", Hex("03 0100 41"));
  WriteFile(dir + "/list", "d/.h.ztm\nd/*.ztm\n");
  TRun r = RunExe({"-l", "-s", "-e", "list"}, dir);
  EXPECT_EQ(MaskTicks(r.out), Lines({"ZtmScn: ok cnt 1 top 4 src \"d/.h.ztm\"",
                                     "ZtmScn: ok cnt 1 top 4 src \"d/a.ztm\""}) +
                                  TotalLine(2, 2, 0, 2) + kTicks);
  EXPECT_EQ(r.code, 0);
  WriteFile(dir + "/list", "d/.h.ztm\n");
  r = RunExe({"-l", "-r", "-s", "-e", "list"}, dir);  // a walk enumerates
  EXPECT_EQ(MaskTicks(r.out),
            Lines({"ZtmScn: no match \"d/.h.ztm\""}) + TotalLine(1, 0, 1, 0) + kTicks);
}

// A list is anything that reads to its end: process substitution (a pipe
// behind /dev/fd), a FIFO, a character device.
TEST_F(ListRun, ListsFromPipesFifosAndDevices) {
  const std::string exe = ZTMSCN_EXE;
  TRun r = RunFn([&] {
    if (chdir(dir.c_str()) != 0) _exit(201);
    const std::string cmd = exe + " -l <(printf 'd/a.ztm\\nbad.ztm\\n') -s -e";
    execl("/bin/bash", "bash", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(202);
  });
  const std::string two = Lines({"ZtmScn: ok cnt 1 top 4 src \"d/a.ztm\""}) +
                          FaultLine("Read: tel len is zero", "1", "3") +
                          Lines({"ZtmScn: bad cnt 0 pos 1 top 3 src \"bad.ztm\""}) +
                          TotalLine(2, 1, 1, 1) + kTicks;
  EXPECT_EQ(MaskTicks(r.out), two) << r.err;
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  r = RunFn([&] {
    const pid_t writer = fork();
    if (writer == 0) {
      WriteFile(dir + "/fifo", "d/a.ztm\nbad.ztm\n");  // waits for the program to open it
      _exit(0);
    }
    ExecExe({"-l", "fifo", "-s", "-e"}, dir);
  });
  EXPECT_EQ(MaskTicks(r.out), two);
  EXPECT_EQ(r.code, 1);
  r = RunExe({"-l", "/dev/null", "-s", "-e"}, dir);
  EXPECT_EQ(MaskTicks(r.out), kNoInput + TotalLine(0, 0, 0, 0) + kTicks);
  EXPECT_EQ(r.code, 2);
}

// A list line with a NUL byte names no file (it is never cut short to
// another name) and is shown once as it was read, the NUL a '?'; control
// bytes in the no-match line are shown as '?'.  JSON shows the same.
TEST_F(ListRun, LinesThatNameNothing) {
  WriteFile(dir + "/list", std::string("bad.ztm\0junk\n", 13) + "x\x1b.ztm\n");
  TRun r = RunExe({"-l", "-s", "list"}, dir);
  EXPECT_EQ(MaskTicks(r.out),
            Lines({"ZtmScn: no match \"bad.ztm?junk\"", "ZtmScn: no match \"x?.ztm\"",
                   "ZtmScn: files 2 ok 0 bad 2 cnt 0"}) +
                kTicks);
  r = RunExe({"-l", "-j", "list"}, dir);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "{\"path\":\"bad.ztm?junk\",\"status\":\"bad\",\"fault\":{\"text\":\"no match\"}}");
}

// Split across processes: GNU parallel hands slices of one list to four
// runs; their totals add up to one run's, and every file has exactly one
// verdict.
TEST(AtScale, ParallelSlicesAddUp) {
  if (access("/usr/bin/parallel", X_OK) != 0) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "GNU parallel is missing (apt-get install parallel)";
    GTEST_SKIP() << "GNU parallel not installed (apt-get install parallel)";
  }
  const std::string dir = TempDir();
  std::string list;
  for (int k = 0; k < 300; ++k) {
    const std::string sub = dir + "/s" + std::to_string(k % 7);
    mkdir(sub.c_str(), 0755);
    const std::string name = "s" + std::to_string(k % 7) + "/f" + std::to_string(k) + ".ztm";
    WriteFile(dir + "/" + name, k % 13 == 0 ? Hex("03 0000") : Hex("03 0100 41 0200 4243"));
    list += name + "\n";
  }
  WriteFile(dir + "/list", list);
  const std::string exe = ZTMSCN_EXE;
  TRun one = RunExe({"-l", "-s", "list"}, dir);
  TRun r = RunFn([&] {
    if (chdir(dir.c_str()) != 0) _exit(201);
    const std::string cmd = "parallel --pipe -N 80 -j 4 " + exe + " -l - -s -e < list";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(202);
  });
  EXPECT_EQ(r.code, 4) << r.err;  // parallel: the number of runs that failed, here all four
  auto totals = [](const std::string& out, std::map<std::string, int>& verdicts) {
    long files = 0, ok = 0, bad = 0, cnt = 0;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      long f, o, b, c;
      if (std::sscanf(line.c_str(), "ZtmScn: files %ld ok %ld bad %ld cnt %ld", &f, &o, &b, &c) ==
          4) {
        files += f, ok += o, bad += b, cnt += c;
      }
      const std::size_t src = line.find(" src \"");
      if (line.rfind("ZtmScn: ok ", 0) == 0 || line.rfind("ZtmScn: bad ", 0) == 0) {
        ++verdicts[line.substr(src + 6, line.size() - src - 8)];
      }
    }
    return std::to_string(files) + " " + std::to_string(ok) + " " + std::to_string(bad) + " " +
           std::to_string(cnt);
  };
  std::map<std::string, int> whole, parts;
  EXPECT_EQ(totals(r.out, parts), totals(one.out, whole));
  EXPECT_EQ(totals(one.out, whole), "300 276 24 552");
  EXPECT_EQ(parts.size(), 300u);
  for (const auto& v : parts)
    EXPECT_EQ(v.second, 1) << v.first;
}

#endif

}  // namespace
