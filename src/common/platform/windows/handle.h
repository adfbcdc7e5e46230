/*
 * Move-only ownership of a Windows HANDLE, with null as the one empty state. The constructor folds
 * INVALID_HANDLE_VALUE into null, so ok() covers both ways in which Windows calls report failure.
 */
#pragma once
// Owns one Windows handle and closes it once.

#include <windows.h>

#include <utility>

namespace platform::windows {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Without this test a self-move would close the handle it is meant to keep.
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Close(); }

  HANDLE get() const { return handle_; }
  bool ok() const { return handle_ != nullptr; }
  void Close() {
    // The member is cleared as the handle is closed, so a later Close or the destructor does
    // nothing.
    if (handle_ != nullptr) CloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace platform::windows
