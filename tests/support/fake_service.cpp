#include "support/fake_service.h"

#include <strings.h>
#include <zlib.h>

#include <stdexcept>

#include <httplib.h>

namespace testsupport {

FakeReply Envelope(const nlohmann::json& envelope) { return FakeReply{200, envelope.dump(), false, {}}; }

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& entry : headers) {
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::string Gzip(const std::string& plain) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int code = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    std::multimap<std::string, std::string> headers(request.headers.begin(), request.headers.end());
    int status = 404;
    std::string body;
    std::vector<std::pair<std::string, std::string>> replyHeaders;
    std::vector<RecordedPart> parts;
    for (const auto& [name, file] : request.files) parts.push_back({name, file.filename, file.content_type, file.content});
    Handle(request.method, request.path, headers, request.body, std::move(parts), status, body, replyHeaders);
    response.status = status;
    for (const auto& [name, value] : replyHeaders) response.set_header(name, value);
    // A type the server library never compresses on its own, so the test
    // alone decides the encoding.
    response.set_content(body, "application/octet-stream");
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  // One request per connection: a stop then never waits for idle clients.
  server_->set_keep_alive_max_count(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake service cannot listen on loopback");
  // The socket already listens, so connections queue until the loop accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the loop has started, so wait for it here.
  while (!server_->is_running()) std::this_thread::yield();
}

FakeService::~FakeService() {
  Release();
  server_->stop();
  thread_.join();
}

void FakeService::Reply(const std::string& path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  scripts_.erase(path);
  replies_[path] = std::move(reply);
}

void FakeService::ReplyWith(const std::string& path, Script script) {
  std::lock_guard lock(mutex_);
  replies_.erase(path);
  scripts_[path] = std::move(script);
}

namespace {

void Fill(const FakeReply& reply, int& status, std::string& body,
          std::vector<std::pair<std::string, std::string>>& headers) {
  status = reply.status;
  body = reply.gzip ? Gzip(reply.body) : reply.body;
  headers = reply.headers;
  if (reply.gzip) headers.emplace_back("Content-Encoding", "gzip");
}

}  // namespace

void FakeService::Handle(const std::string& method, const std::string& path,
                         const std::multimap<std::string, std::string>& headers, const std::string& body,
                         std::vector<RecordedPart> parts, int& status, std::string& replyBody,
                         std::vector<std::pair<std::string, std::string>>& replyHeaders) {
  RecordedRequest request{method, path, headers, body, std::move(parts)};
  Script script;
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    arrived_.notify_all();
    auto scripted = scripts_.find(path);
    if (scripted != scripts_.end()) {
      script = scripted->second;
    } else {
      auto found = replies_.find(path);
      if (found != replies_.end() && found->second.hold) {
        arrived_.wait(lock, [this] { return released_; });
        found = replies_.find(path);
      }
      if (found == replies_.end()) {
        status = 404;
        replyBody = "no reply scripted for " + path;
      } else {
        Fill(found->second, status, replyBody, replyHeaders);
      }
    }
  }
  if (script) Fill(script(request), status, replyBody, replyHeaders);
  arrived_.notify_all();
}

void FakeService::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  arrived_.notify_all();
}

std::vector<RecordedRequest> FakeService::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeService::RequestsTo(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> found;
  for (const auto& request : requests_) {
    if (request.path == path) found.push_back(request);
  }
  return found;
}

bool FakeService::WaitForRequests(const std::string& path, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] {
    size_t seen = 0;
    for (const auto& request : requests_) seen += request.path == path ? 1 : 0;
    return seen >= count;
  });
}

}  // namespace testsupport
