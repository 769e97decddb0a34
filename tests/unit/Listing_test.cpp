// Every entry a listing returns is accounted for, forced through the fault
// backend: an entry whose status cannot be read is a faulty file (never a
// skipped one), and a listing that fails part way is a faulty entry of its
// own, after the files it did list.  Without an option of ours the run
// stops, or ends the listing, as it always did.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"
#include "FaultSys.h"
#include "RunFake.h"
#include "ZtmScn.h"

namespace {

// The names of dir in the order its listing gives them.
std::vector<std::string> Listed(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  for (const dirent* e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  if (d != nullptr) closedir(d);
  return names;
}

std::string Ok(const std::string& path) {
  return "ZtmScn: ok cnt 1 top 4 src \"" + path + "\"\r\n";
}

// Three intact files of one telegram each.
class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"a.ztm", "b.ztm", "c.ztm"})
      WriteFile(dir + "/" + n, Hex("03 0100 41"));
    order = Listed(dir);
  }
  std::string dir = TempDir();
  std::vector<std::string> order;
};

// A name looked up alone (a list names its files one at a time) in a
// directory replaced since the last name of it (a day's directory rotated
// under the same path) is looked up in the directory the path names now.
TEST(ListingExact, DirectoryReplacedBetweenNames) {
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/day").c_str(), 0755), 0);
  WriteFile(dir + "/day/a.ztm", "a");
  Plat::TSys& sys = Plat::Native();
  const auto Found = [&](const std::string& name) {
    Plat::TFindData w;
    const Plat::THandle h = sys.FindFirst((dir + "/day/" + name).c_str(), &w);
    if (h == Plat::kInvalidHandle) return std::string("-");
    sys.FindEnd(h);
    return std::string(w.name);
  };
  EXPECT_EQ(Found("a.ztm"), "a.ztm");
  EXPECT_EQ(Found("b.ztm"), "-");
  ASSERT_EQ(rename((dir + "/day").c_str(), (dir + "/old").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/day").c_str(), 0755), 0);
  WriteFile(dir + "/day/b.ztm", "b");
  EXPECT_EQ(Found("a.ztm"), "-");
  EXPECT_EQ(Found("b.ztm"), "b.ztm");
}

struct TStatusCase {
  const char* name;
  std::uint32_t err;
};

class StatusUnreadable : public Listing, public ::testing::WithParamInterface<TStatusCase> {};

// The entry is listed but its status cannot be read (EUCLEAN on a damaged
// directory block, EIO, EACCES): its open tells the system's reason, the
// file is faulty and counted, and the others keep their verdicts.  Never
// "does not exist", never skipped.
TEST_P(StatusUnreadable, FaultyFileNotSkipped) {
  const std::uint32_t e = GetParam().err;
  auto setup = [&](FaultSys& f) {
    f.attrFails = {{"b.ztm", e}};
    f.openFails = {{"b.ztm", e}};
  };
  TRun r = RunFake(dir, {"-s", "-e", "*.ztm"}, setup);
  std::string want;
  for (const std::string& n : order) {
    if (n != "b.ztm") {
      want += Ok(n);
      continue;
    }
    want += FaultLine("Open: cannot open file, error " + std::to_string(e), "0", "0") +
            "ZtmScn: bad cnt 0 pos 0 top 0 src \"b.ztm\"\r\n";
  }
  EXPECT_EQ(MaskTicks(r.out), want + TotalLine(3, 2, 1, 2) + kTicks);
  EXPECT_EQ(r.code, 1);
  // Without -s and -e the refusal stops the run, as a refused open does.
  r = RunFake(dir, {"b.ztm"}, setup);
  EXPECT_EQ(MaskTicks(r.out), "FIO2.Fatal: OpenRead: CreateFile failed, error " +
                                  std::to_string(e) + "\r\n" + kTicks);
  EXPECT_EQ(r.code, 255);
}

INSTANTIATE_TEST_SUITE_P(Errors, StatusUnreadable,
                         ::testing::Values(TStatusCase{"Euclean", 117}, TStatusCase{"Eio", 5},
                                           TStatusCase{"Eacces", 13}),
                         [](const ::testing::TestParamInfo<TStatusCase>& i) {
                           return std::string(i.param.name);
                         });

// The file went away between the listing and its open (the system says
// at the open that it is not there, ENOENT and ERROR_FILE_NOT_FOUND
// alike): it does not exist, in a plain run too,
// where any other refusal of the open stops the program.
TEST_F(Listing, GoneBeforeItsOpen) {
  auto setup = [](FaultSys& f) { f.openFails = {{"b.ztm", 2}}; };
  const std::string fault = FaultLine("Open: files does not exist", "0", "0");
  TRun r = RunFake(dir, {"-s", "-e", "b.ztm"}, setup);
  EXPECT_EQ(MaskTicks(r.out), fault + "ZtmScn: bad cnt 0 pos 0 top 0 src \"b.ztm\"\r\n" +
                                  TotalLine(1, 0, 1, 0) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunFake(dir, {"b.ztm"}, setup);
  EXPECT_EQ(MaskTicks(r.out), fault + kTicks);
  EXPECT_EQ(r.code, 0);
}

// The listing saw a plain file, the open found something else (a FIFO or
// device swapped in; on Windows a device under a file's name): the file is
// faulty and never read, so nothing can hold the run.
TEST_F(Listing, OpenFindsNoPlainFile) {
  TRun r = RunFake(dir, {"-s", "-e", "b.ztm"}, [](FaultSys& f) { f.openFails = {{"b.ztm", 6}}; });
  EXPECT_EQ(MaskTicks(r.out), FaultLine("Open: not a plain file", "0", "0") +
                                  "ZtmScn: bad cnt 0 pos 0 top 0 src \"b.ztm\"\r\n" +
                                  TotalLine(1, 0, 1, 0) + kTicks);
  EXPECT_EQ(r.code, 1);
}

// The listing fails at its second entry: the first keeps its verdict, the
// directory gets its line and counts as a faulty entry.  The line of text,
// the record of JSON, and the plain run that ends the listing silently.
TEST_F(Listing, FailsPartWay) {
  auto setup = [&](FaultSys& f) { f.listFails = {{order[1], 5}}; };
  TRun r = RunFake(dir, {"-s", "-e", "*.ztm"}, setup);
  const std::string line = "ZtmScn: dir not listed whole, error 5 \".\"\r\n";
  EXPECT_EQ(MaskTicks(r.out), Ok(order[0]) + line + TotalLine(2, 1, 1, 1) + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunFake(dir, {"-e", "*.ztm"}, setup);  // -e alone: the line, and the code
  EXPECT_EQ(MaskTicks(r.out), line + kTicks);
  EXPECT_EQ(r.code, 1);
  r = RunFake(dir, {"-j", "*.ztm"}, setup);
  const std::string out = r.out.substr(0, r.out.rfind("{\"ms\""));
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "{\"path\":\".\",\"status\":\"bad\",\"fault\":{\"text\":\"dir not listed whole\","
            "\"error\":5}}\n{\"files\":2,\"ok\":1,\"bad\":1,\"cnt\":1}\n");
  r = RunFake(dir, {"-v", "*.ztm"}, setup);
  EXPECT_EQ(MaskTicks(r.out).substr(r.out.find("Rdr.Msg")),
            OpenLine(1, order[0], 3) + CloseLine(1, 1, "4") + DoneLine(1) + kTicks);
  EXPECT_EQ(r.code, 0);
}

// In a walk: a subdirectory whose listing fails part way has one line
// (its files' and its subdirectories' listings fail alike), and the walk
// goes on with the next directory.
TEST(ListingWalk, SubdirectoryFailsPartWay) {
  const std::string top = TempDir();
  ASSERT_EQ(mkdir((top + "/s").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/t").c_str(), 0755), 0);
  WriteFile(top + "/s/x.ztm", Hex("03 0100 41"));
  WriteFile(top + "/s/y.ztm", Hex("03 0100 41"));
  WriteFile(top + "/t/z.ztm", Hex("03 0100 41"));
  const std::vector<std::string> s = Listed(top + "/s");
  TRun r = RunFake(top, {"-r", "-s", "-e", "*.ztm"}, [&](FaultSys& f) {
    f.listFails = {{s[1], 28}};
  });
  const std::string sLines = Ok("s/" + s[0]) + "ZtmScn: dir not listed whole, error 28 \"s\"\r\n";
  const std::string tLines = Ok("t/z.ztm");
  const std::string tail = TotalLine(3, 2, 1, 2) + kTicks;
  const std::string out = MaskTicks(r.out);
  EXPECT_TRUE(out == sLines + tLines + tail || out == tLines + sLines + tail) << out;
  EXPECT_EQ(r.code, 1);
}

}  // namespace
