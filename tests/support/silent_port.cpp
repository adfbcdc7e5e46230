/*
 * Opens a listening socket on the loopback address and never accepts from it, so a client that
 * connects hears nothing. For Stalled it also starts non-blocking connections to its own port and
 * keeps them open as members.
 */
#include "support/silent_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

namespace testsupport {

SilentPort::SilentPort(Kind kind) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  // The port is still 0 at bind, so the kernel picks a free one; getsockname writes it back for
  // the fillers.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  // A backlog of 0 still queues one connection; the fillers take it.
  int backlog = kind == Kind::Stalled ? 0 : 16;
  if (!listener_.ok() || ::bind(listener_.get(), raw, sizeof address) != 0 || ::listen(listener_.get(), backlog) != 0 ||
      ::getsockname(listener_.get(), raw, &length) != 0) {
    throw std::runtime_error("cannot open a loopback listener");
  }
  port_ = ntohs(address.sin_port);
  if (kind != Kind::Stalled) return;
  for (auto& filler : fillers_) {
    filler.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    (void)::connect(filler.get(), raw, sizeof address);  // in progress or queued
  }
}

}  // namespace testsupport
