// The decompressing sources under failures the system will not give on
// demand: a read refused part way through a compressed file is the
// system's failure ("cannot read file", its number), never damage; and a
// copy of it is not written.
#include <gtest/gtest.h>

#include <string>

#include "Child.h"
#include "Expect.h"
#include "Packed.h"
#include "RunFake.h"

namespace {

// 600 telegrams of 200 bytes in format 8 (bytes that do not compress), a
// zero length after them.
std::string Faulty() {
  std::string b(1, '\x08');
  std::uint32_t x = 7;
  for (int k = 0; k < 600; ++k) {
    b += std::string("\xC8\x00", 2);
    for (int j = 0; j < 200; ++j) {
      x = x * 1103515245u + 12345u;
      b += static_cast<char>(x >> 24);
    }
  }
  return b + std::string("\x00\x00", 2);
}

TEST(SrcRefused, ReadPartWayThroughCompressedFile) {
  const std::string dir = TempDir();
  for (const Packed::TCodec c : Packed::kCodecs) {
    const std::string packed = Packed::Pack(c, Faulty());
    ASSERT_GT(packed.size(), 4000u);
    const std::string name = std::string("f.ztm") + Packed::Suffix(c);
    WriteFile(dir + "/" + name, packed);
    TRun r = RunFake(dir, {"-j", "-e", name}, [&](FaultSys& f) {
      f.err = 5;
      f.failReadName = name;
      f.failReadAt = 3000;  // the head and a little more
    });
    EXPECT_NE(r.out.find("\"compressed\":\"" + std::string(Packed::Name(c)) + "\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"fault\":{\"text\":\"Read: cannot read file\",\"error\":5,"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.code, 1);
    // The copy reads the file again and is refused the same way.
    r = RunFake(dir, {"-x", name}, [&](FaultSys& f) {
      f.err = 5;
      f.failReadName = name;
      f.failReadAt = 3000;
    });
    EXPECT_NE(r.out.find("ZtmScn: not written, error 5 \"f.fix.ztm" + std::string(Packed::Suffix(c)) +
                         "\"\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(DirNames(dir), name + " ");
    std::remove((dir + "/" + name).c_str());
  }
}

}  // namespace
