// The native build's side of platform.h: the tests' host.
#include "platform.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace zqmon {

// Binary mode keeps the bytes as they are, line ends included. A failed open leaves text
// untouched; an empty file is a success.
bool read_text_file(const std::string &path, std::string &text, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

std::string default_config_path() {
    return "";
}

std::string absolute_path(const std::string &path) {
    if (!path.empty() && path[0] == '/')
        return path;
    const char *pwd = std::getenv("PWD");
    return pwd ? std::string(pwd) + "/" + path : path;
}

bool run_within(int seconds, const std::function<void()> &work) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared ownership, because after a timeout this call returns while the detached thread still
    // runs and later writes done. Whatever work refers to must live that long too.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work] {
        work();
        std::lock_guard<std::mutex> lock(shared->m);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    // The predicate covers work that finished before the wait began, whose notification nobody
    // heard; false means the time ran out.
    return shared->cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return shared->done; });
}

void exit_now(int code) {
    std::_Exit(code);
}

// Handed out by reference, so a value stored here is what take_watchdog and watchdog_owner then
// report; 0 means nobody holds it.
unsigned long &native_watchdog_holder() {
    static unsigned long holder = 0;
    return holder;
}

bool take_watchdog(unsigned long &owner) {
    owner = native_watchdog_holder();
    return owner == 0;
}

unsigned long watchdog_owner() {
    return native_watchdog_holder();
}

long long unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Mutex::Mutex() : impl_(new std::mutex) {}
Mutex::~Mutex() {
    // The cast back gives delete the real type, so the mutex's destructor runs.
    delete static_cast<std::mutex *>(impl_);
}
void Mutex::lock() {
    static_cast<std::mutex *>(impl_)->lock();
}
void Mutex::unlock() {
    static_cast<std::mutex *>(impl_)->unlock();
}

} // namespace zqmon
