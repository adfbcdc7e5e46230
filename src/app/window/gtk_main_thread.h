#pragma once
// Hands work from any thread to the GTK main thread. GTK and WebKit objects
// may only be touched there, while bridge calls, event emitters and dialogs
// are asked for from tasks of their own.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace window {

class MainThread {
 public:
  // Called on the main thread when the window exists: work is accepted from now on.
  void Open();

  // Called on the main thread after the loop has ended: refuses new work and
  // runs everything queued before, so no one waits for an answer forever.
  void Close();

  bool IsCurrent() const { return std::this_thread::get_id() == owner_.load(); }

  // Queues `task` behind everything queued before it (same priority, so the
  // main loop runs them first in, first out). False when the window is gone.
  bool Post(std::function<void()> task);

  // Runs `question` on the main thread and waits for its answer; answers
  // `whenClosed` when the window is gone. Runs at once on the main thread.
  template <class T>
  T Ask(std::function<T()> question, T whenClosed) {
    if (IsCurrent()) return question();
    auto answer = std::make_shared<std::promise<T>>();
    auto future = answer->get_future();
    if (!Post([answer, question = std::move(question)] { answer->set_value(question()); })) return whenClosed;
    return future.get();
  }

 private:
  std::atomic<std::thread::id> owner_;
  std::mutex mutex_;  // guards open_ and pending_
  bool open_ = false;
  int pending_ = 0;  // tasks queued and not yet run
};

}  // namespace window
