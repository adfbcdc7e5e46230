/*
 * Sends a JSON request to the service and returns the outcome with its HTTP status. Request and
 * RequestBinary share the same steps: check the path, encode the body, build the headers, send. A
 * failure before sending has status 0. Request decodes an envelope, while RequestBinary hands back
 * raw bytes.
 */
#include "app/api/api.h"

#include "common/request/request.h"

namespace api {

namespace {

constexpr const char* kUserAgent = "QLMV V3.0";
constexpr const char* kJsonType = "application/json; charset=utf-8";

request::HttpRequest Build(const API& client, const std::string& method, const std::string& path,
                           const std::string& accept) {
  request::HttpRequest built;
  built.method = method;
  // Plain joining, with no slash added: the path must have passed CheckServicePath, because the
  // Authorization header goes to whatever host results.
  built.url = client.baseUrl + path;
  built.headers = {
      {"Accept", accept},
      {"Content-Type", kJsonType},
      {"Accept-Encoding", "gzip"},
      {"Authorization", client.Apikey},
      {"User-Agent", kUserAgent},
  };
  return built;
}

// The JSON text of a body; null means no body at all.
base::Result<std::optional<std::string>> EncodeBody(const nlohmann::json& body) {
  // Without this case dump() would send the four letters "null" as the body.
  if (body.is_null()) return std::optional<std::string>();
  try {
    return std::optional<std::string>(body.dump());
  } catch (const std::exception& e) {
    return base::Fail("{}", e.what());
  }
}

// A service path continues the base address; anything but "/..." could make
// the address name another host ("@evil.example/") and send it the token.
base::Status CheckServicePath(const std::string& path) {
  // An empty path fails here as well.
  bool plain = path.starts_with('/');
  // Spaces, control characters and DEL are refused, so "/a b" fails and a line break cannot get
  // into the address. The unsigned cast lets UTF-8 bytes above 0x7f pass where char is signed.
  for (char c : path) plain = plain && static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
  if (!plain) return base::Fail("服务路径无效: {}", path);
  return {};
}

}  // namespace

EnvelopeReply API::Request(const std::string& method, const std::string& path, const nlohmann::json& body) const {
  if (auto checked = CheckServicePath(path); !checked) return {std::unexpected(checked.error()), 0};
  auto encoded = EncodeBody(body);
  if (!encoded) return {std::unexpected(encoded.error()), 0};
  auto built = Build(*this, method, path, "application/json, text/plain, */*");
  built.body = std::move(*encoded);

  request::Reply reply = request::Request(built, request::kDefaultSeconds);
  if (reply.error) return {base::Fail(*reply.error), reply.status};
  // Only 200 counts; even a 204 is a failure, with its status kept for the caller.
  if (reply.status != 200) return {base::Fail("访问失败 {}", reply.status), reply.status};
  // The status stays 200 even when the envelope cannot be decoded.
  return {response::DecodeEnvelope(reply.body), 200};
}

BytesReply API::RequestBinary(std::stop_token context, const std::string& method, const std::string& path,
                              const nlohmann::json& body) const {
  if (auto checked = CheckServicePath(path); !checked) return {std::unexpected(checked.error()), 0};
  auto encoded = EncodeBody(body);
  if (!encoded) return {std::unexpected(encoded.error()), 0};
  auto built = Build(*this, method, path, "audio/wav, audio/*, */*");
  built.body = std::move(*encoded);

  request::Reply reply = request::RequestWithContext(context, built, request::kDefaultSeconds);
  if (reply.error) return {base::Fail(*reply.error), reply.status};
  // Unlike Request, any HTTP status comes back as a success, so the caller must check it before
  // treating the bytes as audio.
  return {std::move(reply.body), reply.status};
}

}  // namespace api
