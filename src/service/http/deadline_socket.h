#pragma once
// Blocking reads and writes on a socket that give up when the peer is too
// slow: the stream through which Beast's synchronous algorithms read request
// bodies and write answers on a worker thread. Each wait lasts at most the
// stall time, and a transfer as a whole must keep an average rate after a
// grace period, so that a client trickling bytes cannot hold a worker.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

namespace localservice::http {

class DeadlineSocket {
 public:
  using Clock = std::chrono::steady_clock;

  DeadlineSocket(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds stall, uint64_t minRate)
      : socket_(socket), stall_(stall), minRate_(minRate) {}

  // Starts the clock of a new transfer (a body, an answer).
  void Begin() {
    start_ = Clock::now();
    moved_ = 0;
  }

  template <class Buffers>
  size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
    return Move(POLLIN, ec, [&] { return socket_.read_some(buffers, ec); });
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    return OrThrow([&](boost::beast::error_code& ec) { return read_some(buffers, ec); });
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
    return Move(POLLOUT, ec, [&] { return socket_.write_some(buffers, ec); });
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    return OrThrow([&](boost::beast::error_code& ec) { return write_some(buffers, ec); });
  }

 private:
  // Runs one read or write once the socket is ready for it, counting what moved.
  template <class Op>
  size_t Move(short events, boost::beast::error_code& ec, Op op) {
    if (!Wait(events, ec)) return 0;
    size_t n = op();
    moved_ += n;
    return n;
  }
  template <class Op>
  static size_t OrThrow(Op op) {
    boost::beast::error_code ec;
    size_t n = op(ec);
    if (ec) throw boost::beast::system_error(ec);
    return n;
  }

  // Waits until the socket is ready for `events`; false with a time-out
  // error when the stall time or the transfer's deadline passed first.
  bool Wait(short events, boost::beast::error_code& ec) {
    auto now = Clock::now();
    // At the minimum rate, what has moved so far buys this much time.
    auto earned = std::chrono::milliseconds(moved_ * 1000 / minRate_);
    auto limit = std::min(now + stall_, start_ + stall_ + earned);
    if (limit <= now) {
      ec = boost::asio::error::timed_out;
      return false;
    }
    int timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(limit - now).count());
#ifdef _WIN32
    WSAPOLLFD wanted{socket_.native_handle(), events, 0};
    int ready = ::WSAPoll(&wanted, 1, timeout);
#else
    pollfd wanted{socket_.native_handle(), events, 0};
    int ready;
    do {
      ready = ::poll(&wanted, 1, timeout);
    } while (ready < 0 && errno == EINTR);
#endif
    if (ready == 0) {
      ec = boost::asio::error::timed_out;
      return false;
    }
    return true;  // a hang-up or error is reported by the read or write itself
  }

  boost::asio::ip::tcp::socket& socket_;
  std::chrono::milliseconds stall_;
  uint64_t minRate_;
  Clock::time_point start_ = Clock::now();
  uint64_t moved_ = 0;
};

}  // namespace localservice::http
