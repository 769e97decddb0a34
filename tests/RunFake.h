// Runs the whole program in a forked child over the fault backend (on the
// real system), from a given directory, for the unit tests that force a
// failure the system will not give on demand.
#ifndef ZTMSCN_TESTS_RUNFAKE_H
#define ZTMSCN_TESTS_RUNFAKE_H

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Child.h"
#include "FaultSys.h"
#include "ZtmScn.h"

// The program with the arguments, run in `dir` with the fake backend as
// `setup` leaves it.
inline TRun RunFake(const std::string& dir, const std::vector<std::string>& args,
                    const std::function<void(FaultSys&)>& setup) {
  return RunFn([&] {
    static FaultSys fake;
    Plat::sys = &fake;
    fake.args = {"ZtmScn"};
    fake.args.insert(fake.args.end(), args.begin(), args.end());
    setup(fake);
    if (chdir(dir.c_str()) != 0) Plat::Exit(201);
    ZtmScn::Main();
  });
}

#endif
