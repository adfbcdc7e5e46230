/*
 * Keeps two maps in step under one mutex: each connection with its running task ids, and each task
 * id with the connection running it. Opened adds a connection, Dispatch records a task in both
 * maps, and Finished, Forget or CloseAll takes it out again. Messages are sent and connections
 * closed while the mutex is held, so a connection's Send or Close must not call back into the hub
 * on the same thread.
 */
#include "service/push/hub.h"

#include <spdlog/spdlog.h>

namespace localservice::push {

std::string Frame(const std::string& type, const nlohmann::json& data) {
  return nlohmann::json{{"type", type}, {"data", data}}.dump();
}

void Hub::Opened(const http::PushIdentity& who, std::shared_ptr<http::PushConnection> connection) {
  std::lock_guard lock(mutex_);
  entries_[connection.get()] = Entry{who.userId, who.session, connection, {}};
  spdlog::info("用户 {} 的应用已连接推送通道", who.userId);
}

void Hub::Closed(const http::PushConnection* connection) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(connection);
  // A connection already dropped by CloseSession or CloseAll may still report its end; it is then
  // unknown here and ignored.
  if (found == entries_.end()) return;
  spdlog::info("用户 {} 的应用已断开推送通道", found->second.userId);
  Forget(found);
}

void Hub::CloseSession(const std::string& session) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Forget erases the current entry and invalidates its iterator, so the next one is taken
    // beforehand; erasing from a map leaves the others valid.
    auto next = std::next(it);
    if (it->second.session == session) {
      spdlog::info("用户 {} 的登录已结束，推送通道随之关闭", it->second.userId);
      it->second.connection->Close();
      Forget(it);
    }
    it = next;
  }
}

std::vector<std::string> Hub::Sessions() {
  std::lock_guard lock(mutex_);
  std::set<std::string> sessions;
  for (const auto& [key, entry] : entries_) sessions.insert(entry.session);
  return {sessions.begin(), sessions.end()};
}

void Hub::Forget(std::map<const http::PushConnection*, Entry>::iterator entry) {
  for (int64_t task : entry->second.running) owner_.erase(task);
  entries_.erase(entry);
}

void Hub::Send(int64_t userId, const std::string& type, const nlohmann::json& data) {
  std::string frame = Frame(type, data);
  std::lock_guard lock(mutex_);
  for (auto& [key, entry] : entries_) {
    if (entry.userId == userId) entry.connection->Send(frame);
  }
}

bool Hub::Dispatch(int64_t userId, int64_t taskId, bool speek) {
  std::lock_guard lock(mutex_);
  // The old assignment goes first, so a task sent again does not count against the connection that
  // had it.
  if (auto previous = owner_.find(taskId); previous != owner_.end()) {
    // Indexing creates no entry here: owner_ names only connections still in entries_, because
    // Forget clears both.
    entries_[previous->second].running.erase(taskId);
    owner_.erase(previous);
  }
  Entry* best = nullptr;
  for (auto& [key, entry] : entries_) {
    // The strict comparison gives a tie to the earlier entry: with 2, 1 and 1 running tasks, the
    // second connection is chosen.
    if (entry.userId == userId && (!best || entry.running.size() < best->running.size())) best = &entry;
  }
  if (!best) return false;
  best->running.insert(taskId);
  owner_[taskId] = best->connection.get();
  best->connection->Send(Frame("clipTask", {{"id", taskId}, {"speek", speek}}));
  return true;
}

void Hub::Finished(int64_t taskId) {
  std::lock_guard lock(mutex_);
  auto found = owner_.find(taskId);
  if (found == owner_.end()) return;
  if (auto entry = entries_.find(found->second); entry != entries_.end()) entry->second.running.erase(taskId);
  owner_.erase(found);
}

void Hub::Cancel(int64_t userId, int64_t taskId) {
  std::string frame = Frame("cancelTask", {{"id", taskId}});
  std::lock_guard lock(mutex_);
  if (auto found = owner_.find(taskId); found != owner_.end()) {
    // The task stays assigned after this; only Finished, a new Dispatch or the loss of the
    // connection releases it.
    entries_[found->second].connection->Send(frame);
    return;
  }
  for (auto& [key, entry] : entries_) {
    if (entry.userId == userId) entry.connection->Send(frame);
  }
}

bool Hub::IsRunning(int64_t taskId) {
  std::lock_guard lock(mutex_);
  return owner_.contains(taskId);
}

size_t Hub::ConnectionCount(int64_t userId) {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (auto& [key, entry] : entries_) count += entry.userId == userId;
  return count;
}

void Hub::CloseAll() {
  std::lock_guard lock(mutex_);
  for (auto& [key, entry] : entries_) entry.connection->Close();
  entries_.clear();
  owner_.clear();
}

}  // namespace localservice::push
