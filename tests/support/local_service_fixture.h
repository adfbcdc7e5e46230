#pragma once
// A local service on a free loopback port with its data in the test's own
// temporary folder; Restart() stops it and starts it again on the same data.

#include <csignal>
#include <memory>

#include "service/program/service.h"
#include "support/local_service_client.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace testsupport {

class LocalServiceTest : public TempDirTest {
 protected:
  void SetUp() override {
    // A refused upload may close the connection while the client still writes.
    std::signal(SIGPIPE, SIG_IGN);
    TempDirTest::SetUp();
    Start();
  }
  void TearDown() override {
    service.reset();
    TempDirTest::TearDown();
  }
  void Start() {
    localservice::Options options;
    options.dataDir = (dir() / "service").string();
    options.desktopNotifications = false;
    options.readLocalSources = !shared;
    auto started = localservice::Service::Start(options);
    ASSERT_TRUE(started) << started.error().message;
    service = std::move(*started);
    client = std::make_unique<ServiceClient>(service->Port());
  }
  void Restart() {
    service.reset();
    Start();
  }

  // Set before SetUp: the service is one that members share, which reads
  // nothing of this machine but their uploads.
  bool shared = false;
  LogCapture log;
  std::unique_ptr<localservice::Service> service;
  std::unique_ptr<ServiceClient> client;
};

}  // namespace testsupport
