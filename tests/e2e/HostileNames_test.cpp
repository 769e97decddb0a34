// Oddly named and special entries, through the program (this machine
// only: FIFOs, sockets and devices): names are shown as they are, at most
// 127 characters reach the system, and nothing but a plain file matches.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "Child.h"
#include "Expect.h"

namespace {

// Names with blanks, quotes and bytes beyond ASCII are shown as they are.
TEST(HostileNames, OddCharacters) {
  const std::string dir = TempDir();
  const std::string odd[] = {"a b.ztm", "q\"uote.ztm", "\xC3\xBC\xC3\xA4.ztm"};
  for (const std::string& n : odd) {
    const std::string sub = dir + "/" + std::to_string(&n - odd);
    mkdir(sub.c_str(), 0755);
    WriteFile(sub + "/" + n, Hex("03 0100 41"));
    TRun r = RunExe({"-v", "*.ztm"}, sub);
    EXPECT_EQ(MaskTicks(r.out), ConfigLines(sub, false, true, false, "*.ztm") + OpenLine(1, n, 3) +
                                    CloseLine(1, 1, "4") + DoneLine(1) + kTicks);
  }
}

// Input paths of 127, 128 and 129 characters: at most 127 reach the system,
// so the longer ones name files that do not exist.
TEST(HostileNames, LengthLimit) {
  const std::string dir = TempDir();
  const std::string sub(40, 's');
  mkdir((dir + "/" + sub).c_str(), 0755);
  for (const std::size_t total : {127u, 128u, 129u}) {
    const std::string name(total - sub.size() - 1, static_cast<char>('a' + total - 127));
    WriteFile(dir + "/" + sub + "/" + name, Hex("03 0100 41"));
    TRun r = RunExe({"-d", P(sub + "/" + name)}, dir);
    EXPECT_EQ(MaskTicks(r.out),
              (total == 127 ? "ZtmScn: len 1 tel 41\r\n" : kNoInput) + std::string(kTicks))
        << total;
    EXPECT_EQ(r.code, 0);
  }
}

// FIFOs, sockets, devices, directories and dangling links never match: the
// program cannot block on them or read them.
TEST(HostileNames, SpecialEntriesNeverMatch) {
  const std::string dir = TempDir();
  mkfifo((dir + "/fifo.ztm").c_str(), 0644);
  mkdir((dir + "/dir.ztm").c_str(), 0755);
  symlink("nowhere", (dir + "/dangling.ztm").c_str());
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a {};
  a.sun_family = AF_UNIX;
  const std::string sock = dir + "/sock.ztm";
  sock.copy(a.sun_path, sizeof a.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  for (const std::string pat : {"*.ztm", "fifo.ztm", "sock.ztm", "dir.ztm", "dangling.ztm",
                                "/dev/null", "/dev/zero", "/dev/std*"}) {
    TRun r = RunExe({pat}, dir);
    EXPECT_EQ(MaskTicks(r.out), std::string(kNoInput) + kTicks) << pat;
    EXPECT_EQ(r.code, 0) << pat;
  }
  // Named exactly with an option of ours (an argument, a -m name, a list
  // line), a FIFO, a socket or a device is what the user named: never
  // opened for reading, its verdict 'not a plain file'.  A dangling link
  // names nothing; a pattern still passes them all by.
  const std::string notPlain = FaultLine("Open: not a plain file", "0", "0");
  for (const std::string name : {"fifo.ztm", "sock.ztm", "/dev/null", "/dev/zero"}) {
    const std::string bad = notPlain + "ZtmScn: bad cnt 0 pos 0 top 0 src \"" + name + "\"\r\n";
    TRun r = RunExe({"-s", "-e", name}, dir);
    EXPECT_EQ(MaskTicks(r.out), bad + TotalLine(1, 0, 1, 0) + kTicks) << name;
    EXPECT_EQ(r.code, 1) << name;
    r = RunExe({"-m", "-s", name, "dangling.ztm"}, dir);
    EXPECT_EQ(MaskTicks(r.out), bad + "ZtmScn: no match \"dangling.ztm\"\r\n" +
                                    TotalLine(2, 0, 2, 0) + kTicks)
        << name;
    WriteFile(dir + "/list", name + "\n");
    r = RunExe({"-l", "-s", "list"}, dir);
    EXPECT_EQ(MaskTicks(r.out), bad + TotalLine(1, 0, 1, 0) + kTicks) << name;
  }
  TRun r = RunExe({"-s", "-e", "*.ztm"}, dir);
  EXPECT_EQ(MaskTicks(r.out), std::string(kNoInput) + TotalLine(0, 0, 0, 0) + kTicks);
  EXPECT_EQ(r.code, 2);
  close(s);
}

}  // namespace
