// The Windows backend's views under Wine: a view of a file that shrinks
// under it (here from outside, as Windows itself refuses to shrink a mapped
// file) fails under the guard, which answers false instead of ending the
// process, and stands again for the next view.  The POSIX backend's guard
// is Views_test's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "Child.h"
#include "Expect.h"

namespace {

#ifdef ZTMSCN_VIEW_EXE
// Runs the helper on file; once it has mapped it, shrinks the file to
// `to` bytes (or not, when to is the size), then lets it read.
std::string Helper(const std::string& file, off_t to, int& code) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    setenv("WINEPREFIX", ZTMSCN_WINEPREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    const std::string shown = Shown(file);  // as Windows names it
    execl(ZTMSCN_RUNNER, ZTMSCN_RUNNER, ZTMSCN_VIEW_EXE, shown.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // Wine's own processes may keep the pipe open: read lines, not to its
  // end, each within 20 s.
  std::string got;
  const auto until = [&](const char* mark, std::size_t count) {
    char b[256];
    for (;;) {
      std::size_t seen = 0;
      for (std::size_t k = 0; (k = got.find(mark, k)) != std::string::npos; ++k)
        ++seen;
      if (seen >= count) return;
      struct pollfd p = {out[0], POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return;
      const ssize_t n = read(out[0], b, sizeof b);
      if (n <= 0) return;
      got.append(b, static_cast<std::size_t>(n));
    }
  };
  until("mapped", 1);
  if (truncate(file.c_str(), to) != 0) got += "no truncate";
  if (write(in[1], "go\n", 3) != 3) got += "no go";
  close(in[1]);
  until("\n", 3);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string clean;
  for (char c : got)
    if (c != '\r') clean += c;
  return clean;
}

TEST(WinViews, GuardAgainstAFileThatShrank) {
  const std::string dir = TempDir();
  const std::string file = dir + "/f.ztm";
  const off_t kSize = 1 << 20;
  const struct {
    off_t to;
    const char* out;
  } kCases[] = {{kSize, "mapped\nwhole\nwhole\n"}, {4096, "mapped\nfailed\nfailed\n"}};
  for (const auto& c : kCases) {
    WriteFile(file, std::string(static_cast<std::size_t>(kSize), 'z'));
    int code = -1;
    EXPECT_EQ(Helper(file, c.to, code), c.out) << c.to;
    EXPECT_EQ(code, 0) << c.to;
  }
}
#endif

}  // namespace
