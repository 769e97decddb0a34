// Runs a piece of a test in a child process with the reader set up over
// the memory backend (ReaderTrace.h): a fault that ends the process ends
// only the child.
#ifndef ZTMSCN_TESTS_INREADER_H
#define ZTMSCN_TESTS_INREADER_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Child.h"
#include "ReaderTrace.h"

// What fn returns is the child's standard output.
inline std::string InReader(const std::function<std::string(MemSys&)>& fn) {
  TRun r = RunFn([&] {
    static MemSys m;
    StartReader(m);
    const std::string verdict = fn(m);
    Plat::Native().Write(Plat::kOut, verdict.data(), verdict.size());
    Plat::Exit(0);
  });
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

#endif
