/*
 * Runs one watch loop from two entries, a console run that builds its own host and a service run
 * that hands the loop over as a callback, and passes install and uninstall on.
 */
#include "watch_run.h"

#include "console.h"
#include "exit_codes.h"
#include "platform.h"
#include "watch_device.h"
#include "win32/host.h"
#include "win32/service.h"
#include "zq_ioc.h"

namespace zqmon {

namespace {

class ConsoleHost : public Win32Host {
public:
    ConsoleHost(HANDLE stop, Console &c) : Win32Host(stop), c_(c) {}
    void log(const std::string &line) override { c_.err(line); }

private:
    // Held by reference, so the Console must outlive the host.
    Console &c_;
};

// The loop over the library, for the console and for the service alike.
int loop(const WatchOptions &opts, Host &host) {
    std::string problem = check_options(opts);
    if (!problem.empty()) {
        host.log(problem);
        return watch_usage;
    }
    std::string error;
    if (!library_ready(error)) {
        host.log(error);
        return exit_failed;
    }
    // Both early returns lie above this call, so they leave no InitIoctl without its EndIoctl.
    InitIoctl();
    LibraryDevice device;
    int code = watch(opts, device, host);
    EndIoctl();
    return code;
}

} // namespace

int run_watch(const WatchOptions &opts, Console &c) {
    ConsoleHost host(console_stop_event(), c);
    int code = loop(opts, host);
    // Reached after a refused option or an unready library too, since loop reports both by return
    // code.
    console_stop_done();
    return code;
}

int run_service_install(const WatchOptions &opts, Console &c) {
    return service_install(opts, c);
}
int run_service_uninstall(Console &c) {
    return service_uninstall(c);
}
int run_service(const WatchOptions &opts, Console &c) {
    return service_run(opts, loop, c);
}

} // namespace zqmon
