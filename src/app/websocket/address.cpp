/*
 * Prepares a websocket connection from a URL: it adds the sign-in parameters, splits the address
 * into host, port and request target, and picks a proxy from the environment. WithSignIn works on
 * the URL's text, so it has to come before ParseAddress for the token to reach the target.
 * ProxyFor takes the parsed Address, because its host and its secure flag decide which settings
 * apply. Only ParseAddress reports errors.
 */
#include "app/websocket/address.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/base/text.h"
#include "common/base/env.h"
#include "common/util/base64.h"

namespace websocket {

namespace {

// Works byte by byte, so a UTF-8 character yields one escape per byte: "é" becomes "%C3%A9". The
// unsigned type matters, since std::isalnum is undefined for negative values.
std::string QueryEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// A query part unescaped; a malformed one is kept as it was written.
std::string QueryUnescape(std::string_view text) { return base::QueryUnescape(text).value_or(std::string(text)); }

std::optional<std::string> Environment(const char* upper, const char* lower) {
  // The upper-case name is asked first and wins when both are set.
  for (const char* name : {upper, lower}) {
    if (auto value = base::NonEmptyEnv(name)) return value;
  }
  return std::nullopt;
}

bool Bypassed(const std::string& host) {
  // Loopback hosts skip the proxy whatever the environment says. "::1" is compared without
  // brackets because ParseAddress has removed them.
  if (host == "localhost" || host.starts_with("127.") || host == "::1") return true;
  auto list = Environment("NO_PROXY", "no_proxy");
  if (!list) return false;
  size_t start = 0;
  while (start <= list->size()) {
    size_t comma = list->find(',', start);
    std::string entry = list->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An entry of nothing but spaces ends up empty: the first erase gets npos and clears it, and
    // in the second npos + 1 wraps to 0.
    entry.erase(0, entry.find_first_not_of(' '));
    entry.erase(entry.find_last_not_of(' ') + 1);
    if (entry == "*") return true;
    if (!entry.empty()) {
      // ".lan" and "lan" mean the same. Both match the host "lan" and "nas.lan" but not "wlan",
      // because a longer host must have a dot before the entry.
      if (entry.front() == '.') entry.erase(0, 1);
      if (host == entry || (host.size() > entry.size() && host.ends_with("." + entry))) return true;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace

base::Result<Address> ParseAddress(const std::string& url) {
  Address address;
  std::string rest;
  if (url.starts_with("wss://")) {
    address.secure = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return base::Fail("the address must start with ws:// or wss://");
  }
  size_t slash = rest.find_first_of("/?");
  std::string authority = rest.substr(0, slash);
  address.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (address.target.front() == '?') address.target = "/" + address.target;
  if (authority.find('@') != std::string::npos) return base::Fail("the address must not carry a user name");
  // An IPv6 host has colons of its own, so the port is looked for only after the bracket:
  // "[::1]:8080" gives the host "::1" and the port "8080".
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string::npos) return base::Fail("the address has an unclosed [ in its host");
    address.host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty() && after.front() == ':') address.port = after.substr(1);
  } else {
    size_t colon = authority.rfind(':');
    address.host = authority.substr(0, colon);
    if (colon != std::string::npos) address.port = authority.substr(colon + 1);
  }
  if (address.host.empty()) return base::Fail("the address has no host");
  // Covers both a missing port and a bare trailing colon.
  if (address.port.empty()) address.port = address.secure ? "443" : "80";
  if (!std::all_of(address.port.begin(), address.port.end(), ::isdigit)) return base::Fail("the address has a bad port");
  return address;
}

// The query is taken apart, extended, sorted by name and escaped again, so its spelling may
// change. With the token "t", "?b=2&a=1" becomes "?a=1&app=1&b=2&token=t". The sort is stable, so
// repeated names keep their order.
std::string WithSignIn(const std::string& url, const std::string& token) {
  size_t question = url.find('?');
  std::string base = url.substr(0, question);
  std::vector<std::pair<std::string, std::string>> parameters;
  if (question != std::string::npos) {
    std::string query = url.substr(question + 1);
    size_t start = 0;
    while (start < query.size()) {
      size_t amp = query.find('&', start);
      std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      if (!pair.empty()) {
        size_t equals = pair.find('=');
        // A part without "=" is all name: "flag" gets an empty value and is written back as
        // "flag=".
        parameters.emplace_back(QueryUnescape(pair.substr(0, equals)),
                                equals == std::string::npos ? "" : QueryUnescape(pair.substr(equals + 1)));
      }
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  parameters.emplace_back("token", token);
  parameters.emplace_back("app", "1");
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += '&';
    query += QueryEscape(name) + "=" + QueryEscape(value);
  }
  return base + "?" + query;
}

std::optional<Proxy> ProxyFor(const Address& address) {
  if (Bypassed(address.host)) return std::nullopt;
  auto setting = address.secure ? Environment("HTTPS_PROXY", "https_proxy") : Environment("HTTP_PROXY", "http_proxy");
  if (!setting) return std::nullopt;
  std::string rest = *setting;
  if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  Proxy proxy;
  // The last "@" is the divider, so one inside the password does not cut the credentials short.
  if (auto at = rest.rfind('@'); at != std::string::npos) {
    // In a URL the credentials are percent-escaped, while Basic authorization encodes the plain
    // text, so they are unescaped first.
    proxy.authorization = "Basic " + util::Base64Encode(QueryUnescape(rest.substr(0, at)));
    rest = rest.substr(at + 1);
  }
  size_t colon = rest.rfind(':');
  proxy.host = rest.substr(0, colon);
  proxy.port = colon == std::string::npos ? "80" : rest.substr(colon + 1);
  // A setting without a host counts as no proxy rather than as an error.
  if (proxy.host.empty()) return std::nullopt;
  return proxy;
}

}  // namespace websocket
