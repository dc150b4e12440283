// What the portable code needs from the operating system beyond os/host.h:
// files, the program's folder, and a time limit around a call that may
// hang (the library retries a busy driver for up to 100 s per request).
// Windows in win32/platform_win32.cpp, the native build in
// native/platform_native.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zqmon {

// The whole file as bytes; on failure error gets the system's reason. At
// most max + 1 bytes are read: a longer text says the file is over max.
bool read_text_file(const std::string &path, std::string &text, std::string &error,
                    std::size_t max = std::size_t(-1));

// What a path names, without opening it.
enum class PathKind { none, file, folder, other };
PathKind path_kind(const std::string &path);
// Creates the folder (and those above it) when missing; false and why.
bool make_folder_path(const std::string &path, std::string &error);
// The names of the files in dir whose names end in suffix, in name
// order, at most max of them (folders and the like left out).
std::vector<std::string> files_in(const std::string &dir, const std::string &suffix,
                                  std::size_t max);
// Deletes a file; one already gone is no failure.
void remove_file(const std::string &path);
// DIR\NAME on Windows, DIR/NAME natively.
std::string path_in(const std::string &dir, const std::string &name);

// zqmon.toml beside the program; "" where there is no such place.
std::string default_config_path();

// The path made absolute against the current directory, as the user meant it.
std::string absolute_path(const std::string &path);

// Runs work on a thread of its own and waits up to seconds for it: true
// when it finished. On false the work still runs: the caller says so and
// ends the process with exit_now, which does not wait for it.
bool run_within(int seconds, const std::function<void()> &work);
[[noreturn]] void exit_now(int code);

// The watchdog's one owner: a watch with a keepalive holds a system-wide
// lock for as long as it runs, with its process id beside it.
// take_watchdog: true when this process holds it now (a holder that died
// leaves it free); else owner gets the holder's process id.
bool take_watchdog(unsigned long &owner);
// The holder's process id, 0 when none (or this process).
unsigned long watchdog_owner();
#ifndef _WIN32
// The tests' other process: its id, 0 for none.
unsigned long &native_watchdog_holder();
#endif

// This PC's names: its host name, its full DNS name, its NetBIOS name
// (those it has).
std::vector<std::string> this_pc_names();

// Unix seconds now.
long long unix_now();

// This PC's name, as the fleet's views list it ("" when the system gives
// none); natively $ZQ_HOST_NAME first (for the tests).
std::string host_name();

// Whether path names a program that can be started: a file (a bare name
// is looked up as the system would); else false and why.
bool is_program(const std::string &path, std::string &why);

// Writes DIR/NAME whole or not at all (a temporary file beside it, then a
// rename over it).
bool replace_text_file(const std::string &dir, const char *name, const std::string &text,
                       std::string &error);

// A file's last write in Unix seconds; false when it cannot be read.
bool file_modified(const std::string &path, long long &unix_seconds);

// Waits ms milliseconds.
void pause_ms(int ms);

// This process's id, and whether a process of that id runs.
unsigned long process_id();
bool process_running(unsigned long pid);
// Whether a process of that id runs this program (its image has this
// process's file name): a process id left in a file by a zqmon that has
// ended may have gone to another program since.
bool process_is_zqmon(unsigned long pid);

// Where a running watch or service writes its rules file
// (rules_status_name) and picks up acknowledgements (rules_ack_name): one
// folder for the console and the service, %ProgramData%\zqmon on Windows;
// natively $ZQ_RULES_DIR (for the tests), "" when unset.
std::string rules_folder();
constexpr const char *rules_status_name = "rules.json";
constexpr const char *rules_ack_name = "ack.txt";
// The latched rules kept across a restart (rules/retained.h).
constexpr const char *rules_state_name = "rules-state.json";
// Beside them, the alarm counters (watch/alarms.h), kept across restarts.
constexpr const char *alarm_counters_name = "alarms.json";

// A lock for what the HTTP threads share with the watch loop (MinGW's
// default thread model has no std::mutex).
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;
    void lock();
    void unlock();

private:
    void *impl_;
};

class Locked {
public:
    explicit Locked(Mutex &m) : m_(m) { m_.lock(); }
    ~Locked() { m_.unlock(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    Mutex &m_;
};

} // namespace zqmon
