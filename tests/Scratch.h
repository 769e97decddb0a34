// A directory of a test's own, removed with all it holds when the test
// ends; standard C++ only, for the tests that also run as Windows programs.
#ifndef ZTMSCN_TESTS_SCRATCH_H
#define ZTMSCN_TESTS_SCRATCH_H

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

class TScratchDir {
 public:
  TScratchDir() {
    namespace fs = std::filesystem;
    const auto seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned long long k = 0; k < 100; ++k) {
      const fs::path p = fs::temp_directory_path() / ("ztmscn-" + std::to_string(seed + k));
      std::error_code e;
      if (fs::create_directory(p, e)) {
        dir_ = p;
        return;
      }
    }
    throw std::runtime_error("no scratch directory");
  }
  ~TScratchDir() {
    std::error_code e;
    std::filesystem::remove_all(dir_, e);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  // The path of `name` in it, the file made of bytes.
  std::string Put(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path p = dir_ / name;
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
    return p.string();
  }

 private:
  std::filesystem::path dir_;
};

#endif
