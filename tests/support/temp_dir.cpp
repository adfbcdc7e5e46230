/*
 * Gives a test its own working folder and puts back the environment variables it changes. Both
 * belong to the whole process, so tests that use them must not run side by side in one process.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#ifdef _WIN32
#include <random>
#include <string_view>
#endif
#include <sstream>
#include <string>

#include "common/base/path.h"

namespace testsupport {

#ifdef _WIN32
// The C runtime of Windows has no mkdtemp, setenv or unsetenv.
namespace {

// Overwrites the six X in place, so the pattern must be writable and contain them.
// create_directory returns false for a folder that already exists, which leads to another random
// name.
char* mkdtemp(char* pattern) {
  std::random_device random;
  const size_t x = std::string_view(pattern).rfind("XXXXXX");
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = 0; i < 6; ++i) pattern[x + i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    std::error_code error;
    if (std::filesystem::create_directory(base::Utf8Path(pattern), error)) return pattern;
  }
  return nullptr;
}

int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
// An empty value removes the variable on Windows, so setenv with "" unsets it there too.
int unsetenv(const char* name) { return _putenv_s(name, ""); }

}  // namespace
#endif

void TempDirTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zentacut-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = base::Utf8Path(pattern);
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
  // Leaves the folder before removing it, since Windows does not delete a process's current
  // folder.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    hadOld_ = true;
    old_ = old;
  }
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
