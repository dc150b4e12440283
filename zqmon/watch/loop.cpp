#include "watch/loop.h"

#include "core/exit_codes.h"
#include "core/text.h"
#include "core/time.h"
#include "os/platform.h"
#include "print/keepalive.h"
#include "print/output.h"
#include "rules/engine.h"
#include "watch/alarms.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace zqmon {

bool keepalive_healthy(const Snapshot &snap, const Verdict &verdict, const WatchOptions &opts) {
    if (opts.keepalive_critical && verdict.state == State::critical)
        return false;
    return required_read(snap, opts);
}

bool required_read(const Snapshot &snap, const WatchOptions &opts) {
    if (!snap.opened || !snap.version_major.read)
        return false;
    if (!opts.keepalive_require.empty()) {
        for (int i : opts.keepalive_require)
            if (!snap.item[i].reading.read)
                return false;
        return true;
    }
    for (int i = 0; i < reading_count; ++i) {
        const Item &it = snap.item[i];
        bool monitored = it.monitored.read && it.monitored.value == 1;
        if (monitored && !opts.config.item[i].ignore && !it.reading.read)
            return false;
    }
    return true;
}

namespace {

enum class Health { unknown, up, partial, absent };

class Loop {
public:
    Loop(const WatchOptions &opts, Device &device, Host &host, RoundStore *store,
         Heartbeats *heartbeats)
        : opts_(opts), device_(device), host_(host), store_(store), heartbeats_(heartbeats),
          path_(opts.textfile_dir.empty() ? "" : host.join(opts.textfile_dir, textfile_name)),
          // A rule needs rounds to weigh: --once runs none.
          rules_(opts.once ? std::vector<RuleConfig>() : opts.config.rules, device, host),
          alarms_(opts.config, device, host) {
        loop_status_.interval = opts.interval;
        // --once is a look, not a watch: it records and clears nothing.
        loop_status_.alarms = !opts.once;
    }

    int run() {
        // The folder is checked before the board is touched: a setup
        // fault leaves the watchdog as it was.
        std::string error;
        if (!path_.empty() && !host_.prepare(opts_.textfile_dir, error)) {
            host_.log(EventType::warning, "cannot write " + path_ + ": " + error);
            return watch_textfile;
        }
        // At start the watchdog gets its counter and runs; from here on
        // each healthy round restarts it.
        if (opts_.keepalive && open()) {
            armed_ = device_.arm(opts_.keepalive);
            rearm_ = !armed_;
        }
        if (opts_.keepalive && !armed_)
            host_.log(EventType::warning,
                      "watchdog not started yet: starting it after the first good round");
        if (loop_status_.alarms)
            alarms_.load();
        std::string record;
        if (opts_.keepalive && host_.read_keepalive_file(record))
            parse_keepalive(record, record_);
        // The last run's clients and files are not this run's.
        record_.clients.clear();
        record_.files.clear();

        for (;;) {
            bool up = round();
            write();
            if (opts_.once)
                return stop(up ? watch_ok : watch_down);
            if (!host_.wait(opts_.interval))
                return stop(watch_ok);
        }
    }

private:
    bool open() {
        if (!opened_)
            opened_ = device_.open();
        return opened_;
    }

    bool round() {
        Snapshot snap;
        if (open())
            snap = device_.gather();
        failed_list_.clear();
        for (const char *request : snap.failed_requests) {
            count_read_error(request);
            if (failed_list_.find(request) == std::string::npos)
                failed_list_ += (failed_list_.empty() ? "" : ", ") + std::string(request);
        }
        // The latched bits as this round found them, for the history; the
        // book records them and clears those whose reading is back.
        std::array<bool, reading_count> latched{};
        for (int i = 0; i < reading_count; ++i)
            latched[i] = snap.item[i].alarm.read && snap.item[i].alarm.value;
        // Before the book clears the board's flag: the reset's cause, as
        // written before the kicks stopped, goes on the book's line.
        std::string reset_cause; // " (cause ...)" of a reset counted now
        if (first_ && opts_.keepalive)
            reset_cause = count_reset(snap.wdt.timeout.read && snap.wdt.timeout.value);
        if (loop_status_.alarms) {
            alarms_.round(snap, reset_cause);
            loop_status_.episodes = alarms_.counts().episodes;
            loop_status_.wdt_resets = alarms_.counts().wdt_resets;
            loop_status_.wdt_last_reset = alarms_.counts().wdt_last_reset;
        }
        // One verdict per round: every output of the round reads it.
        const Verdict verdict = judge(snap, opts_.config);
        rules_.round(snap, verdict, host_.now(), opts_.interval);
        loop_status_.rules = rules_.status();
        const bool healthy = keepalive_healthy(snap, verdict, opts_);
        unhealthy_ = healthy ? 0 : unhealthy_ + 1;
        const bool clients_ok = heartbeats_ok();
        // Why the kicks stop, written before they do: after the reset the
        // first round can say why it came.
        if (opts_.keepalive) {
            StopCause stop;
            if (!clients_ok)
                stop = {cause_.kind + " " + cause_.name, cause_.why, host_.now()};
            else if (unhealthy_ >= opts_.keepalive_rounds)
                stop = {"health",
                        std::to_string(unhealthy_) +
                            " unhealthy round(s) in a row (the driver or a required reading)",
                        host_.now()};
            if (stop.empty())
                record_.pending = StopCause();
            else if (record_.pending.empty())
                record_.pending = stop;
            save();
        }
        if (!loop_status_.alarms && first_ &&
            ((snap.wdt.timeout.read && snap.wdt.timeout.value) ||
             (snap.wdt.alarm.read && snap.wdt.alarm.value)))
            host_.log(EventType::warning,
                      "the board reports a watchdog time-out: the last reset was the "
                      "watchdog's" +
                          reset_cause + "; keeping on");
        first_ = false;
        // A short fault is ridden out for keepalive_rounds - 1 rounds; a
        // lasting one lets the watchdog reset the PC. After a restart of the
        // driver (the device reopened) it is programmed and started anew.
        bool wdt_ok = true;
        if (opts_.keepalive && opened_ && unhealthy_ < opts_.keepalive_rounds && clients_ok) {
            if (rearm_) {
                wdt_ok = device_.arm(opts_.keepalive);
                armed_ = armed_ || wdt_ok;
                rearm_ = !wdt_ok;
            } else {
                wdt_ok = device_.kick();
            }
        } else if (opts_.keepalive && opened_ && unhealthy_ == opts_.keepalive_rounds) {
            host_.log(EventType::warning,
                      std::to_string(unhealthy_) +
                          " unhealthy round(s) in a row: no longer restarting the watchdog");
        }
        // zq_up says the driver answers; a failed read of one item makes
        // that item unknown (and counts in zq_read_errors_total).
        const bool up = snap.complete() && wdt_ok;
        const bool answers = snap.opened && snap.version_major.read;
        if (up) {
            loop_status_.last_success = host_.now();
        } else {
            ++loop_status_.failed_rounds;
        }
        loop_status_.up = answers && wdt_ok;
        loop_status_.wdt_programmed = armed_ ? opts_.keepalive : 0;
        // A driver that no longer answers its version under an open handle
        // is gone as surely as one that cannot be opened.
        report(up ? Health::up : answers ? Health::partial : Health::absent, snap.requests_failed);
        text_ = exposition(snap, verdict, opts_.config, loop_status_);
        if (opts_.keepalive)
            text_ += keepalive_exposition(record_, host_.now());
        if (store_)
            store_round(*store_, snap, verdict, opts_.config, loop_status_.rules, text_, up,
                        host_.now(), required_read(snap, opts_), &latched,
                        opts_.keepalive ? &record_ : nullptr);
        // A device whose driver stopped answering is opened anew next
        // round: the driver may have been stopped and started again.
        if ((!healthy || !wdt_ok) && opened_) {
            device_.close();
            opened_ = false;
            rearm_ = true;
        }
        return loop_status_.up;
    }

    // The applications' heartbeats: their news logged, and whether every
    // required client and file is in time. A failing one stops the kicks
    // at once: its grace has already been given.
    bool heartbeats_ok() {
        if (!heartbeats_)
            return true;
        for (const auto &[type, line] : heartbeats_->take_log())
            host_.log(type, line);
        const KeepaliveCause cause =
            heartbeats_->judge(host_.now(), &record_.clients, &record_.files);
        cause_ = cause;
        if (!cause.ok && stopped_for_.empty() && opts_.keepalive)
            host_.log(EventType::warning,
                      escape_line("no longer restarting the watchdog: heartbeat " + cause.kind +
                                  " " + cause.name + ": " + cause.why));
        else if (cause.ok && !stopped_for_.empty() && opts_.keepalive)
            host_.log(EventType::information, "heartbeats in time again: restarting the watchdog");
        stopped_for_ = cause.ok ? "" : cause.kind + " " + cause.name;
        return cause.ok;
    }

    // The round after a reset by the watchdog: its cause, as written before
    // the kicks stopped, logged once and counted; a reset whose cause was
    // not written (a power cut, zqmon hung) is "unknown". The board's flag
    // stays until cleared: a restart in the same boot counts nothing new.
    std::string count_reset(bool timed_out) {
        if (!timed_out) {
            record_.pending = StopCause();
            return "";
        }
        const std::int64_t boot = host_.boot_time();
        if (record_.pending.empty() && !record_.last.empty() && boot &&
            std::llabs(record_.last_boot - boot) <= 10)
            return "";
        StopCause c = record_.pending;
        if (c.empty())
            c = {"unknown", "no cause was written before the reset (a power cut, or zqmon hung)",
                 0};
        ++record_.resets[c.cause];
        record_.last = c;
        record_.last_boot = boot;
        record_.pending = StopCause();
        // The cause comes back from a file in the state folder: escaped.
        return " (cause " + escape_text(c.cause) + ": " + escape_text(c.why) +
               (c.time ? "; the kicks stopped " + utc_time(c.time) : std::string()) + ")";
    }

    void save() {
        record_.pid = process_id();
        record_.time = host_.now();
        std::string error;
        const bool ok = host_.write_keepalive_file(keepalive_text(record_), error);
        if (!ok && record_written_)
            host_.log(EventType::warning, "cannot write the keepalive's state: " + error +
                                              " (the cause of a reset will be unknown)");
        record_written_ = ok;
    }

    void report(Health h, int failed) {
        if (h == health_)
            return;
        bool was_known = health_ != Health::unknown;
        health_ = h;
        switch (h) {
        case Health::up:
            if (was_known)
                host_.log(EventType::information, "monitor back: every read succeeds");
            break;
        case Health::partial:
            host_.log(EventType::warning, (failed ? std::to_string(failed) + " read(s) failed (" +
                                                        failed_list_ + "): their items unknown"
                                                  : std::string("the watchdog request failed")));
            break;
        case Health::absent:
            host_.log(EventType::warning,
                      "monitor driver not found (\\\\.\\Zqgauge): writing zq_up 0, "
                      "retrying every round");
            break;
        case Health::unknown:
            break;
        }
    }

    // A failed write (disk full, folder removed, a reader holding the old
    // file without delete sharing) is waited out, the first round's as any
    // other: the textfile's age tells the alerting.
    void write() {
        if (path_.empty())
            return;
        std::string error;
        bool ok = host_.replace(opts_.textfile_dir, textfile_name, text_, error);
        if (ok && !written_)
            host_.log(EventType::information, "writing " + path_ + " again");
        if (!ok && written_)
            host_.log(EventType::warning, "cannot write " + path_ + ": " + error);
        written_ = ok;
    }

    int stop(int code) {
        rules_.restore(!rules_.empty() && open());
        if (armed_) {
            bool stopped = open() && device_.disarm();
            if (!stopped) {
                host_.log(EventType::warning, "could not stop the watchdog: it will time out");
                code = watch_down;
            }
        }
        if (opened_)
            device_.close();
        if (opts_.keepalive && armed_) {
            record_.pending = StopCause();
            heartbeats_ = nullptr;
            record_.clients.clear();
            record_.files.clear();
            save();
        }
        // An orderly stop takes the file away: a file left behind would
        // say "up" for a monitor that no longer runs. A crash leaves it,
        // and its age raises the stale alert.
        if (!opts_.once && !path_.empty())
            host_.remove(opts_.textfile_dir, textfile_name);
        return code;
    }

    void count_read_error(const char *request) {
        auto &errors = loop_status_.read_errors;
        auto it = std::find_if(errors.begin(), errors.end(),
                               [request](const auto &e) { return e.first == request; });
        if (it == errors.end())
            errors.emplace_back(request, 1);
        else
            ++it->second;
    }

    const WatchOptions &opts_;
    Device &device_;
    Host &host_;
    RoundStore *store_;
    Heartbeats *heartbeats_;
    std::string stopped_for_; // the heartbeat that stopped the kicks, "" none
    KeepaliveCause cause_;    // this round's
    KeepaliveRecord record_;
    bool record_written_ = true;
    std::string path_; // "" without a textfile
    LoopStatus loop_status_;
    RuleEngine rules_;
    AlarmBook alarms_;
    std::string failed_list_; // this round's failed reads, for the log
    std::string text_;
    Health health_ = Health::unknown;
    bool opened_ = false;
    bool armed_ = false; // started by us: stopped again on an orderly stop
    bool rearm_ = true;  // program and start it at the next kick
    bool written_ = true;
    bool first_ = true;
    int unhealthy_ = 0; // rounds in a row that were not healthy
};

} // namespace

int watch(const WatchOptions &opts, Device &device, Host &host, RoundStore *store,
          Heartbeats *heartbeats) {
    return Loop(opts, device, host, store, heartbeats).run();
}

} // namespace zqmon
