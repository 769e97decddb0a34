// Console output, in child processes: CR LF line ends on both streams,
// texts cut at NUL, and whole lines from any number of threads.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Child.h"
#include "Con.h"

namespace {

// Console output: CR LF line ends on both streams, texts cut at NUL.
TEST(Con, LineEndsAndTexts) {
  TRun r = RunFn([] {
    char full[128];
    for (char& c : full)
      c = 'x';
    Con::WrStr(Plat::kOut, full);
    Con::WrLn(Plat::kOut);
    Con::WrStr(Plat::kOut, "a\r\nb\0hidden", 11);
    Con::WrLn(Plat::kOut);
    Con::WrStr(Plat::kOut, "n=");
    Con::WrCard(Plat::kOut, 0);
    Con::WrCard(Plat::kOut, 4294967295u);
    Con::WrLn(Plat::kOut);
    Con::WrStr(Plat::kErr, "e");
    Con::WrLn(Plat::kErr);
    Plat::sys->Exit(0);
  });
  EXPECT_EQ(r.out, std::string(128, 'x') + "\r\na\r\r\nb\r\nn=04294967295\r\n");
  EXPECT_EQ(r.err, "e\r\n");
  EXPECT_EQ(r.code, 0);
}

TEST(Con, LinesOfTwoThreadsNeverMix) {
  TRun r = RunFn([] {
    Con::InitModule();
    auto writer = [](const char* tag) {
      for (int k = 0; k < 2000; ++k) {
        Con::WrStr(Plat::kOut, tag, 8);
        Con::WrStr(Plat::kOut, "-piece-", 8);
        Con::WrCard(Plat::kOut, static_cast<std::uint32_t>(k));
        Con::WrLn(Plat::kOut);
      }
    };
    std::thread t(writer, "two");
    writer("one");
    t.join();
    Plat::sys->Exit(0);
  });
  std::istringstream in(r.out);
  std::string line;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    const auto dash = line.find("-piece-");
    ASSERT_NE(dash, std::string::npos) << line;
    const std::string tag = line.substr(0, dash);
    ASSERT_TRUE(tag == "one" || tag == "two") << line;
    ASSERT_TRUE(seen.insert(line).second) << "twice: " << line;
  }
  EXPECT_EQ(seen.size(), 4000u);
}

}  // namespace
