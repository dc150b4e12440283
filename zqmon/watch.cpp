#include "watch.h"

#include "print.h"
#include "verdict.h"

#include <string>

namespace zqmon {

std::string check_options(const WatchOptions &opts) {
    if (opts.textfile_dir.empty())
        return "watch: --textfile DIR is required";
    if (opts.interval < 1 || opts.interval > interval_max)
        return "watch: --interval must be at least 1 second and at most " +
               std::to_string(interval_max) + " (a day)";
    if (opts.keepalive != 0 && (opts.keepalive < keepalive_min || opts.keepalive > keepalive_max))
        return "watch: --keepalive must be " + std::to_string(keepalive_min) + ".." +
               std::to_string(keepalive_max) + " seconds (the watchdog counter)";
    // Two rounds fit in the counter, so one slow or failed round alone
    // does not reset the PC.
    if (opts.keepalive != 0 && opts.interval * 2 > opts.keepalive)
        return "watch: --interval " + std::to_string(opts.interval) +
               " is above half of --keepalive " + std::to_string(opts.keepalive) +
               ": use an interval of at most " + std::to_string(opts.keepalive / 2) + " s";
    return "";
}

namespace {

enum class Health { unknown, up, partial, absent };

class Loop {
public:
    Loop(const WatchOptions &opts, Device &device, Host &host)
        : opts_(opts), device_(device), host_(host),
          path_(host.join(opts.textfile_dir, textfile_name)) {
        counters_.interval = opts.interval;
    }

    int run() {
        // At start the watchdog gets its counter and runs; from here on
        // only a round that read everything restarts it.
        if (opts_.keepalive && open()) {
            armed_ = device_.arm(opts_.keepalive);
            rearm_ = !armed_;
        }
        if (opts_.keepalive && !armed_)
            host_.log("watchdog not started yet: starting it after the first good round");

        bool first = true;
        for (;;) {
            bool up = round();
            if (!write(first))
                return stop(watch_textfile);
            first = false;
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
        bool up = snap.complete();
        // After a good round the watchdog restarts; it is programmed and
        // started anew instead when that could not be done at start or the
        // device was reopened (a driver started again may have reset it).
        // A failed request here makes the round not up.
        if (up && opts_.keepalive) {
            if (rearm_) {
                up = device_.arm(opts_.keepalive);
                armed_ = armed_ || up;
                rearm_ = !up;
            } else {
                up = device_.kick();
            }
        }
        if (up) {
            counters_.last_success = host_.now();
        } else {
            ++counters_.failed_rounds;
        }
        counters_.up = up;
        counters_.wdt_programmed = armed_ ? opts_.keepalive : 0;
        report(up            ? Health::up
               : snap.opened ? Health::partial
                             : Health::absent,
               snap.requests_failed);
        // One verdict per round: every output of the round reads it.
        const Verdict verdict = judge(snap, opts_.config);
        text_ = exposition(snap, verdict, opts_.config, counters_);
        // A device that failed is opened anew next round: the driver may
        // have been stopped and started again in between.
        if (!up && opened_) {
            device_.close();
            opened_ = false;
            rearm_ = true;
        }
        return up;
    }

    void report(Health h, int failed) {
        if (h == health_)
            return;
        bool was_known = health_ != Health::unknown;
        health_ = h;
        switch (h) {
        case Health::up:
            if (was_known)
                host_.log("monitor back: every read succeeds");
            break;
        case Health::partial:
            host_.log((failed ? std::to_string(failed) + " read(s) failed"
                              : std::string("the watchdog request failed")) +
                      ": writing zq_up 0, reopening the device every round");
            break;
        case Health::absent:
            host_.log("monitor driver not found (\\\\.\\Zqgauge): writing zq_up 0, "
                      "retrying every round");
            break;
        case Health::unknown:
            break;
        }
    }

    bool write(bool first) {
        std::string error;
        bool ok = host_.replace(opts_.textfile_dir, textfile_name, text_, error);
        if (ok && !written_)
            host_.log("writing " + path_ + " again");
        if (!ok && written_)
            host_.log("cannot write " + path_ + ": " + error);
        written_ = ok;
        // A folder that is wrong from the start is a setup fault; a later
        // failure (disk full, folder removed) is waited out, and the
        // textfile's age tells the alerting.
        return ok || !first;
    }

    int stop(int code) {
        if (armed_) {
            bool stopped = open() && device_.disarm();
            if (!stopped) {
                host_.log("could not stop the watchdog: it will time out");
                code = watch_down;
            }
        }
        if (opened_)
            device_.close();
        return code;
    }

    const WatchOptions &opts_;
    Device &device_;
    Host &host_;
    std::string path_;
    RoundCounters counters_;
    std::string text_;
    Health health_ = Health::unknown;
    bool opened_ = false;
    bool armed_ = false; // started by us: stopped again on an orderly stop
    bool rearm_ = true;  // program and start it at the next good round
    bool written_ = true;
};

} // namespace

int watch(const WatchOptions &opts, Device &device, Host &host) {
    return Loop(opts, device, host).run();
}

} // namespace zqmon
