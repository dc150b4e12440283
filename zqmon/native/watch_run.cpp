// The native build has no watch loop host: the loop itself is tested
// against fakes, and the program runs on Windows.
#include "watch_run.h"

#include "console.h"
#include "exit_codes.h"

namespace zqmon {

namespace {

int windows_only(Console &c) {
    c.err("watch and service run on Windows only");
    return exit_failed;
}

} // namespace

int run_watch(const WatchOptions &, Console &c) {
    return windows_only(c);
}
int run_service_install(const WatchOptions &, Console &c) {
    return windows_only(c);
}
int run_service_uninstall(Console &c) {
    return windows_only(c);
}
int run_service(const WatchOptions &, Console &c) {
    return windows_only(c);
}

} // namespace zqmon
