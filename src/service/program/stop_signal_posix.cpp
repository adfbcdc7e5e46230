/*
 * Stopping is a blocking wait rather than a handler: the signals are blocked first, threads
 * started later inherit that mask, and sigwait then takes whichever signal arrives.
 */
#include <pthread.h>
#include <sys/resource.h>

#include <csignal>

#include <spdlog/spdlog.h>

#include "service/program/stop_signal.h"

namespace localservice {

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  // A process may raise its soft limit up to the hard one without privileges; nothing is done when
  // the two already meet.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) spdlog::warn("无法提高可打开文件数的上限");
}

}  // namespace

// The signals are taken by sigwait, so every thread must have them blocked.
void PrepareForStopSignal() {
  sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Otherwise a write to a connection whose peer has gone could end the process; ignored, the
  // write fails with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();
}

void WaitForStopSignal() {
  sigset_t signals = StopSignals();
  int received = 0;
  sigwait(&signals, &received);
}

}  // namespace localservice
