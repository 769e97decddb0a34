// Console output, in child processes: CR LF line ends on both streams,
// texts cut at NUL, and whole lines from any number of threads.
#include <gtest/gtest.h>

#include <chrono>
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

// Every write of the program as its own piece on standard output: "[...]"
// for standard output, "<...>" for standard error, so that the parent sees
// the writes and their order in one stream.
class TMarked final : public Plat::TSysWrapper {
 public:
  explicit TMarked(Plat::TSys& t) : TSysWrapper(t) {}
  bool Write(Plat::TStream s, const char* p, std::size_t n) override {
    const std::string piece = (s == Plat::kOut ? "[" : "<") + std::string(p, n) +
                              (s == Plat::kOut ? "]" : ">");
    return target.Write(Plat::kOut, piece.data(), piece.size());
  }
};

// The console over TMarked, its lines in blocks.
void Marked() {
  static TMarked marked(*Plat::sys);
  Plat::sys = &marked;
  Con::InitModule();
  Con::Block(true);
}

// Blocked output: lines wait until the block is full, a Flush, a line on
// standard error or a last line, and then go out first, in one write.
TEST(Con, BlockedLinesKeepTheirOrder) {
  TRun r = RunFn([] {
    Marked();
    Con::WrLine(Plat::kOut, "a");
    Con::WrLine(Plat::kOut, "b");
    Con::WrLine(Plat::kErr, "e");
    Con::WrLine(Plat::kOut, "c");
    Con::Flush();
    Con::Flush();  // nothing waits: no write
    // A block's worth: the first write when the next line does not fit.
    const std::string line(998, 'x');
    for (int k = 0; k < 66; ++k)
      Con::WrLine(Plat::kOut, line.c_str(), static_cast<std::uint32_t>(line.size()));
    Con::WrLine(Plat::kOut, "d");
    Con::WrLastLine(Plat::kOut, "last", 5, std::chrono::steady_clock::now() + std::chrono::seconds(5),
                    7);
  });
  const std::string x = std::string(998, 'x') + "\r\n";
  std::string block, tail;
  for (int k = 0; k < 65; ++k)
    block += x;
  tail = x + "d\r\n";
  EXPECT_EQ(r.out, "[a\r\nb\r\n]<e\r\n>[c\r\n][" + block + "][" + tail + "][last\r\n]");
  EXPECT_EQ(r.code, 7);
}

// Without blocks every line is its own write, as always.
TEST(Con, UnblockedLinesGoOutOneByOne) {
  TRun r = RunFn([] {
    Marked();
    Con::WrLine(Plat::kOut, "a");
    Con::Block(false);  // what waits goes out
    Con::WrLine(Plat::kOut, "b");
    Con::WrLine(Plat::kOut, "c");
    Plat::sys->Exit(0);
  });
  EXPECT_EQ(r.out, "[a\r\n][b\r\n][c\r\n]");
}

}  // namespace
