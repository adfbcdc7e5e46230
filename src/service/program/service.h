#pragma once
// The local service: the HTTP contract the application speaks, its push
// channel at "/ws", and its data in one folder (the SQLite database and the
// uploaded and generated files beside it). It runs as its own program
// (zentacut-service) and inside the application when no service address
// is set.

#include <memory>
#include <string>

#include "common/base/result.h"

namespace localservice {

namespace accounts {
class Accounts;
}

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 takes a free port
  std::string dataDir = "service";
  // Show text-message codes as desktop notifications (besides the log).
  bool desktopNotifications = true;
  // Let a material's own path be read on this machine. Only for the service
  // inside the application, whose one user owns this machine; a service that
  // members share reads nothing but what they upload.
  bool readLocalSources = false;
};

class Service {
 public:
  static base::Result<std::unique_ptr<Service>> Start(const Options& options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Stops serving; open connections are ended.
  void Stop();
  int Port() const;
  // "http://HOST:PORT" and "ws://HOST:PORT/ws" as the service listens.
  std::string BaseUrl() const;
  std::string PushUrl() const;
  accounts::Accounts& Accounts();

  struct Parts;

 private:
  explicit Service(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace localservice
