#pragma once
// A fresh temporary folder that a test works in; the process's working
// folder is moved into it for the test's life and everything is removed after.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Sets an environment variable for one scope and restores the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// The whole content of a file; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

}  // namespace testsupport
