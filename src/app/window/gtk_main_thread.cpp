/*
 * Runs tasks from any thread as sources of the GLib main loop and counts them, so that Close can
 * refuse new ones and still turn the loop until the count is zero.
 */
#include "app/window/gtk_main_thread.h"

#include <glib.h>

namespace window {

namespace {

struct QueuedTask {
  std::function<void()> task;
};

gboolean RunTask(gpointer data) {
  static_cast<QueuedTask*>(data)->task();
  return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer data) { delete static_cast<QueuedTask*>(data); }

}  // namespace

void MainThread::Open() {
  owner_.store(std::this_thread::get_id());
  std::lock_guard lock(mutex_);
  open_ = true;
}

void MainThread::Close() {
  {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  auto hasPending = [this] {
    std::lock_guard lock(mutex_);
    return pending_ > 0;
  };
  while (hasPending()) g_main_context_iteration(nullptr, TRUE);
  owner_.store(std::thread::id());
}

bool MainThread::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  ++pending_;
  auto* queued = new QueuedTask{[this, task = std::move(task)] {
    // Runs without the lock, as the task may itself call Post, and counts as pending until it has
    // returned.
    task();
    std::lock_guard done(mutex_);
    --pending_;
  }};
  g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, queued, DeleteTask);
  return true;
}

}  // namespace window
