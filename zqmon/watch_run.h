// What `zqmon watch` and `zqmon service` run once their options parsed:
// on Windows the loop, the console's stop keys and the service manager.
#pragma once

#include "watch.h"

namespace zqmon {

class Console;

int run_watch(const WatchOptions &opts, Console &c);
int run_service_install(const WatchOptions &opts, Console &c);
int run_service_uninstall(Console &c);
int run_service(const WatchOptions &opts, Console &c);

} // namespace zqmon
