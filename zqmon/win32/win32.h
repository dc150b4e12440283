// The Windows side of zqmon: the console, the loop's host, whole-file
// replace and the one UTF-8/UTF-16 pair. The service (service.cpp,
// service_install.cpp) and the binding of ZQ_IOC.dll (library.cpp) need
// nothing more than watch/service.h and board/session.h declare.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/console.h"
#include "os/host.h"
#include "watch/loop.h"
#include "watch/options.h"
#include "watch/service.h"

namespace zqmon {

// ---- text (console.cpp) -----------------------------------------------------

// UTF-8 to the system's wide strings and back.
std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &wide);

// Text to a console window goes through WriteConsoleW, so "°C" shows
// whatever the code page. Redirected output is written as UTF-8 bytes; the
// table then says "C" unless the console's output code page is UTF-8
// (chcp 65001), since the reader's code page is unknown. Errors go to
// stderr the same way, "zqmon: " first.
std::unique_ptr<Console> make_console();

// The command line as UTF-8, from the wide command line.
std::vector<std::string> utf8_arguments();

// ---- files (files.cpp) --------------------------------------------------------

// Writes DIR\NAME whole, through a temporary file in DIR: readers of the
// folder see the old file or the new one, never a part. On failure removes
// the temporary file and fills error with the system's reason.
bool replace_file(const std::string &dir, const char *name, const std::string &text,
                  std::string &error);

// DIR\NAME as the user wrote DIR.
std::string join_path(const std::string &dir, const char *name);

// The system's text for an error code, with the code: "Access is denied. (error 5)".
std::string system_error(unsigned long code);

// One argument as the C run time splits a command line: quoted, with the
// backslashes before a quote (and before the closing one) doubled; with
// always false, only when it is empty or holds a blank or a quote.
std::wstring quote_argument(const std::wstring &arg, bool always = true);

// ---- the loop's host (host.cpp, host_rules.cpp) -------------------------------

// What the rules' commands log through once they end; it outlives the
// host, which lets go of it when it goes (host_rules.cpp).
struct CommandLog;

// The stop event is its one wait point; its lines go to stderr.
class Win32Host : public Host {
public:
    // stop: a manual-reset event that someone sets to end the loop.
    // create: a missing folder is made (the service, installed before the
    // exporter that reads the folder).
    explicit Win32Host(HANDLE stop, bool create = false);
    ~Win32Host() override;
    Win32Host(const Win32Host &) = delete;
    Win32Host &operator=(const Win32Host &) = delete;
    bool wait(int seconds) override;
    bool prepare(const std::string &dir, std::string &error) override;
    void remove(const std::string &dir, const char *name) override;
    bool replace(const std::string &dir, const char *name, const std::string &text,
                 std::string &error) override;
    std::int64_t now() override;
    void log(EventType type, const std::string &line) override;
    std::string join(const std::string &dir, const char *name) override;
    // The rules' side (host_rules.cpp): the event log's source zqmon,
    // commands on a watcher thread each, the system's shutdown, and the
    // rules file and the ack queue in rules_folder().
    void event(int id, EventType type, const std::string &line) override;
    bool run(const Command &command, std::string &error) override;
    bool shutdown(int delay, const std::string &why, std::string &error) override;
    void cancel_shutdown() override;
    void write_rules_file(const std::string &status) override;
    void remove_rules_file() override;
    std::vector<std::string> take_acks() override;
    StateRead load_rule_state(std::size_t max_bytes, std::string &text,
                              std::string &error) override;
    bool save_rule_state(const std::string &text, std::string &error) override;
    std::string rule_state_path() override;
    // At an orderly stop: every command still running ends, with what it
    // started, one line each.
    void end_commands();
    bool read_alarm_counters(std::string &text, std::string &error) override;
    bool write_alarm_counters(const std::string &text, std::string &error) override;
    // The keepalive's file in rules_folder() (host_keepalive.cpp).
    bool write_keepalive_file(const std::string &text, std::string &error) override;
    bool read_keepalive_file(std::string &text) override;
    std::int64_t boot_time() override;

private:
    HANDLE stop_;
    bool create_;
    HANDLE events_ = nullptr;
    bool rules_file_failed_ = false;
    HANDLE state_lock_ = nullptr; // held while this loop keeps the rules' state
    std::string ack_moved_from_;  // the ack queue's name taken by a non-folder, once logged
    std::vector<std::string> applied_acks_; // deleted once the rules file says so
    std::shared_ptr<CommandLog> command_log_;
};

// ---- the bounded loop (bounded.cpp) --------------------------------------------

// The loop on a thread of its own, so that a stop is bounded even while a
// request is retried (the library retries a busy driver for up to 100 s).
// Returns the loop's code once it ends; after a stop request it waits
// stop_bound_seconds for it, calling pending() every second, then stops
// the watchdog with one request of its own (a few seconds at most) and
// gives up on the loop: abandoned is then true and the caller ends the
// process with exit_now.
constexpr int stop_bound_seconds = 15, stop_request_seconds = 4;
int run_bounded(const WatchOptions &opts, WatchLoop loop, Win32Host &host, HANDLE stop,
                const std::function<void()> &pending, bool &abandoned);

// Makes the folder and its missing parents; true when it is there (files.cpp).
bool make_folder(const std::wstring &dir, DWORD &code);

// ---- the service (service_install.cpp, service.cpp) ---------------------------

constexpr const wchar_t *service_name = L"zqmon";

// The service manager refused: one line (with a hint for the usual
// reasons), exit 5.
int refused_by_manager(Console &c, const char *what, DWORD code);

} // namespace zqmon
