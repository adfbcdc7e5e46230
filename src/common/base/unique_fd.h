#pragma once
// An open file descriptor, closed on every way out.

#include <unistd.h>

namespace base {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Close(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

  // Closes the held descriptor, if any, and takes `fd` instead.
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

  // Closes now; the result of close(), so that a failing close can be
  // reported (0 when nothing was open).
  int Close() {
    int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_ = -1;
};

}  // namespace base
