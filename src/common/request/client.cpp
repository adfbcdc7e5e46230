// The shared client: one connection pool (request/pool.h) for every service
// request. Callers hand it a transfer and wait for it to finish; the pool
// owns the connections, so its limits hold for the whole process.

#include <curl/curl.h>

#include "common/request/gzip.h"
#include "common/request/phases.h"
#include "common/request/pool.h"
#include "common/request/request.h"

namespace request {

namespace {

// 30 s to open the TCP connection; the TLS handshake has only the overall limit.
const ConnectLimits kConnectLimits{std::chrono::seconds(30), std::nullopt};

// One request in flight, owned by the caller.
struct Transfer {
  CURL* easy = nullptr;
  std::stop_token stop;
  std::string body;
  ConnectWatch connecting{kConnectLimits};
  std::optional<std::string> connectTimeout;
  char errorText[CURL_ERROR_SIZE] = {};
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// Called by libcurl while a transfer runs; a non-zero answer aborts it.
int CheckStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->stop.stop_requested()) return 1;
  transfer->connectTimeout = transfer->connecting.Check(transfer->easy);
  return transfer->connectTimeout ? 1 : 0;
}

class Client {
 public:
  static Client& Shared() {
    // Lives for the whole process, as does its pool.
    static Client* client = new Client();
    return *client;
  }

  Reply Perform(const HttpRequest& request, int seconds, std::stop_token stop);

 private:
  void Configure(Transfer& transfer, const HttpRequest& request, curl_slist* headers, int seconds);

  Pool pool_{Pool::Limits{.hostConnections = 30, .cachedConnections = 100}};
};

void Client::Configure(Transfer& transfer, const HttpRequest& request, curl_slist* headers, int seconds) {
  CURL* easy = transfer.easy;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method != "GET" && request.method != "HEAD") {
    // No body: an explicit zero length, as a POST without content is sent.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, CheckStop);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Limits of the shared client.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(seconds));
  // libcurl's connect limit would also cut the TLS handshake short.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  // Straight to the service: an empty proxy overrides the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  // Bodies are decoded here only when the reply says gzip, so libcurl must
  // neither ask for nor undo any encoding by itself.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
}

// The reply's Content-Encoding, empty when there is none.
std::string ContentEncoding(CURL* easy) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, "Content-Encoding", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return "";
  return header->value;
}

Reply Client::Perform(const HttpRequest& request, int seconds, std::stop_token stop) {
  Transfer transfer;
  transfer.stop = stop;
  transfer.easy = curl_easy_init();
  if (!transfer.easy) return Reply{"", 0, base::Error("cannot create an HTTP transfer")};
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (const auto& [name, value] : request.headers) {
    // "Name;" sends a header whose value is empty instead of removing it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  Configure(transfer, request, headers, seconds);

  CURLcode code = pool_.Perform(transfer.easy, stop);

  Reply reply;
  if (code != CURLE_OK) {
    std::string text = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
    if (transfer.connectTimeout) text = *transfer.connectTimeout;
    reply.error = stop.stop_requested() ? base::Canceled() : base::Error(text);
  } else {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    if (ContentEncoding(transfer.easy).find("gzip") != std::string::npos) {
      auto plain = Gunzip(transfer.body);
      if (plain) reply.body = std::move(*plain);
      else reply.error = plain.error();
    } else {
      reply.body = std::move(transfer.body);
    }
  }
  curl_easy_cleanup(transfer.easy);
  curl_slist_free_all(headers);
  return reply;
}

}  // namespace

Reply Request(const HttpRequest& request, int seconds) {
  int limit = seconds >= 1 ? seconds : kDefaultSeconds;
  return Client::Shared().Perform(request, limit, std::stop_token());
}

Reply RequestWithContext(std::stop_token context, const HttpRequest& request, int seconds) {
  if (context.stop_requested()) return Reply{"", 0, base::Canceled()};
  int limit = seconds >= 1 ? seconds : kDefaultSeconds;
  return Client::Shared().Perform(request, limit, context);
}

}  // namespace request
