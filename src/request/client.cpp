// The shared client: one libcurl multi handle driven by a worker thread.
// Callers hand it a transfer and wait for it to finish; the multi handle
// owns the connection pool, so its limits hold for the whole process.

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "request/gzip.h"
#include "request/request.h"

namespace request {

namespace {

// One request in flight. The caller owns it and waits until `done`.
struct Transfer {
  CURL* easy = nullptr;
  std::stop_token stop;
  std::string body;
  char errorText[CURL_ERROR_SIZE] = {};
  CURLcode code = CURLE_OK;
  bool done = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// Called by libcurl while a transfer runs; a non-zero answer aborts it.
int CheckStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

class Client {
 public:
  static Client& Shared() {
    // Lives for the whole process; its worker is never stopped.
    static Client* client = new Client();
    return *client;
  }

  Reply Perform(const HttpRequest& request, int seconds, std::stop_token stop);

 private:
  Client();
  void Loop();
  void Configure(Transfer& transfer, const HttpRequest& request, curl_slist* headers, int seconds);

  CURLM* multi_ = nullptr;
  std::mutex mutex_;  // guards incoming_ and the `done` and `code` of every transfer
  std::condition_variable finished_;
  std::vector<Transfer*> incoming_;
};

Client::Client() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 30L);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 100L);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  std::thread([this] { Loop(); }).detach();
}

void Client::Loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      for (Transfer* transfer : incoming_) curl_multi_add_handle(multi_, transfer->easy);
      incoming_.clear();
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      CURLcode code = message->data.result;
      curl_multi_remove_handle(multi_, message->easy_handle);
      {
        std::lock_guard lock(mutex_);
        transfer->code = code;
        transfer->done = true;
      }
      finished_.notify_all();
    }
    // Woken early by new transfers and by stop requests.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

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
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, CheckStop);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Limits of the shared client.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(seconds));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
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
  if (!transfer.easy) return Reply{"", 0, util::Error("cannot create an HTTP transfer")};
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (const auto& [name, value] : request.headers) {
    // "Name;" sends a header whose value is empty instead of removing it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  Configure(transfer, request, headers, seconds);

  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(&transfer);
  }
  curl_multi_wakeup(multi_);
  {
    // A stop wakes the worker so that the abort is seen at once.
    std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi_); });
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&transfer] { return transfer.done; });
  }

  Reply reply;
  if (transfer.code != CURLE_OK) {
    std::string text = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(transfer.code);
    reply.error = util::Error(stop.stop_requested() ? kContextCanceled : text);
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
  if (context.stop_requested()) return Reply{"", 0, util::Error(kContextCanceled)};
  int limit = seconds >= 1 ? seconds : kDefaultSeconds;
  return Client::Shared().Perform(request, limit, context);
}

}  // namespace request
