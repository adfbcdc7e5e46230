#include "app/upload/client.h"

#include "app/config/app_config.h"

namespace upload {

request::Pool& UploadPool() {
  // Lives for the whole process, so connections to an upload server are reused.
  static request::Pool* pool = new request::Pool(request::Pool::Limits{.hostConnections = 20, .cachedConnections = 50});
  return *pool;
}

const std::string& UserAgent() {
  static const std::string name = [] {
    config::AppConfig app;
    return app.GetAppName() + "/" + app.GetVersion();
  }();
  return name;
}

void ApplyLimits(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 600L);
  // libcurl's connect limit would cover TCP and TLS together; the overall
  // limit stands in for it, the split limits are checked while it runs.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 600L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy overrides the environment's.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent().c_str());
}

}  // namespace upload
