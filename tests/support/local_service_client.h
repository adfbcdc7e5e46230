#pragma once
// A client of the local service for tests: JSON posts over real HTTP, the
// push channel over a real WebSocket, and the steps of a sign-up done as
// the page does them (captcha solved from its picture, code read from the
// log where the service delivers it).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/log_capture.h"

namespace testsupport {

struct Answer {
  int http = 0;
  nlohmann::json body;  // the envelope; null when the body is not JSON
  std::string raw;      // the body as received (after gzip decoding)
  std::string contentType;
  std::string contentEncoding;
};

class ServiceClient {
 public:
  explicit ServiceClient(int port) : port_(port) {}
  Answer Post(const std::string& path, const nlohmann::json& body = nlohmann::json::object(),
              const std::string& token = "", bool gzip = false) const;
  Answer PostText(const std::string& path, const std::string& body, const std::string& token = "") const;
  Answer Get(const std::string& path) const;
  int port() const { return port_; }

 private:
  int port_;
};

std::string Gunzip(const std::string& bytes);

// Pixels of a PNG that the service drew: 8-bit RGB or RGBA, unfiltered rows.
struct Pixels {
  int width = 0;
  int height = 0;
  std::string rgb;    // three bytes a pixel
  std::string alpha;  // one byte a pixel; empty when the picture has no alpha
};
Pixels DecodeServicePng(const std::string& dataUrl);

// The left edge of the captcha's hole, found as a person finds it: the
// place on the tile's row where the picture shows the tile's own shape, dark
// inside its outline and not outside. Decoy holes of other shapes lose.
int SolveCaptcha(const std::string& imageDataUrl, const std::string& tileDataUrl, int tileY);

// The last six-digit code the service delivered for `phone` (from the log).
std::string LastCode(const LogCapture& log, const std::string& phone);

// Captcha, code, registration and sign-in; returns the sign-in token.
std::string SignUp(const ServiceClient& client, const LogCapture& log, const std::string& phone,
                   const std::string& password);

// The MD5 text the application sends for a password.
std::string PassText(const std::string& password);

class PushClient {
 public:
  PushClient();
  ~PushClient();
  // Opens ws://127.0.0.1:PORT/ws?app=1&token=TOKEN; false when refused.
  bool Connect(int port, const std::string& token);
  void Send(const std::string& text);
  // The next message received, within the timeout.
  std::optional<nlohmann::json> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next message of this type, skipping others.
  std::optional<nlohmann::json> NextOfType(const std::string& type,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the service to end the channel: true when it did.
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport
