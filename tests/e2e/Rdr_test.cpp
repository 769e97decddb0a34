// The reader and the driver end to end: files made from bytes in a fresh
// directory, the program run over them, every output byte compared.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

// Writes the low 16 bits of v as two bytes, low byte first, so 0x0801 gives the bytes 01 08; any
// higher bits are dropped.
std::string Le16(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
// Four bytes, low half first: 0x2A gives 2A 00 00 00, the layout of the references inside kF7.
std::string Le32(std::uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// A payload of n bytes: k-th byte is (seed + k) mod 256.
std::string Payload(std::uint32_t n, std::uint8_t seed = 0) {
  // seed + k wraps at 256, so Payload(3) is 00 01 02 and Payload(20, 9) runs from 09 to 1C.
  std::string p(n, 0);
  for (std::uint32_t k = 0; k < n; ++k)
    p[k] = static_cast<char>(seed + k);
  return p;
}
// A telegram for formats 3 and 8: a two-byte length equal to the payload size, then the payload,
// so Tel(Payload(3)) is five bytes.
std::string Tel(const std::string& payload) {
  return Le16(payload.size()) + payload;
}
// A format-7 telegram: the length also counts the four reference bytes, so Tel7(1, Payload(2048))
// carries length 2052 (bytes 04 08).
std::string Tel7(std::uint32_t ref, const std::string& payload) {
  return Le16(payload.size() + 4) + Le32(ref) + payload;
}

// The debug line of a payload.
std::string Dbg(const std::string& p) {
  // The line shows at most the first 16 payload bytes as uppercase hex pairs separated by single
  // spaces, while len gives the full size; a 17-byte payload lists only 16 bytes.
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "ZtmScn: len " + std::to_string(p.size()) + " tel ";
  for (size_t k = 0; k < p.size() && k < 16; ++k) {
    if (k > 0) s += ' ';
    s += kHex[static_cast<std::uint8_t>(p[k]) >> 4];
    s += kHex[static_cast<std::uint8_t>(p[k]) & 15];
  }
  return s + "\r\n";
}

// One entry made in the test directory before the run; bytes is ignored when the name ends in '/'.
struct TFile {
  std::string name;  // "sub/" makes the directory
  std::string bytes;
};

// One table row: the entries to create, the program's arguments, and a function that builds the
// exact expected standard output; it is given the test directory because ConfigLines takes it.
struct TRdrCase {
  const char* name;
  std::vector<TFile> files;
  std::vector<std::string> args;
  std::function<std::string(const std::string& dir)> out;  // Ticks masked
};

class RdrTable : public ::testing::TestWithParam<TRdrCase> {};

TEST_P(RdrTable, ExactOutput) {
  const TRdrCase& c = GetParam();
  const std::string dir = TempDir();
  // Entries are made in list order, so a directory entry must come before the files inside it, as
  // in SubdirectoryPattern.
  for (const TFile& f : c.files) {
    if (f.name.back() == '/') {
      mkdir((dir + "/" + f.name).c_str(), 0755);
    } else {
      WriteFile(dir + "/" + f.name, f.bytes);
    }
  }
  TRun r = RunExe(c.args, dir);
  // Only the Ticks line is masked; every other byte, CRLF endings included, must match, standard
  // error must stay empty and the exit code must be 0.
  EXPECT_EQ(MaskTicks(r.out), c.out(dir));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}

// Format 7 with two telegrams: length 6 (reference 2A plus AB) and length 5 (reference 1 plus C).
// The file is 1 + 8 + 7 = 16 bytes, which is why intact runs over it close with count 2 and top 10
// hex.
const std::string kF7 = Hex("07 0600 2A000000 4142 0500 01000000 43");

// Plain mode over one file x.ztm: just the fault line (if any) and Ticks.
TRdrCase Fault(const char* name, const std::string& bytes, const std::string& line) {
  // Runs without options, so the output holds no config, open, debug or close lines; an empty line
  // stands for a file read without fault.
  return TRdrCase{
      name, {{"x.ztm", bytes}}, {"x.ztm"}, [line](const std::string&) { return line + kTicks; }};
}

// Verbose and debug over x.ztm: opening, telegrams, fault, closing.
TRdrCase Walk(const char* name, const std::string& bytes, int fmt, int opn,
              const std::vector<std::string>& payloads, const std::string& fault,
              const std::string& top) {
  // Runs with -d and -v and assembles the expected text from its parts; opn is the opening count
  // shown, fmt the format byte and top the closing offset in hex.
  return TRdrCase{
      name, {{"x.ztm", bytes}}, {"-d", "-v", "x.ztm"}, [=](const std::string& d) {
        std::string s = ConfigLines(d, true, true, false, "x.ztm") + OpenLine(opn, "x.ztm", fmt);
        // For any other format code, such as 0 for an empty file or the unsupported 5, the fault
        // comes at opening and precedes the telegram lines. For formats 3, 7 and 8 it comes from
        // reading and follows the telegrams read before it.
        if (fmt != 3 && fmt != 7 && fmt != 8) s += fault;
        for (const auto& p : payloads)
          s += Dbg(p);
        if (fmt == 3 || fmt == 7 || fmt == 8) s += fault;
        return s + CloseLine(opn, static_cast<int>(payloads.size()), top) + DoneLine(opn) + kTicks;
      }};
}

// Offsets are in hex. In Format3ZeroLength the zero length sits at 5 and top is 7. In
// FaultInThirdTelegram the third length field sits at 1C (1 + 5 + 22) and top 1E lies just past
// it, so the one stray payload byte is not counted. Format8 ends at 17 (1 + 19 + 3).
INSTANTIATE_TEST_SUITE_P(
    Worked, RdrTable,
    ::testing::Values(
        TRdrCase{"Format7VerboseDebug",
                 {{"tst.ztm", kF7}},
                 {"-v", "-d"},
                 [](const std::string& d) {
                   return ConfigLines(d, true, true, false) + OpenLine(1, "tst.ztm", 7) +
                          Lines({"ZtmScn: len 2 tel 41 42", "ZtmScn: len 1 tel 43"}) +
                          CloseLine(1, 2, "10") + DoneLine(1) + kTicks;
                 }},
        Walk("Format3ZeroLength", Hex("03 0200 AABB 0000"), 3, 1, {Hex("AABB")},
             FaultLine("Read: tel len is zero", "5", "7"), "7"),
        Walk("FaultInThirdTelegram",
             Hex("03") + Tel(Payload(3)) + Tel(Payload(20, 9)) + Hex("0900 01"), 3, 1,
             {Payload(3), Payload(20, 9)}, FaultLine("Read: cannot read tel", "1C", "1E"), "1E"),
        Walk("UnsupportedCodeStillWalked", Hex("05") + Tel(Hex("41")) + Tel(Hex("4243")), 5, 0,
             {Hex("41"), Hex("4243")}, FaultLine("Open: unsupported file format", "0", "1"), "8"),
        Walk("EmptyFile", "", 0, 0, {}, FaultLine("Open: cannot read format", "0", "0"), "0"),
        Walk("FormatOnly", Hex("07"), 7, 1, {}, "", "1"),
        Walk("Format8", Hex("08") + Tel(Payload(17)) + Tel(Payload(1, 0xFE)), 8, 1,
             {Payload(17), Payload(1, 0xFE)}, "", "17"),
        TRdrCase{"PlainModeWritesOnlyFaultsAndTicks",
                 {{"x.ztm", Hex("03") + Tel(Payload(5)) + Hex("00")}},
                 {"x.ztm"},
                 [](const std::string&) {
                   // 03 plus a five-byte telegram ends at offset 8, where a lone byte is too short
                   // for a length field, so pos and top are both 8.
                   return FaultLine("Read: cannot read tel len", "8", "8") + kTicks;
                 }},
        TRdrCase{"DebugOnly",
                 {{"x.ztm", kF7}},
                 {"-d", "x.ztm"},
                 [](const std::string&) {
                   // -d without -v gives the telegram lines alone, with no config, open or close
                   // lines.
                   return Lines({"ZtmScn: len 2 tel 41 42", "ZtmScn: len 1 tel 43"}) + kTicks;
                 }}),
    [](const ::testing::TestParamInfo<TRdrCase>& i) { return std::string(i.param.name); });

// These rows fix the order of checks. In format 7 a length below 4 is too small before any
// reference is read. The reference is read before a too-large length is judged
// (TooLarge7RefFirst). Top stops after the length field, or after the reference in format 7, and
// never counts payload bytes. The payload limit is 2048: 0108 is 2049, and format 7's 2052 is 4
// plus 2048.
INSTANTIATE_TEST_SUITE_P(
    Faults, RdrTable,
    ::testing::Values(
        Fault("Empty", "", FaultLine("Open: cannot read format", "0", "0")),
        Fault("Unsupported", Hex("05"), FaultLine("Open: unsupported file format", "0", "1")),
        Fault("StrayByte", Hex("03") + Tel(Payload(2)) + Hex("07"),
              FaultLine("Read: cannot read tel len", "5", "5")),
        Fault("TooSmall7", Hex("07 0300 01020304 05"),
              FaultLine("Read: tel len too small", "1", "3")),
        Fault("EndsBehindLength7", Hex("07 0500"), FaultLine("Read: cannot read ref", "1", "3")),
        Fault("EndsInsideRef7", Hex("07 0500 010203"),
              FaultLine("Read: cannot read ref", "1", "3")),
        Fault("Zero3", Hex("03 0000"), FaultLine("Read: tel len is zero", "1", "3")),
        Fault("Zero7", Hex("07 0400 01000000"), FaultLine("Read: tel len is zero", "1", "7")),
        Fault("TooLarge3", Hex("03 0108"), FaultLine("Read: tel len too large", "1", "3")),
        Fault("TooLarge8", Hex("08 FFFF"), FaultLine("Read: tel len too large", "1", "3")),
        Fault("TooLarge7", Hex("07 0508 01020304"), FaultLine("Read: tel len too large", "1", "7")),
        Fault("TooLarge7RefFirst", Hex("07 0508 0102"),
              FaultLine("Read: cannot read ref", "1", "3")),
        Fault("ShortPayload3", Hex("03 0500 4142"), FaultLine("Read: cannot read tel", "1", "3")),
        Fault("ShortPayload7", Hex("07 0700 01000000 41"),
              FaultLine("Read: cannot read tel", "1", "7")),
        Fault("Limit2048", Hex("03") + Tel(Payload(2048)), ""),
        Fault("Limit2049", Hex("03") + Tel(Payload(2049)),
              FaultLine("Read: tel len too large", "1", "3")),
        Fault("Limit2048Format8", Hex("08") + Tel(Payload(2048)), ""),
        Fault("Limit2052", Hex("07") + Tel7(1, Payload(2048)), ""),
        Fault("Limit2053", Hex("07") + Tel7(1, Payload(2049)),
              FaultLine("Read: tel len too large", "1", "7")),
        TRdrCase{"NoMatch",
                 {},
                 {"x.ztm"},
                 [](const std::string&) { return std::string(kNoInput) + kTicks; }}),
    [](const ::testing::TestParamInfo<TRdrCase>& i) { return std::string(i.param.name); });

// Telegrams of 2000 bytes: the 33rd crosses offset 65536.
std::string Crossing() {
  // The file is 1 + 34 × 2002 bytes. The 33rd telegram spans offsets 64065 to 66067, across 65536,
  // and each seed differs, so a lost, repeated or misplaced block changes the expected lines.
  std::string s = Hex("03");
  for (int k = 0; k < 34; ++k)
    s += Tel(Payload(2000, static_cast<std::uint8_t>(k)));
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Names, RdrTable,
    ::testing::Values(TRdrCase{"BlockBoundary",
                               {{"x.ztm", Crossing()}},
                               {"-d", "x.ztm"},
                               [](const std::string&) {
                                 std::string s;
                                 for (int k = 0; k < 34; ++k)
                                   s += Dbg(Payload(2000, static_cast<std::uint8_t>(k)));
                                 return s + kTicks;
                               }},
                      TRdrCase{"SubdirectoryPattern",
                               {{"sub/", ""}, {"sub/a.ztm", kF7}, {"a.ztm", Hex("03")}},
                               {"-v", P("sub/*.ztm")},
                               [](const std::string& d) {
                                 return ConfigLines(d, false, true, false, P("sub/*.ztm")) +
                                        OpenLine(1, P("sub/a.ztm"), 7) + CloseLine(1, 2, "10") +
                                        DoneLine(1) + kTicks;
                               }},
                      TRdrCase{"HiddenAndDirectoriesNotMatched",
                               {{".h.ztm", kF7}, {"d.ztm/", ""}, {"x.txt", kF7}},
                               {"-v", "*.ztm"},
                               [](const std::string& d) {
                                 // No entry qualifies: one name starts with a dot, one is a
                                 // directory named like a match, and one has another extension;
                                 // hence the no-input line and zero files done.
                                 return ConfigLines(d, false, true, false, "*.ztm") + kNoInput +
                                        DoneLine(0) + kTicks;
                               }},
                      TRdrCase{
                          "CutPathDoesNotExist",
                          {{std::string(60, 'd') + "/", ""},
                           {std::string(60, 'd') + "/" + std::string(80, 'f') + ".ztm", kF7}},
                          {"-v", P(std::string(60, 'd') + "/*.ztm")},
                          [](const std::string& d) {
                            const std::string pat = P(std::string(60, 'd') + "/*.ztm");
                            // The path is cut to its first 128 characters, which drops the .ztm,
                            // so it names no file. The open line built on it is cut to 128
                            // characters as well, which leads to opn 0 and the does-not-exist
                            // fault.
                            const std::string in =
                                P(std::string(60, 'd') + "/" + std::string(80, 'f')).substr(0, 128);
                            const std::string open = "Rdr.Msg: Open: opn 0 src \"" + in;
                            return ConfigLines(d, false, true, false, pat) + open.substr(0, 128) +
                                   "\r\n" + FaultLine("Open: files does not exist", "0", "0") +
                                   DoneLine(0) + kTicks;
                          }}),
    [](const ::testing::TestParamInfo<TRdrCase>& i) { return std::string(i.param.name); });

// Where the platforms differ: Windows separates with "/" as with the
// backslash (a path shown as given) and matches without regard to case.
const std::vector<TRdrCase> kWinCases = {
    TRdrCase{"SlashSeparatesAsBackslash",
             {{"data/", ""}, {"data/a.ztm", kF7}},
             {"-v", "data/*.ztm"},
             [](const std::string& d) {
               return ConfigLines(d, false, true, false, "data/*.ztm") +
                      OpenLine(1, "data/a.ztm", 7) + CloseLine(1, 2, "10") + DoneLine(1) + kTicks;
             }},
    TRdrCase{"MixedSeparators",
             {{"data/", ""}, {"data/sub/", ""}, {"data/sub/a.ztm", kF7}},
             {"-v", "data/sub\\a.ztm"},
             [](const std::string& d) {
               // The path is echoed exactly as typed, with both separators kept.
               return ConfigLines(d, false, true, false, "data/sub\\a.ztm") +
                      OpenLine(1, "data/sub\\a.ztm", 7) + CloseLine(1, 2, "10") + DoneLine(1) +
                      kTicks;
             }},
    TRdrCase{"CaseInsensitiveMatch",
             {{"a.ztm", kF7}},
             {"-v", "A.ZTM"},
             [](const std::string& d) {
               // The file is opened under its name on disk, a.ztm, though the pattern was A.ZTM.
               return ConfigLines(d, false, true, false, "A.ZTM") + OpenLine(1, "a.ztm", 7) +
                      CloseLine(1, 2, "10") + DoneLine(1) + kTicks;
             }},
};
const std::vector<TRdrCase> kPosixCases = {
    TRdrCase{"BackslashIsPartOfTheName",
             {{"a\\b.ztm", kF7}},
             {"-v", "a\\*.ztm"},
             [](const std::string& d) {
               // On POSIX the backslash is an ordinary character: a\b.ztm is one file in the top
               // directory, and the pattern's backslash does not escape the star.
               return ConfigLines(d, false, true, false, "a\\*.ztm") + OpenLine(1, "a\\b.ztm", 7) +
                      CloseLine(1, 2, "10") + DoneLine(1) + kTicks;
             }},
    TRdrCase{"CaseSensitiveMatch",
             {{"a.ztm", kF7}},
             {"A.ZTM"},
             [](const std::string&) { return std::string(kNoInput) + kTicks; }},
};

// Only the current platform's table is instantiated; kWin picks which.
INSTANTIATE_TEST_SUITE_P(Platform, RdrTable, ::testing::ValuesIn(kWin ? kWinCases : kPosixCases),
                         [](const ::testing::TestParamInfo<TRdrCase>& i) {
                           return std::string(i.param.name);
                         });

// Several files: each opened, walked and closed in the order the directory
// scan yields them (read back from the output), opn counting across them.
TEST(RdrFiles, OpnCountsAcrossFilesInScanOrder) {
  const std::string dir = TempDir();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.ztm", kF7}, {"b.ztm", ""}, {"c.ztm", Hex("03") + Tel(Hex("99"))}, {"d.ztm", Hex("09")}};
  for (const auto& f : files)
    WriteFile(dir + "/" + f.first, f.second);
  TRun r = RunExe({"-v", "*.ztm"}, dir);
  const std::vector<std::string> order = ScanOrder(r.out, 5);
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // Each file must appear exactly once before the expected text is built in that order.
  ASSERT_EQ(sorted, (std::vector<std::string>{"a.ztm", "b.ztm", "c.ztm", "d.ztm"})) << r.out;
  std::string want = ConfigLines(dir, false, true, false, "*.ztm");
  // Only files opened with a supported format raise opn: a.ztm and c.ztm do, while the empty b.ztm
  // and the format-9 d.ztm show the count unchanged. This is why the done line reports 2.
  int opn = 0;
  for (const auto& n : order) {
    if (n == "a.ztm") {
      ++opn;
      want += OpenLine(opn, n, 7) + CloseLine(opn, 2, "10");
    } else if (n == "b.ztm") {
      want += OpenLine(opn, n, 0) + FaultLine("Open: cannot read format", "0", "0") +
              CloseLine(opn, 0, "0");
    } else if (n == "c.ztm") {
      ++opn;
      // 03 plus one telegram with a one-byte payload is 4 bytes, so top is 4.
      want += OpenLine(opn, n, 3) + CloseLine(opn, 1, "4");
    } else {
      // Format 9 is unsupported: top is 1, just past the format byte, and no telegrams are
      // counted.
      want += OpenLine(opn, n, 9) + FaultLine("Open: unsupported file format", "0", "1") +
              CloseLine(opn, 0, "1");
    }
  }
  want += DoneLine(2) + kTicks;
  EXPECT_EQ(MaskTicks(r.out), want);
  EXPECT_EQ(r.code, 0);
}

// A matching file last written in 1979 (UTC) stops the scan when it is
// reached; a hidden one is skipped and stops nothing.
TEST(RdrDates, FileOlderThan1980) {
  const std::string dir = TempDir();
  // Both files hold only a format byte, so their times alone decide the outcome.
  WriteFile(dir + "/old.ztm", Hex("03"));
  WriteFile(dir + "/.hidden.ztm", Hex("03"));
  // utimes sets the access time and the modification time from the two entries.
  for (const char* f : {"/old.ztm", "/.hidden.ztm"}) {
    struct timeval tv[2] = {{297000000, 0}, {297000000, 0}};  // 1979-05-30
    ASSERT_EQ(utimes((dir + f).c_str(), tv), 0);
  }
  // Only .hidden.ztm matches .h*; being hidden it is skipped and stops nothing, so the run finds
  // no input and exits 0.
  TRun r = RunExe({".h*"}, dir);
  EXPECT_EQ(MaskTicks(r.out), std::string(kNoInput) + kTicks);
  EXPECT_EQ(r.code, 0);
  r = RunExe({"old.ztm"}, dir);
  // The system's number for an argument out of range.
  EXPECT_EQ(MaskTicks(r.out), std::string("FIO2.Fatal: SetDirEntry: FileTimeToDosDateTime ") +
                                  (kWin ? "failed, error 87\r\n" : "failed, error 22\r\n") +
                                  kTicks);
  // The fatal stop ends the run with 255 rather than a verdict code.
  EXPECT_EQ(r.code, 255);
}

}  // namespace
