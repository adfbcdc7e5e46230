#pragma once
// Temporary and partly written files removed when a scope ends, whatever way
// it ends. A file already gone is no failure; another failure is logged, as
// it costs only disk space.

#include <string>
#include <vector>

namespace util {

class RemovedOnExit {
 public:
  RemovedOnExit() = default;
  explicit RemovedOnExit(std::string path) { paths_.push_back(std::move(path)); }
  explicit RemovedOnExit(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  ~RemovedOnExit();
  RemovedOnExit(const RemovedOnExit&) = delete;
  RemovedOnExit& operator=(const RemovedOnExit&) = delete;

  void Add(std::string path) { paths_.push_back(std::move(path)); }
  // The first file's path.
  const std::string& Path() const { return paths_.front(); }

 private:
  std::vector<std::string> paths_;
};

}  // namespace util
