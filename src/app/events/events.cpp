/*
 * Packs backend news into JSON and hands it to the shell context under an event name. The public
 * methods all go through Emit, which uses the context that Start stores; events sent before that
 * are dropped, not queued.
 */
#include "app/events/events.h"

#include "app/shell/context.h"

namespace events {

void to_json(nlohmann::json& j, const Progress& p) {
  j = {{"percent", p.percent}, {"stage", p.stage}, {"index", p.index}, {"count", p.count}};
  // Without an estimate the key is left out, not written as null.
  if (p.left) j["left"] = *p.left;
}

void to_json(nlohmann::json& j, const E& e) {
  j = {{"id", e.id}, {"status", e.status}, {"msg", e.msg}};
  if (e.progress) j["progress"] = *e.progress;
}

void to_json(nlohmann::json& j, const MergeVideoEvent& e) { j = {{"status", e.status}, {"msg", e.msg}}; }

void Events::Emit(const std::string& name, const nlohmann::json& data) {
  // Loaded once, so the pointer tested is the pointer used.
  if (shell::Context* context = context_.load()) context->Emit(name, data);
}

void Events::MsgEvent(const std::string& text) { Emit("msgEvent", text); }

void Events::ParseVideoEvent(int64_t id, int status, const std::string& message) {
  Emit("parseVideo", E{id, status, message, std::nullopt});
}

void Events::ParseVideoProgress(int64_t id, const std::string& message, const Progress& progress) {
  Emit("parseVideo", E{id, 1, message, progress});
}

void Events::MergeVideoEvent(int status, const std::string& message) {
  // The namespace is needed because inside the class the bare name means this method, not the
  // struct.
  Emit("mergeVideo", events::MergeVideoEvent{status, message});
}

}  // namespace events
