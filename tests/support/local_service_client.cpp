#include "support/local_service_client.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <vector>
#include <stdexcept>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include "common/util/base64.h"
#include "common/util/md5.h"

namespace testsupport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

Answer ToAnswer(const httplib::Result& result) {
  Answer answer;
  if (!result) return answer;
  answer.http = result->status;
  answer.contentType = result->get_header_value("Content-Type");
  answer.contentEncoding = result->get_header_value("Content-Encoding");
  answer.raw = answer.contentEncoding == "gzip" ? Gunzip(result->body) : result->body;
  answer.body = nlohmann::json::parse(answer.raw, nullptr, false);
  if (answer.body.is_discarded()) answer.body = nullptr;
  return answer;
}

std::string Inflate(const std::string& bytes, int windowBits) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) throw std::runtime_error("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[65536];
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      inflateEnd(&stream);
      throw std::runtime_error("inflate failed");
    }
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  inflateEnd(&stream);
  return out;
}

uint32_t ReadUint32(const std::string& bytes, size_t at) {
  return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
         (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
}

}  // namespace

Answer ServiceClient::Post(const std::string& path, const nlohmann::json& body, const std::string& token,
                           bool gzip) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(120, 0);
  client.set_decompress(false);
  httplib::Headers headers = {{"Authorization", token}};
  if (gzip) headers.emplace("Accept-Encoding", "gzip");
  return ToAnswer(client.Post(path.c_str(), headers, body.dump(), "application/json; charset=utf-8"));
}

Answer ServiceClient::PostText(const std::string& path, const std::string& body, const std::string& token) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_decompress(false);
  return ToAnswer(client.Post(path.c_str(), {{"Authorization", token}}, body, "application/json; charset=utf-8"));
}

Answer ServiceClient::Get(const std::string& path) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_decompress(false);
  return ToAnswer(client.Get(path.c_str()));
}

std::string Gunzip(const std::string& bytes) { return Inflate(bytes, 15 + 16); }

Pixels DecodeServicePng(const std::string& dataUrl) {
  std::string prefix = "data:image/png;base64,";
  if (!dataUrl.starts_with(prefix)) throw std::runtime_error("not a PNG data address");
  std::string png = util::Base64Decode(dataUrl.substr(prefix.size())).value();
  Pixels pixels;
  int channels = 3;
  std::string compressed;
  for (size_t at = 8; at + 8 <= png.size();) {
    uint32_t length = ReadUint32(png, at);
    std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      pixels.width = static_cast<int>(ReadUint32(png, at + 8));
      pixels.height = static_cast<int>(ReadUint32(png, at + 12));
      channels = png[at + 17] == 6 ? 4 : 3;  // colour type 6: RGBA
    } else if (type == "IDAT") {
      compressed += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  std::string rows = Inflate(compressed, 15);
  size_t stride = static_cast<size_t>(pixels.width) * channels;
  for (int y = 0; y < pixels.height; ++y) {
    const char* row = &rows[y * (stride + 1) + 1];
    for (int x = 0; x < pixels.width; ++x) {
      pixels.rgb.append(row + x * channels, 3);
      if (channels == 4) pixels.alpha.push_back(row[x * channels + 3]);
    }
  }
  return pixels;
}

namespace {

// A point a few pixels inside the piece's edge and its mirror outside, in
// the tile's own coordinates: a hole of the piece's shape is darker at the
// first than at the second, all around.
struct EdgePair {
  int insideX, insideY, outsideX, outsideY;
};

std::vector<EdgePair> EdgePairs(const Pixels& tile) {
  auto solid = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < tile.width && y < tile.height &&
           uint8_t(tile.alpha[static_cast<size_t>(y) * tile.width + x]) >= 128;
  };
  constexpr int kDepth = 3;  // past the hole's soft outline
  std::vector<EdgePair> pairs;
  for (int y = 0; y < tile.height; ++y) {
    for (int x = 0; x < tile.width; ++x) {
      if (!solid(x, y) || (solid(x - 1, y) && solid(x + 1, y) && solid(x, y - 1) && solid(x, y + 1))) continue;
      // The outward direction: toward the clear pixels around this edge pixel.
      double nx = 0, ny = 0;
      for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
          int sign = solid(x + dx, y + dy) ? -1 : 1;
          nx += sign * dx;
          ny += sign * dy;
        }
      }
      double length = std::hypot(nx, ny);
      if (length == 0) continue;
      nx = nx / length * kDepth;
      ny = ny / length * kDepth;
      pairs.push_back({static_cast<int>(std::lround(x - nx)), static_cast<int>(std::lround(y - ny)),
                       static_cast<int>(std::lround(x + nx)), static_cast<int>(std::lround(y + ny))});
    }
  }
  return pairs;
}

// Light at each pixel, averaged with its eight neighbours to quiet the noise.
std::vector<double> SmoothLight(const Pixels& picture) {
  auto luma = [&](int x, int y) {
    x = std::clamp(x, 0, picture.width - 1);
    y = std::clamp(y, 0, picture.height - 1);
    const auto* p = reinterpret_cast<const uint8_t*>(&picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3]);
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  std::vector<double> light(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      double sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) sum += luma(x + dx, y + dy);
      }
      light[static_cast<size_t>(y) * picture.width + x] = sum / 9;
    }
  }
  return light;
}

}  // namespace

int SolveCaptcha(const std::string& imageDataUrl, const std::string& tileDataUrl, int tileY) {
  Pixels picture = DecodeServicePng(imageDataUrl);
  Pixels tile = DecodeServicePng(tileDataUrl);
  if (tile.alpha.empty()) throw std::runtime_error("the captcha's tile has no transparency");
  std::vector<EdgePair> pairs = EdgePairs(tile);
  std::vector<double> light = SmoothLight(picture);
  auto at = [&](int x, int y) {
    x = std::clamp(x, 0, picture.width - 1);
    y = std::clamp(y, 0, picture.height - 1);
    return light[static_cast<size_t>(y) * picture.width + x] + 4;
  };
  // The place where most pairs agree: the inside point clearly darker than
  // the outside one. A hole of another shape fails where its outline parts
  // from the tile's; shading and background change only scale both points.
  int best = -1, bestAgreeing = -1;
  for (int left = 0; left + tile.width <= picture.width; ++left) {
    int agreeing = 0;
    for (const auto& pair : pairs) {
      agreeing += at(left + pair.insideX, tileY + pair.insideY) < 0.8 * at(left + pair.outsideX, tileY + pair.outsideY);
    }
    if (agreeing > bestAgreeing) best = left, bestAgreeing = agreeing;
  }
  return best;
}

std::string LastCode(const LogCapture& log, const std::string& phone) {
  std::regex pattern(phone + R"(.*(\d{6}))");
  std::string code;
  for (const auto& entry : log.Entries()) {
    std::smatch match;
    if (std::regex_search(entry, match, pattern)) code = match[1];
  }
  return code;
}

std::string PassText(const std::string& password) { return util::MD5(password); }

std::string SignUp(const ServiceClient& client, const LogCapture& log, const std::string& phone,
                   const std::string& password) {
  auto captcha = client.Post("/user/getcaptcha", {{"from", "soft"}}).body["data"];
  int x = SolveCaptcha(captcha["image_base64"], captcha["tile_base64"], captcha["tile_y"]);
  auto checked = client.Post("/user/checkcaptcha", {{"captcha_key", captcha["captcha_key"]}, {"X", x}, {"Y", captcha["tile_y"]}});
  EXPECT_EQ(checked.body["status"], 2) << checked.raw;
  auto sent = client.Post("/user/getsmscode",
                          {{"phone", phone}, {"type", 2}, {"key", captcha["captcha_key"]}, {"token", checked.body["data"]}});
  EXPECT_EQ(sent.body["status"], 2) << sent.raw;
  auto registered = client.Post("/user/register", {{"acc", phone}, {"pass", PassText(password)}, {"code", LastCode(log, phone)}});
  EXPECT_EQ(registered.body["status"], 2) << registered.raw;
  auto login = client.Post("/user/login", {{"acc", phone}, {"pass", PassText(password)}});
  EXPECT_EQ(login.body["status"], 2) << login.raw;
  return login.body["data"].value("token", "");
}

struct PushClient::State {
  net::io_context ioc;
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  std::thread reader;
  std::mutex mutex;  // guards messages and ended
  std::condition_variable arrived;
  std::deque<nlohmann::json> messages;
  bool ended = false;  // the service closed the channel (or it broke)
};

PushClient::PushClient() : state_(std::make_unique<State>()) {}

PushClient::~PushClient() { Close(); }

bool PushClient::Connect(int port, const std::string& token) {
  try {
    state_->ws = std::make_unique<websocket::stream<tcp::socket>>(state_->ioc);
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    state_->ws->next_layer().connect(endpoint);
    state_->ws->handshake("127.0.0.1:" + std::to_string(port), "/ws?app=1&token=" + token);
  } catch (const std::exception&) {
    state_->ws.reset();
    return false;
  }
  state_->reader = std::thread([state = state_.get()] {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (true) {
      state->ws->read(buffer, ec);
      if (ec) {
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->arrived.notify_all();
        return;
      }
      auto message = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      buffer.consume(buffer.size());
      std::lock_guard lock(state->mutex);
      state->messages.push_back(message);
      state->arrived.notify_all();
    }
  });
  return true;
}

void PushClient::Send(const std::string& text) {
  state_->ws->text(true);
  state_->ws->write(net::buffer(text));
}

std::optional<nlohmann::json> PushClient::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  if (!state_->arrived.wait_for(lock, timeout, [&] { return !state_->messages.empty(); })) return std::nullopt;
  auto message = state_->messages.front();
  state_->messages.pop_front();
  return message;
}

bool PushClient::WaitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->arrived.wait_for(lock, timeout, [&] { return state_->ended; });
}

std::optional<nlohmann::json> PushClient::NextOfType(const std::string& type, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto message = Next(left);
    if (!message) return std::nullopt;
    if (message->value("type", "") == type) return message;
  }
}

void PushClient::Close() {
  if (!state_->ws) return;
  beast::error_code ec;
  state_->ws->next_layer().shutdown(tcp::socket::shutdown_both, ec);
  state_->ws->next_layer().close(ec);
  if (state_->reader.joinable()) state_->reader.join();
  state_->ws.reset();
}

}  // namespace testsupport
