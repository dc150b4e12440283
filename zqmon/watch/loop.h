// zqmon watch: every round gathers the board, judges it once, lets the
// rules act, writes the textfile that the exporters read and the HTTP
// store, and, with a keepalive, restarts the watchdog while the board's
// health holds (keepalive_healthy below), not on every read. The loop is
// portable; the device and the operating system come in through
// board/device.h and os/host.h, so a test runs it against fakes.
#pragma once

#include "board/device.h"
#include "core/snapshot.h"
#include "http/store.h"
#include "judge/verdict.h"
#include "os/host.h"
#include "watch/heartbeat.h"
#include "watch/options.h"

namespace zqmon {

// Whether a round keeps the watchdog alive: the driver answers (the
// version reads) and every required reading read, and with
// keepalive_critical the verdict is not critical. A failed read of a
// status flag, a mask or the buzzer shows in zq_up, never resets the PC.
bool keepalive_healthy(const Snapshot &snap, const Verdict &verdict, const WatchOptions &opts);
// The same without the verdict: the driver answers and the required
// readings read (what /healthz asks of a round).
bool required_read(const Snapshot &snap, const WatchOptions &opts);

// The loop, on sound options (check_options); returns a WatchExit. Each
// round goes to store too when given (the HTTP server's). With heartbeats,
// a keepalive also needs every required client and file in time.
int watch(const WatchOptions &opts, Device &device, Host &host, RoundStore *store = nullptr,
          Heartbeats *heartbeats = nullptr);

// The loop over the library (a Session), with the HTTP server when
// --listen is given: for the console and the service alike.
int watch_board(const WatchOptions &opts, Host &host);
using WatchLoop = int (*)(const WatchOptions &opts, Host &host);

} // namespace zqmon
