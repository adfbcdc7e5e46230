#pragma once
// A scriptable stand-in for the Zentacut service, served on a free loopback
// port for the life of the object. Tests choose each path's reply (status,
// body, gzip, extra headers) and read back every request it received. The
// upload servers of later features are served the same way: script a reply
// for "/api/file/upload" and read the recorded multipart parts.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace testsupport {

struct FakeReply {
  int status = 200;
  std::string body;
  // Compress the body and say so in Content-Encoding.
  bool gzip = false;
  // Extra headers, e.g. {"Content-Encoding", "gzip"} over a plain body.
  std::vector<std::pair<std::string, std::string>> headers;
  // Keep the request waiting until Release(), to test cancellation.
  bool hold = false;
};

// A reply of status 200 whose body is the given envelope.
FakeReply Envelope(const nlohmann::json& envelope);

// One part of a multipart/form-data body.
struct RecordedPart {
  std::string name;
  std::string filename;
  std::string contentType;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;  // empty for a multipart form, whose parts are below
  std::vector<RecordedPart> parts;

  // The first value of a header (names compared without case), "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  nlohmann::json Json() const { return nlohmann::json::parse(body); }
};

// Compresses bytes into one gzip member.
std::string Gzip(const std::string& plain);

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Every later request to `path` (any method) gets this reply; paths
  // without one get 404.
  void Reply(const std::string& path, FakeReply reply);

  // Every later request to `path` is answered by `script`, called outside
  // the fake's lock (so several may run at once) with the recorded request.
  // Replaces a fixed reply for the same path.
  using Script = std::function<FakeReply(const RecordedRequest&)>;
  void ReplyWith(const std::string& path, Script script);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;

  // Waits until `count` requests to `path` have arrived; false on time-out.
  bool WaitForRequests(const std::string& path, size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Lets every held request answer (also done when the fake is destroyed).
  void Release();

 private:
  void Handle(const std::string& method, const std::string& path, const std::multimap<std::string, std::string>& headers,
              const std::string& body, std::vector<RecordedPart> parts, int& status, std::string& replyBody,
              std::vector<std::pair<std::string, std::string>>& replyHeaders);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;  // guards replies_ and requests_
  mutable std::condition_variable arrived_;
  std::map<std::string, FakeReply> replies_;
  std::map<std::string, Script> scripts_;
  std::vector<RecordedRequest> requests_;
  bool released_ = false;
};

}  // namespace testsupport
