#pragma once
// Loopback ports that never answer, for testing connect time limits.

#include "common/base/unique_fd.h"

namespace testsupport {

class SilentPort {
 public:
  enum class Kind {
    // The kernel completes the TCP connection, then nothing is ever said.
    Mute,
    // The accept queue is full, so a new TCP connection never completes.
    Stalled,
  };

  explicit SilentPort(Kind kind);
  int Port() const { return port_; }

 private:
  base::UniqueFd listener_;
  base::UniqueFd fillers_[3];  // connections that fill the queue
  int port_ = 0;
};

}  // namespace testsupport
