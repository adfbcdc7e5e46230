#pragma once
// The push channel's side in the service: who is connected, and which
// connection runs which narration task. A user may run the application on
// several machines; a new clip goes to the connection with the fewest
// running tasks.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/http/server.h"

namespace localservice::push {

class Hub {
 public:
  void Opened(const http::PushIdentity& who, std::shared_ptr<http::PushConnection> connection);
  void Closed(const http::PushConnection* connection);
  // Closes the channels opened with a sign-in that has ended; nothing more
  // is sent on them.
  void CloseSession(const std::string& session);
  // The sign-ins of the open channels, each once.
  std::vector<std::string> Sessions();

  // Sends {"type": type, "data": data} to every connection of the user.
  void Send(int64_t userId, const std::string& type, const nlohmann::json& data);
  // Sends "clipTask" to the user's least busy connection; false when the
  // user has none.
  bool Dispatch(int64_t userId, int64_t taskId, bool speek);
  // The task no longer runs anywhere (finished, failed or taken back).
  void Finished(int64_t taskId);
  // Sends "cancelTask" to the connection running the task, or to all the
  // user's connections when none is known to run it.
  void Cancel(int64_t userId, int64_t taskId);
  bool IsRunning(int64_t taskId);
  size_t ConnectionCount(int64_t userId);
  // Drops every connection (the service is stopping).
  void CloseAll();

 private:
  struct Entry {
    int64_t userId = 0;
    std::string session;
    std::shared_ptr<http::PushConnection> connection;
    std::set<int64_t> running;
  };
  // Drops an entry and the tasks it ran; needs mutex_.
  void Forget(std::map<const http::PushConnection*, Entry>::iterator entry);

  std::mutex mutex_;  // guards entries_ and owner_
  std::map<const http::PushConnection*, Entry> entries_;
  std::map<int64_t, const http::PushConnection*> owner_;  // task id -> the connection running it
};

// The text frame of one push message.
std::string Frame(const std::string& type, const nlohmann::json& data);

}  // namespace localservice::push
