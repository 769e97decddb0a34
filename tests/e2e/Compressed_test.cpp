// Compressed recordings, end to end: files built here and packed by the
// libraries themselves (gzip, zstd, xz) give the lines the plain files
// give; damaged, cut and trailing bytes are faults of the compressed layer;
// members and frames one after another are one file; standard input; the
// window limit; the plain run keeps calling them unsupported; copies of
// compressed inputs are compressed the same way.
#include <sys/stat.h>

#include <gtest/gtest.h>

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
