#pragma once
// How the standalone service learns that it should stop: SIGINT or SIGTERM on
// Linux; Ctrl+C, Ctrl+Break, closing its console, signing out or shutting
// down on Windows.

namespace localservice {

// Called once, before any thread starts. On Linux it also takes every
// descriptor the system allows: each open connection holds one, and the
// server's own cap stays well within them.
void PrepareForStopSignal();

// Blocks until a stop is asked for.
void WaitForStopSignal();

}  // namespace localservice
