// zqmon as a Windows service: the watch loop under the service control
// manager, which stops it orderly on stop and on shut-down.
#pragma once

#include <windows.h>

#include "watch.h"

namespace zqmon {

class Console;

constexpr const wchar_t *service_name = L"zqmon";

// Exit code of install and uninstall when the service manager refuses.
constexpr int service_refused = 5;

// Registers the service (automatic start) to run "zqmon service run" with
// these watch options; they are checked first (exit 2).
int service_install(const WatchOptions &opts, Console &c);
// Stops the service when it runs, then removes it.
int service_uninstall(Console &c);

// The loop that the service runs: it ends when the host's stop is set.
using ServiceLoop = int (*)(const WatchOptions &opts, Host &host);

// Entry of "zqmon service run", started by the service manager only.
int service_run(const WatchOptions &opts, ServiceLoop loop, Console &c);

} // namespace zqmon
