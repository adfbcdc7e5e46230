#pragma once
// The certificate authorities a TLS client trusts: the system's own.

#include <boost/asio/ssl/context.hpp>

namespace websocket {

// Linux: OpenSSL's default folder and bundle (Debian's ca-certificates).
// Windows: the certificates of the system's "ROOT" store, which OpenSSL
// does not read by itself.
void TrustSystemRoots(boost::asio::ssl::context& tls);

}  // namespace websocket
