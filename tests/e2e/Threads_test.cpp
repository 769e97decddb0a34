// A run that cannot have a second thread (the system's limit on threads is
// reached) goes on with one and writes what one thread writes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"

namespace {

// Whether a user other than the owner may reach (search) every directory
// above path: a program built under /root (mode 0700) cannot be run as
// the user the test becomes.
bool OthersReach(const std::string& path) {
  for (std::size_t k = path.rfind('/'); k != std::string::npos && k > 0; k = path.rfind('/', k - 1)) {
    struct stat st;
    if (stat(path.substr(0, k).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

TEST(Threads, NoneToBeHad) {
  if (kWin) GTEST_SKIP() << "a limit on a user's threads is POSIX's";
  if (geteuid() == 0 && !OthersReach(ZTMSCN_EXE)) {
    GTEST_SKIP() << "the program lies where another user cannot reach it (" << ZTMSCN_EXE
                 << "): run from a place every user may search";
  }
  const std::string dir = TempDir();
  chmod(dir.c_str(), 0755);  // readable by the user the run becomes
  for (int k = 0; k < 8; ++k) {
    std::string b = "\x03";
    for (int t = 0; t <= k; ++t)
      b += std::string("\x03\x00", 2) + "abc";
    if (k == 5) b.resize(b.size() - 1);
    WriteFile(dir + "/t" + std::to_string(k) + ".ztm", b);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-s", "-e", "*.ztm"}, {"--progress", "-t", "*.ztm"}, {"-v", "*.ztm"}}) {
    const TRun free = RunExe(args, dir);
    // The program and its signal thread; the program alone, which then
    // takes the signals itself.
    for (const int limit : {2, 1}) {
      TExec how;
      how.threadLimit = limit + kToolThreads;
      const TRun held = RunExeWith(args, dir, how);
      EXPECT_EQ(held.sig, 0) << args[0] << " " << limit;
      EXPECT_EQ(MaskTicks(held.out), MaskTicks(free.out)) << args[0] << " " << limit;
      EXPECT_EQ(held.code, free.code) << args[0] << " " << limit;
      EXPECT_EQ(held.err, "") << args[0] << " " << limit;
    }
  }
}

}  // namespace
