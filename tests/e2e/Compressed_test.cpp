// Compressed recordings, end to end: files built here and packed by the
// libraries themselves (gzip, zstd, xz) give the lines the plain files
// give; damaged, cut and trailing bytes are faults of the compressed layer;
// members and frames one after another are one file; standard input; the
// window limit; the plain run keeps calling them unsupported; copies of
// compressed inputs are compressed the same way.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"
#include "Packed.h"

namespace {

using Packed::TCodec;

// Format 3 telegrams of lengths 1 .. 300 from a fixed sequence: count
// telegrams, then `tail`.
std::string Ztm(int fmt, int count, const std::string& tail = "") {
  std::string b(1, static_cast<char>(fmt));
  std::uint32_t x = 12345;
  for (int k = 0; k < count; ++k) {
    x = x * 1103515245u + 12345u;
    const std::uint32_t len = 1 + (x >> 8) % 300;
    const std::uint32_t field = fmt == 7 ? len + 4 : len;
    b += static_cast<char>(field & 0xFF);
    b += static_cast<char>(field >> 8);
    for (std::uint32_t j = 0; j < (fmt == 7 ? len + 4 : len); ++j)
      b += static_cast<char>((x >> (j % 24)) & 0xFF);
  }
  return b + tail;
}

// Intact over several blocks, a zero length in the middle, cut in a
// payload, format 7.
const std::vector<std::string>& Files() {
  static const std::vector<std::string> kFiles = {
      Ztm(3, 3000), Ztm(8, 500, std::string("\x00\x00", 2)) + Ztm(8, 20).substr(1),
      Ztm(3, 40, std::string("\x09\x00" "AB", 4)), Ztm(7, 2000)};
  return kFiles;
}

class Compressed : public ::testing::TestWithParam<TCodec> {
 protected:
  std::string dir = TempDir();
  // The run in a directory of its own holding f.ztm with these bytes.
  TRun In(const std::string& sub, const std::string& bytes, const std::vector<std::string>& args) {
    mkdir((dir + "/" + sub).c_str(), 0755);
    WriteFile(dir + "/" + sub + "/f.ztm", bytes);
    return RunExe(args, dir + "/" + sub);
  }
  // The first fault's text in a -j run's record.
  static std::string FaultText(const TRun& r) {
    const std::size_t at = r.out.find("\"fault\":{\"text\":\"");
    if (at == std::string::npos) return "";
    return r.out.substr(at + 17, r.out.find('"', at + 17) - at - 17);
  }
};

// Every line as the plain file's: faults, counts, positions in the data's
// bytes, debug lines; JSON names the codec; -t gives the data's size and
// the file's own.
TEST_P(Compressed, SameLinesAsThePlainFile) {
  const TCodec c = GetParam();
  int k = 0;
  for (const std::string& f : Files()) {
    const std::string packed = Packed::Pack(c, f);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-s", "f.ztm"}, std::vector<std::string>{"-s", "-d", "f.ztm"}}) {
      const TRun plain = In("plain", f, args);
      const TRun comp = In("comp", packed, args);
      EXPECT_EQ(MaskTicks(comp.out), MaskTicks(plain.out)) << Packed::Name(c) << " file " << k;
      EXPECT_EQ(comp.code, plain.code);
    }
    const TRun j = In("comp", packed, {"-j", "-t", "f.ztm"});
    EXPECT_NE(j.out.find("\"compressed\":\"" + std::string(Packed::Name(c)) + "\""),
              std::string::npos)
        << j.out;
    EXPECT_NE(j.out.find("\"stats\":{\"size\":" + std::to_string(f.size()) +
                         ",\"packed\":" + std::to_string(packed.size()) + ","),
              std::string::npos)
        << j.out;
    ++k;
  }
}

// Members, frames and streams one after another are one file; the split
// may fall anywhere in the data.
TEST_P(Compressed, PartsOneAfterAnother) {
  const TCodec c = GetParam();
  const std::string f = Files()[0];
  const std::string two = Packed::Pack(c, f.substr(0, 12345)) + Packed::Pack(c, f.substr(12345));
  const TRun plain = In("plain", f, {"-s", "-e", "f.ztm"});
  const TRun comp = In("comp", two, {"-s", "-e", "f.ztm"});
  EXPECT_EQ(MaskTicks(comp.out), MaskTicks(plain.out));
  EXPECT_EQ(comp.code, 0);
}

// Cut, damaged inside, bytes after the end that are no part: faults of the
// compressed layer, the file's verdict bad.  After a telegram fault that
// damaged data decoded to, the compressed layer's fault is the root cause.
TEST_P(Compressed, DamagedCutAndTrailingBytes) {
  const TCodec c = GetParam();
  const std::string f = Files()[0];
  const std::string packed = Packed::Pack(c, f);
  TRun r = In("cut", packed.substr(0, packed.size() / 2), {"-j", "-e", "f.ztm"});
  EXPECT_EQ(FaultText(r), "Read: compressed data cut") << r.out;
  EXPECT_EQ(r.code, 1);
  r = In("cut", packed.substr(0, packed.size() - 1), {"-j", "-e", "f.ztm"});
  EXPECT_EQ(FaultText(r), "Read: compressed data cut") << r.out;
  for (const std::size_t at : {packed.size() / 3, packed.size() / 2, packed.size() * 4 / 5}) {
    std::string bad = packed;
    for (std::size_t j = at; j < at + 8; ++j)
      bad[j] = static_cast<char>(bad[j] ^ 0x5A);
    r = In("damaged", bad, {"-j", "-e", "f.ztm"});
    EXPECT_EQ(FaultText(r), "Read: compressed data damaged") << Packed::Name(c) << " at " << at;
    EXPECT_EQ(r.code, 1);
  }
  // The last byte (a checksum, a footer): every telegram decoded before it
  // is counted, the fault at the data's end (libzstd tells a checksum that
  // fails without what its last call decoded: the fault comes earlier).
  std::string last = packed;
  last.back() = static_cast<char>(last.back() ^ 0x01);
  r = In("last", last, {"-j", "-e", "f.ztm"});
  EXPECT_EQ(FaultText(r), "Read: compressed data damaged") << r.out;
  if (c != Packed::kZstd) {
    EXPECT_NE(r.out.find("\"cnt\":3000,\"top\":" + std::to_string(f.size())), std::string::npos)
        << r.out;
  }
  r = In("trailing", packed + "garbage!", {"-s", "-e", "f.ztm"});
  EXPECT_NE(r.out.find("Rdr.Err: Read: compressed data damaged, pos "), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 1);
}

// Standard input compressed: as the plain bytes from standard input.
TEST_P(Compressed, StandardInput) {
  const TCodec c = GetParam();
  const std::string f = Files()[1];
  TStdin in;
  in.pieces = {Packed::Pack(c, f)};
  const TRun comp = RunExeInput({"-i", "-s", "-e", "day"}, dir, in);
  in.pieces = {f};
  const TRun plain = RunExeInput({"-i", "-s", "-e", "day"}, dir, in);
  EXPECT_EQ(MaskTicks(comp.out), MaskTicks(plain.out));
  EXPECT_EQ(comp.code, 1);
}

// A copy of a compressed input (-x, -c) is compressed the same way, named
// with the codec's suffix last; decompressed it is the plain input's copy.
// Run again, the copy there is the same.
TEST_P(Compressed, CopiesCompressedTheSameWay) {
  const TCodec c = GetParam();
  const std::string f = Files()[1];
  const std::string name = std::string("f.ztm") + Packed::Suffix(c);
  const std::string fix = std::string("f.fix.ztm") + Packed::Suffix(c);
  for (const char* level : {"-x", "-c"}) {
    const std::string d = dir + "/" + (level + 1);
    mkdir(d.c_str(), 0755);
    WriteFile(d + "/f.ztm", f);
    WriteFile(d + "/" + name, Packed::Pack(c, f));
    TRun r = RunExe({level, "f.ztm", name, "-m"}, d);
    EXPECT_NE(r.out.find(" to \"" + fix + "\"\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.code, 1);
    const std::string copy = ReadFile(d + "/" + fix);
    EXPECT_EQ(Packed::Unpack(c, copy), ReadFile(d + "/f.fix.ztm")) << level;
    r = RunExe({level, name}, d);
    EXPECT_NE(r.out.find("ZtmScn: copy exists, same \"" + fix + "\"\r\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.code, 1);
  }
}

// A copy holds no byte a failed check covered: the second part (member,
// frame, stream) damaged, the copy keeps the first part's telegrams and no
// more, and says where it was cut; damage in the only part leaves nothing
// to keep.  Decoders go on past a flipped bit into garbage that may chain
// as telegrams: none of it may reach a copy under a fresh check.
TEST_P(Compressed, CopiesEndBeforeCompressedDamage) {
  const TCodec c = GetParam();
  const std::string f = Files()[0];
  const std::string first = f.substr(0, 12345);
  std::string second = Packed::Pack(c, f.substr(12345));
  for (std::size_t j = second.size() / 2; j < second.size() / 2 + 4; ++j)
    second[j] = static_cast<char>(second[j] ^ 0x10);
  const std::string name = std::string("f.ztm") + Packed::Suffix(c);
  const std::string fix = std::string("f.fix.ztm") + Packed::Suffix(c);
  for (const char* level : {"-x", "-c"}) {
    const std::string d = dir + "/" + (level + 1);
    mkdir(d.c_str(), 0755);
    WriteFile(d + "/" + name, Packed::Pack(c, first) + second);
    TRun r = RunExe({level, name}, d);
    EXPECT_NE(r.out.find(" to \"" + fix + "\"\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ZtmScn: copy cut at compressed damage\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.code, 1);
    const std::string copy = Packed::Unpack(c, ReadFile(d + "/" + fix));
    EXPECT_FALSE(copy.empty()) << level;
    EXPECT_EQ(first.compare(0, copy.size(), copy), 0) << level << ": the copy holds bytes past the first part";
    r = RunExe({level, "-j", name}, d);
    EXPECT_NE(r.out.find("\"copy\":{\"status\":\"same\""), std::string::npos) << r.out;
    // The one part damaged: nothing it decoded is kept.
    WriteFile(d + "/one" + name, second);
    r = RunExe({level, "-j", "one" + name}, d);
    EXPECT_NE(r.out.find("\"copy\":{\"status\":\"nothing to keep\"}"), std::string::npos) << r.out;
  }
}

// Copies are the same bytes on every platform and carry a check: gzip's
// header names the same system, zstd's frames their checksum.  A copy
// that is there already counts as the same when it decodes to the same
// data, whatever bytes a codec's library wrote for it.
TEST_P(Compressed, CopiesCheckedAndComparedDecoded) {
  const TCodec c = GetParam();
  const std::string f = Files()[1];
  const std::string name = std::string("f.ztm") + Packed::Suffix(c);
  const std::string fix = std::string("f.fix.ztm") + Packed::Suffix(c);
  WriteFile(dir + "/" + name, Packed::Pack(c, f));
  TRun r = RunExe({"-x", name}, dir);
  const std::string copy = ReadFile(dir + "/" + fix);
  ASSERT_GT(copy.size(), 10u) << r.out;
  if (c == Packed::kGzip) {
    EXPECT_EQ(copy[9], 3);  // OS: Unix
  }
  if (c == Packed::kZstd) {
    EXPECT_NE(copy[4] & 0x04, 0) << "no checksum";  // Content_Checksum_flag
  }
  // The same data packed otherwise (two parts): the same copy.
  const std::string data = Packed::Unpack(c, copy);
  WriteFile(dir + "/" + fix, Packed::Pack(c, data.substr(0, 100)) + Packed::Pack(c, data.substr(100)));
  r = RunExe({"-x", name}, dir);
  EXPECT_NE(r.out.find("ZtmScn: copy exists, same \"" + fix + "\"\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 1);
  // Other data, or the same data whose check fails at its end: not the
  // same, never replaced.
  std::string damaged = Packed::Pack(c, data);
  damaged.back() = static_cast<char>(damaged.back() ^ 0x01);
  for (const std::string& other : {Packed::Pack(c, data.substr(0, data.size() - 1)), damaged}) {
    WriteFile(dir + "/" + fix, other);
    r = RunExe({"-x", name}, dir);
    EXPECT_NE(r.out.find("ZtmScn: not written, exists \"" + fix + "\"\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.code, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Compressed, ::testing::ValuesIn(Packed::kCodecs),
                         [](const ::testing::TestParamInfo<TCodec>& i) {
                           return std::string(Packed::Name(i.param));
                         });

// A zstd frame whose window is past 128 MiB is the file's fault, before
// anything is allocated for it; the plain run (no option of ours) reads a
// compressed file as it always did: an unsupported format.
TEST(CompressedLimits, WindowAndPlainRun) {
  const std::string dir = TempDir();
  WriteFile(dir + "/w.ztm.zst", Packed::Zstd(Ztm(3, 10), 28));
  TRun r = RunExe({"-s", "-e", "w.ztm.zst"}, dir);
  EXPECT_EQ(MaskTicks(r.out), FaultLine("Read: compressed window too large", "0", "0") +
                                  "ZtmScn: bad cnt 0 pos 0 top 0 src \"w.ztm.zst\"\r\n" +
                                  TotalLine(1, 0, 1, 0) + kTicks);
  WriteFile(dir + "/p.ztm.gz", Packed::Gzip(Ztm(3, 10)));
  r = RunExe({"p.ztm.gz"}, dir);
  EXPECT_EQ(r.out.rfind(FaultLine("Open: unsupported file format", "0", "1"), 0), 0u) << r.out;
  EXPECT_EQ(r.code, 0);
}

}  // namespace

namespace {

// An xz stream whose check is of a type liblzma cannot verify (ID 2, four
// bytes as CRC32's): the stream flags of header and footer say so, their
// CRCs made right again.
std::string XzUncheckable(const std::string& b) {
  std::string out(lzma_stream_buffer_bound(b.size()), '\0');
  std::size_t pos = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const std::uint8_t*>(b.data()),
                          b.size(), reinterpret_cast<std::uint8_t*>(&out[0]), &pos, out.size());
  out.resize(pos);
  auto put32 = [&out](std::size_t at, uLong v) {
    for (int k = 0; k < 4; ++k)
      out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  auto crc = [&out](std::size_t at, uInt n) {
    return crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), n);
  };
  out[7] = 2;
  put32(8, crc(6, 2));
  const std::size_t foot = out.size() - 12;
  out[foot + 9] = 2;
  put32(foot, crc(foot + 4, 6));
  return out;
}

// What the codecs' own tools say of a file, the verdicts say too: a check
// that cannot be verified, padding after an xz stream that is no multiple
// of four, a byte after gzip's zeros are faults; gzip's trailing zeros and
// xz's padding of four are not.
TEST(CompressedChecks, AsTheCodecsToolsTakeThem) {
  const std::string dir = TempDir();
  const std::string f = Ztm(7, 300);
  struct TCase {
    const char* name;
    std::string bytes;
    const char* fault;  // nullptr: intact
    int cnt = 300;      // telegrams decoded
  };
  // A zstd frame whose one fault is its content checksum (its last four
  // bytes): every telegram still decodes.
  auto badSum = [](std::string z) {
    z.back() = static_cast<char>(z.back() ^ 1);
    return z;
  };
  const TCase cases[] = {
      {"uncheckable.xz", XzUncheckable(f), "Read: compressed check not verified"},
      {"pad1.xz", Packed::Xz(f) + std::string(1, '\0'), "Read: compressed data damaged"},
      {"pad4.xz", Packed::Xz(f) + std::string(4, '\0'), nullptr},
      {"zeros.gz", Packed::Gzip(f) + std::string(512, '\0'), nullptr},
      {"zerosx.gz", Packed::Gzip(f) + std::string(512, '\0') + "x", "Read: compressed data damaged"},
      {"checksum.zst", badSum(Packed::Zstd(f)), "Read: compressed data damaged"},
      {"checksum2.zst", Packed::Zstd(f) + badSum(Packed::Zstd(f.substr(1))), "Read: compressed data damaged", 600},
      {"blocks.zst", badSum(Packed::Zstd(Ztm(7, 5000))), "Read: compressed data damaged", 5000},
  };
  for (const TCase& c : cases) {
    WriteFile(dir + "/" + c.name, c.bytes);
    const TRun r = RunExe({"-j", "-e", c.name}, dir);
    if (c.fault == nullptr) {
      EXPECT_NE(r.out.find("\"status\":\"ok\""), std::string::npos) << c.name << ": " << r.out;
      EXPECT_EQ(r.code, 0) << c.name;
    } else {
      EXPECT_NE(r.out.find("\"fault\":{\"text\":\"" + std::string(c.fault) + "\""), std::string::npos)
          << c.name << ": " << r.out;
      // Every telegram decoded is counted: the fault is the stream's, at its end.
      EXPECT_NE(r.out.find("\"cnt\":" + std::to_string(c.cnt) + ","), std::string::npos)
          << c.name << ": " << r.out;
      EXPECT_EQ(r.code, 1) << c.name;
    }
  }
}

// Damage the decoder only finds at the member's end (its CRC): the
// telegram fault it caused is told first, the compressed fault is the
// verdict's (the root cause), and JSON carries both.
TEST(CompressedChecks, RootCauseInTextAndJson) {
  const std::string dir = TempDir();
  const std::string f = Ztm(3, 200);
  struct TCase {
    const char* name;
    std::size_t at;  // the data's byte changed
    char to;
    const char* first;  // the telegram fault
    const char* pos;
    const char* top;
    const char* cnt;
    std::string toldPos, toldTop;  // where the compressed fault is told
  };
  // A code the reader does not know is walked on (and the fault told
  // where the member ends); a length field stops the walk (and the fault
  // is told where the telegram broke).
  char end[24];
  std::snprintf(end, sizeof end, "%llX", static_cast<unsigned long long>(f.size()));
  const TCase cases[] = {{"code.gz", 0, 5, "Open: unsupported file format", "0", "1", "200", end, end},
                         {"len.gz", 2, 0x40, "Read: tel len too large", "1", "3", "0", "1", "3"}};
  for (const TCase& c : cases) {
    std::string g = Packed::Gzip(f, 0);  // stored: only the CRC sees a change
    g[15 + c.at] = c.to;
    WriteFile(dir + "/" + c.name, g);
    TRun r = RunExe({"-s", "-e", c.name}, dir);
    EXPECT_EQ(r.out.rfind(FaultLine(c.first, c.pos, c.top), 0), 0u) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find("ZtmScn: bad cnt " + std::string(c.cnt) + " pos " + c.pos + " top " + c.top),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(FaultLine("Read: compressed data damaged", c.toldPos, c.toldTop)), std::string::npos)
        << c.name << ": " << r.out;
    EXPECT_EQ(r.code, 1);
    r = RunExe({"-j", c.name}, dir);
    EXPECT_NE(r.out.find("\"fault\":{\"text\":\"Read: compressed data damaged\",\"pos\":" + std::string(c.pos) +
                         ",\"top\":" + c.top + "},\"fault2\":{\"text\":\"" + c.first + "\",\"pos\":" + c.pos +
                         ",\"top\":" + c.top + "}"),
              std::string::npos)
        << c.name << ": " << r.out;
  }
}

}  // namespace
