#include <windows.h>

#include "service/program/stop_signal.h"

namespace localservice {

namespace {

HANDLE StopEvent() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Runs on a thread of the system's own. After a close, sign-out or shutdown
// event the system ends the process once this returns, so it waits for the
// service to have stopped (the main thread ends the process then).
BOOL WINAPI OnConsoleEvent(DWORD) {
  SetEvent(StopEvent());
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void PrepareForStopSignal() {
  StopEvent();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WaitForStopSignal() { WaitForSingleObject(StopEvent(), INFINITE); }

}  // namespace localservice
