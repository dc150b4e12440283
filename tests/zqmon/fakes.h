// The one fake board and the one fake host of zqmon's tests: the watch
// loop (watch_test) and the rules (rules_test) run against these.
//
// The board is a small model (three temperatures against a limit of 70 C,
// a fan, three outputs and the buzzer) that a test sets field by field, or
// a script of its own (opens, reads). Every request is logged in calls,
// with the host's wait, prepare and remove in the same list, so that a
// test sees their order; the requests that change the board (outputs,
// buzzer, event bits) are in changes too.
#pragma once

#include "board/device.h"
#include "os/host.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fakes {

constexpr int temp1 = 9, temp2 = 10, fan1 = 6;

class Device : public zqmon::Device {
public:
    bool open() override {
        const bool ok = opens ? opens() : present;
        calls.push_back(ok ? "open" : "open-fails");
        is_open = ok;
        return ok;
    }
    void close() override {
        calls.push_back("close");
        is_open = false;
    }
    zqmon::Snapshot gather() override {
        EXPECT_TRUE(is_open) << "gather on a closed device";
        calls.push_back("gather");
        return reads ? reads() : snapshot();
    }
    bool arm(int seconds) override { return answer("arm " + std::to_string(seconds)); }
    bool kick() override { return answer("kick"); }
    bool disarm() override { return answer("disarm"); }
    bool set_output(int n, bool on) override {
        change("out" + std::to_string(n) + (on ? " on" : " off"));
        out[n - 1] = on;
        return !fail;
    }
    bool start_buzzer(int a, int b) override {
        change("buzzer " + std::to_string(a) + " " + std::to_string(b));
        buzzer = 1;
        return !fail;
    }
    bool stop_buzzer() override {
        change("buzzer stop");
        buzzer = 0;
        return !fail;
    }
    bool clear_event(int e) override {
        change("clear " + std::to_string(e));
        if (clear_fails)
            return false;
        if (e == ZQ_EVENT_WDT)
            wdt_alarm = 0;
        if (e == temp1) // temp1's event bit has the item's number
            t1_alarm = 0;
        if (e >= ZQ_EVENT_UIN_FIRST && e <= ZQ_EVENT_UIN_LAST)
            uin_alarm[e - ZQ_EVENT_UIN_FIRST] = 0;
        return true;
    }

    // The model as one snapshot: every value read.
    zqmon::Snapshot snapshot() const {
        zqmon::Snapshot s;
        s.opened = present;
        if (!present)
            return s;
        s.version_major = s.version_minor = {true, 1};
        for (int i : {temp1, temp2}) {
            zqmon::Item &it = s.item[i];
            it.reading = {true, i == temp1 ? t1 : t2};
            it.limit = {true, 70};
            it.monitored = {true, 1};
            it.alarm = {true, i == temp1 ? t1_alarm : 0};
        }
        zqmon::Item &f = s.item[fan1];
        f.reading = {true, fan};
        f.limit = {true, 1000};
        f.monitored = {true, 1};
        f.alarm = {true, 0};
        s.wdt.timeout = {true, 0};
        s.wdt.alarm = {true, wdt_alarm};
        for (int n = 0; n < 3; ++n)
            s.out[n] = {true, out[n]};
        s.buzzer = {true, buzzer};
        for (int n = 0; n < 2; ++n)
            s.input[n].alarm = {true, uin_alarm[n]};
        s.ide_err = s.ide_hard[0] = s.ide_hard[1] = {true, 0};
        s.requests_failed = failed_reads;
        return s;
    }

    // The model.
    int t1 = 40, t2 = 40, t1_alarm = 0, fan = 3000, wdt_alarm = 0, failed_reads = 0;
    int out[3] = {0, 0, 0};
    int buzzer = 0;
    int uin_alarm[2] = {0, 0};
    bool clear_fails = false; // ClearEvent fails
    bool present = true;
    bool fail = false; // output and buzzer requests fail

    // A script in place of the model: whether open succeeds, what a gather
    // reads, and what happens at each of the host's waits.
    std::function<bool()> opens;
    std::function<zqmon::Snapshot()> reads;
    std::function<void()> waited;

    std::vector<std::string> failing; // watchdog requests that fail: "arm 10", "kick", "disarm"
    std::vector<std::string> calls;   // every request, and the host's wait, prepare, remove
    std::vector<std::string> changes; // the requests that change outputs, buzzer, event bits
    bool is_open = false;

private:
    bool answer(const std::string &call) {
        calls.push_back(call);
        for (const std::string &f : failing)
            if (f == call)
                return false;
        return true;
    }
    void change(const std::string &call) {
        calls.push_back(call);
        changes.push_back(call);
    }
};

class Host : public zqmon::Host {
public:
    // rounds: the loop's rounds before the stop request (wait answers false).
    explicit Host(Device &device, int rounds = 1) : device_(device), waits_(rounds - 1) {}

    bool wait(int seconds) override {
        device_.calls.push_back("wait " + std::to_string(seconds));
        if (device_.waited)
            device_.waited();
        clock += seconds;
        return waits_-- > 0;
    }
    bool prepare(const std::string &dir, std::string &error) override {
        device_.calls.push_back("prepare " + dir);
        error = "The system cannot find the path specified.";
        return folder_ok;
    }
    void remove(const std::string &dir, const char *name) override {
        EXPECT_EQ(dir + "\\" + name, textfile_dir + "\\zq_ioc.prom");
        device_.calls.push_back("remove");
        ++removed;
    }
    bool replace(const std::string &dir, const char *name, const std::string &text,
                 std::string &error) override {
        bool fails = false;
        if (!write_fails.empty()) {
            fails = write_fails.front();
            write_fails.pop_front();
        }
        if (fails) {
            error = "Access is denied.";
            return false;
        }
        EXPECT_EQ(dir, textfile_dir);
        EXPECT_STREQ(name, "zq_ioc.prom");
        files.push_back(text);
        return true;
    }
    std::int64_t now() override { return clock; }
    void log(zqmon::EventType type, const std::string &line) override {
        logs.push_back(line);
        log_types.push_back(type);
    }
    std::string join(const std::string &dir, const char *name) override {
        return dir + "\\" + name;
    }
    void event(int id, zqmon::EventType type, const std::string &line) override {
        static const char *const types[] = {"information", "warning", "error"};
        events.push_back(std::to_string(id) + " " + types[int(type)] + " " + line);
    }
    bool run(const zqmon::Command &c, std::string &error) override {
        commands.push_back(c);
        error = "The system cannot find the file specified.";
        return run_ok;
    }
    bool shutdown(int delay, const std::string &, std::string &) override {
        calls.push_back("shutdown " + std::to_string(delay));
        return true;
    }
    void cancel_shutdown() override { calls.push_back("cancel shutdown"); }
    void write_rules_file(const std::string &s) override { rules_file = s; }
    void remove_rules_file() override { rules_file = "gone"; }
    std::vector<std::string> take_acks() override {
        std::vector<std::string> a = acks;
        acks.clear();
        return a;
    }
    // The retained state: what a save wrote is what the next engine reads.
    zqmon::StateRead load_rule_state(std::size_t, std::string &text, std::string &error) override {
        ++state_loads;
        text = state;
        error = state_error;
        return state_read;
    }
    bool save_rule_state(const std::string &text, std::string &error) override {
        ++state_saves;
        if (state_save_fails) {
            error = "Access is denied.";
            return false;
        }
        state = text;
        state_read = zqmon::StateRead::read;
        return true;
    }
    std::string rule_state_path() override { return "C:\\ProgramData\\zqmon\\rules-state.json"; }
    bool read_alarm_counters(std::string &text, std::string &error) override {
        error = "";
        text = counters;
        return counters_exist;
    }
    bool write_alarm_counters(const std::string &text, std::string &error) override {
        error = "Access is denied.";
        if (counters_fail)
            return false;
        counters = text;
        counters_exist = true;
        return true;
    }
    bool write_keepalive_file(const std::string &t, std::string &) override {
        keepalive_file = t;
        return true;
    }
    bool read_keepalive_file(std::string &t) override {
        t = keepalive_file;
        return !t.empty();
    }
    std::int64_t boot_time() override { return boot; }
    std::string keepalive_file; // the keepalive's state file, "" none
    std::int64_t boot = 1765990000;

    std::int64_t clock = 1766000000;
    std::string textfile_dir = "C:\\textfile"; // the folder every write must go to
    std::vector<std::string> files;            // each textfile written, in order
    std::vector<std::string> logs;
    std::vector<zqmon::EventType> log_types; // each log line's severity
    std::deque<bool> write_fails;            // per write: whether it fails
    bool folder_ok = true;
    int removed = 0;

    std::vector<std::string> events, calls, acks; // calls: shutdown, cancel shutdown
    std::vector<zqmon::Command> commands;
    std::string rules_file; // the last one written; "gone" once removed
    bool run_ok = true;
    zqmon::StateRead state_read = zqmon::StateRead::none;
    std::string state, state_error; // the retained state; why it cannot be read
    bool state_save_fails = false;
    int state_loads = 0, state_saves = 0;
    // The alarm counters file of the state folder.
    std::string counters;
    bool counters_exist = false, counters_fail = false;

private:
    Device &device_;
    int waits_;
};

// The last writes of fake files (heartbeat files), by path: the host's
// file_modified for the tests that age them.
inline std::map<std::string, long long> written;
inline bool modified(const std::string &path, long long &t) {
    auto it = written.find(path);
    if (it == written.end())
        return false;
    t = it->second;
    return true;
}

} // namespace fakes
