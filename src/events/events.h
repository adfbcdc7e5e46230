#pragma once
// Named events from the backend to the page (and to backend listeners).
// Emitting never fails; before the window exists there is nowhere to deliver.

#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {
class Context;
}

namespace events {

// Progress of a source submission ("parseVideo").
struct E {
  int64_t id = 0;
  int status = 0;
  std::string msg;
};
void to_json(nlohmann::json& j, const E& e);

// The end of a video merge ("mergeVideo").
struct MergeVideoEvent {
  int status = 0;
  std::string msg;
};
void to_json(nlohmann::json& j, const MergeVideoEvent& e);

class Events {
 public:
  void Start(shell::Context* context) { context_.store(context); }

  void MsgEvent(const std::string& text);
  void ParseVideoEvent(int64_t id, int status, const std::string& message);
  void MergeVideoEvent(int status, const std::string& message);

 private:
  void Emit(const std::string& name, const nlohmann::json& data);

  std::atomic<shell::Context*> context_{nullptr};
};

}  // namespace events
