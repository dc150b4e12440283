// The loop on a thread of its own, so that a stop is bounded (win32.h).
#include "win32/win32.h"

#include "core/exit_codes.h"
#include "os/platform.h"
#include "zq_ioc.h"

#include <memory>
#include <string>

namespace zqmon {

namespace {

// What the loop's thread is given and what it hands back. code is read only once the thread has
// ended, so it needs no lock.
struct LoopThread {
    const WatchOptions *opts;
    WatchLoop loop;
    Win32Host *host;
    int code = 0;
};

DWORD WINAPI loop_thread(void *arg) {
    auto *t = static_cast<LoopThread *>(arg);
    t->code = t->loop(*t->opts, *t->host);
    return 0;
}

} // namespace

// Waits for the loop to end or for stop, then gives the loop stop_bound_seconds more, calling
// pending before each wait of up to a second. If abandoned comes back true, the thread may still
// be using opts and host, so the caller must end the process without destroying them, as
// console_watch does with exit_now.
int run_bounded(const WatchOptions &opts, WatchLoop loop, Win32Host &host, HANDLE stop,
                const std::function<void()> &pending, bool &abandoned) {
    abandoned = false;
    // Left to the process's end when abandoned: the thread may still use it.
    auto *t = new LoopThread{&opts, loop, &host};
    HANDLE thread = CreateThread(nullptr, 0, loop_thread, t, 0, nullptr);
    // Without a thread the loop runs here, and its stop is not bounded.
    if (!thread) {
        t->code = loop(opts, host);
        int code = t->code;
        delete t;
        host.end_commands();
        return code;
    }
    HANDLE both[2] = {thread, stop};
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    // Tells the two wake-ups apart: a loop that ended by itself skips the grace period.
    bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    for (int s = 0; !ended && s < stop_bound_seconds; ++s) {
        pending();
        ended = WaitForSingleObject(thread, 1000) == WAIT_OBJECT_0;
    }
    if (ended) {
        CloseHandle(thread);
        int code = t->code;
        delete t;
        host.end_commands();
        return code;
    }
    abandoned = true;
    pending();
    // Shared with the request, so that a StopWdt returning after the time limit still has a valid
    // place to write.
    auto stopped = std::make_shared<bool>(false);
    bool answered = run_within(stop_request_seconds, [stopped] { *stopped = StopWdt() != 0; });
    host.log(EventType::warning,
             std::string("the round did not end within ") + std::to_string(stop_bound_seconds) +
                 " s of the stop (a busy driver): " +
                 (answered && *stopped ? "watchdog stopped, ending"
                                       : "the watchdog could not be stopped and may time out"));
    return answered && *stopped ? watch_ok : watch_down;
}

} // namespace zqmon
