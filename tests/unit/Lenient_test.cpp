// Failures of the system that concern one file, forced through the fake
// backend: with -s or -e the file gets a fault line and a bad verdict and
// the run goes on; without them the run stops as it always did.  And a
// count of telegrams beyond 2^32 through the memory backend.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Child.h"
#include "Config.h"
#include "Expect.h"
#include "FNames.h"
#include "FaultSys.h"
#include "InReader.h"
#include "Rdr.h"
#include "RunFake.h"
#include "ZtmScn.h"

namespace {

// a.ztm: format 3 and three telegrams at 1, 4 and 8, eleven bytes.
const char kThree[] = "03 0100 41 0200 4243 0100 44";

struct TReadFailCase {
  const char* name;
  std::uint64_t at;   // bytes that can be read before the failure
  std::string fault;  // the fault line
  std::string verdict;
};

class ReadFailsPartWay : public ::testing::TestWithParam<TReadFailCase> {};

// The failure is reported where the walk meets it, with the positions of
// the telegram being read; the next file is checked as usual.
TEST_P(ReadFailsPartWay, FaultAndRunGoesOn) {
  const TReadFailCase& c = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/a.ztm", Hex(kThree));
  WriteFile(dir + "/b.ztm", Hex("08"));
  auto setup = [&](FaultSys& f) {
    f.err = 5;
    f.failReadName = "a.ztm";
    f.failReadAt = c.at;
  };
  TRun r = RunFake(dir, {"-s", "-e", "?.ztm"}, setup);
  const std::string a = c.fault + c.verdict + " src \"a.ztm\"\r\n";
  const std::string b = "ZtmScn: ok cnt 0 top 1 src \"b.ztm\"\r\n";
  const std::string cnt = c.verdict.substr(c.verdict.find("cnt ") + 4, 1);
  const std::string tail = "ZtmScn: files 2 ok 1 bad 1 cnt " + cnt + "\r\nTicks: N\r\n";
  const std::string out = MaskTicks(r.out);
  EXPECT_TRUE(out == a + b + tail || out == b + a + tail) << out;
  EXPECT_EQ(r.code, 1);
  // Without -s and -e the failure stops the run.
  r = RunFake(dir, {"a.ztm"}, setup);
  EXPECT_EQ(MaskTicks(r.out), "FIO2.Fatal: RdBin: ReadFile failed, error 5\r\nTicks: N\r\n");
  EXPECT_EQ(r.code, 255);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, ReadFailsPartWay,
    ::testing::Values(
        TReadFailCase{"AtFormatCode", 0,
                      "Rdr.Err: Read: cannot read file, error 5, pos 0 top 0\r\n",
                      "ZtmScn: bad cnt 0 pos 0 top 0"},
        TReadFailCase{"AtTelegram", 4, "Rdr.Err: Read: cannot read file, error 5, pos 4 top 4\r\n",
                      "ZtmScn: bad cnt 1 pos 4 top 4"},
        TReadFailCase{"InLength", 5, "Rdr.Err: Read: cannot read file, error 5, pos 4 top 4\r\n",
                      "ZtmScn: bad cnt 1 pos 4 top 4"},
        TReadFailCase{"InPayload", 7, "Rdr.Err: Read: cannot read file, error 5, pos 4 top 6\r\n",
                      "ZtmScn: bad cnt 1 pos 4 top 6"},
        TReadFailCase{"AtEnd", 11, "Rdr.Err: Read: cannot read file, error 5, pos B top B\r\n",
                      "ZtmScn: bad cnt 3 pos B top B"}),
    [](const ::testing::TestParamInfo<TReadFailCase>& i) { return std::string(i.param.name); });

// A file swapped for a directory (or anything the open refuses) between the
// listing and the open: its Open line, the refusal with the system's
// number, a bad verdict; the run goes on.
TEST(Lenient, OpenRefusedAfterListing) {
  const std::string dir = TempDir();
  WriteFile(dir + "/a.ztm", Hex("03 0100 41"));
  auto setup = [](FaultSys& f) { f.openFails = {{"a.ztm", 21}}; };
  TRun r = RunFake(dir, {"-v", "-e", "a.ztm"}, setup);
  EXPECT_EQ(MaskTicks(r.out).substr(r.out.find("Rdr.Msg:")),
            OpenLine(0, "a.ztm", 0) + FaultLine("Open: cannot open file, error 21", "0", "0") +
                DoneLine(0) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunFake(dir, {"-v", "a.ztm"}, setup);
  EXPECT_EQ(MaskTicks(r.out).substr(r.out.find("FIO2")),
            "FIO2.Fatal: OpenRead: CreateFile failed, error 21\r\n" + DoneLine(0) + kTicks);
  EXPECT_EQ(r.code, 255);
}

// In JSON records: a refusal carries the system's number beside its text,
// and a failure that stops the run is a record of its own.
TEST(Lenient, JsonRecordsOfSystemFailures) {
  const std::string dir = TempDir();
  WriteFile(dir + "/a.ztm", Hex("03 0100 41"));
  TRun r = RunFake(dir, {"-j", "a.ztm"}, [](FaultSys& f) { f.openFails = {{"a.ztm", 13}}; });
  EXPECT_EQ(MaskTicks(r.out).substr(0, r.out.rfind("{\"ms\"")),
            "{\"path\":\"a.ztm\",\"status\":\"bad\",\"fmt\":0,\"cnt\":0,\"top\":0,\"fault\":{"
            "\"text\":\"Open: cannot open file\",\"error\":13,\"pos\":0,\"top\":0}}\n"
            "{\"files\":1,\"ok\":0,\"bad\":1,\"cnt\":0}\n");
  r = RunFake(dir, {"-j", "a.ztm"}, [](FaultSys& f) {
    f.err = 5;
    f.failClose = true;
  });
  EXPECT_EQ(r.out.substr(0, r.out.rfind("{\"ms\"")),
            "{\"fatal\":\"Close: CloseHandle failed, error 5\"}\n");
  EXPECT_EQ(r.code, 255);
}

// A file of 2^32 + 3 one-byte telegrams, made as it is read: the count in
// the Close line and the verdict does not wrap.
TEST(Lenient, TelegramCountBeyond32Bits) {
  const std::string out = InReader([](MemSys& m) -> std::string {
    const std::uint64_t tels = (1ull << 32) + 3;
    const std::uint64_t size = 1 + 3 * tels;
    std::string period;
    for (int k = 0; k < 4096; ++k)
      period += std::string("\x01\x00", 2) + static_cast<char>('A' + k % 26);
    m.Periodic(3, period, size);
    Config::data.vrb = true;
    Types::Copy(FNames::in, "mem.ztm");
    m.out.clear();
    Rdr::TReader r(*Rep::rep, TraceMemory(), TraceOptions());
    r.Open(FNames::in, FNames::ShownIn(), FNames::ShownCap());
    for (r.Read(); r.Ok();)  // telegram by telegram
      r.Read();
    const std::uint64_t cnt = r.Close().cnt;
    return m.out + "res " + std::to_string(cnt) + "\n";
  });
  EXPECT_EQ(out, OpenLine(1, "mem.ztm", 3) + CloseLine(1, 4294967299ull, "30000000A") +
                     "res 4294967299\n");
}

}  // namespace
