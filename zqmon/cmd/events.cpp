// zqmon events [clear ITEM|all]: the latched event bits, and clearing them.
#include "board/gather.h"
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "core/items.h"
#include "core/snapshot.h"
#include "os/platform.h"
#include "print/output.h"
#include "zq_ioc.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

struct EventsOptions {
    std::string which; // an event name or "all"
};

std::vector<std::string> clearable() {
    std::vector<std::string> names;
    for (const EventInfo &e : events)
        names.push_back(e.name);
    names.push_back("all");
    return names;
}

// One line per latched event bit, or "no events latched".
int list(Console &c) {
    Snapshot s;
    s.opened = true;
    gather_events(s);
    if (json_output())
        return shown(c, s, print_events_json(s, run_config(), unix_now()), "the events");
    std::string text;
    for (const EventInfo &e : events) {
        const Value &v = event_value(s, e.event);
        if (!v.read)
            text += std::string(e.name) + ": N/A\n";
        else if (v.value)
            text += std::string(e.name) + ": latched\n";
    }
    return shown(c, s, text.empty() ? "no events latched\n" : text, "the events");
}

// ClearEvent also clears what latched it for the inputs (their value) and
// the watchdog (its time-out state).
int clear(Console &c, const EventsOptions &o) {
    return with_session(c, [&] {
        for (const EventInfo &e : events)
            if (o.which == "all" || o.which == e.name)
                if (!ClearEvent(e.event))
                    return failed(c, std::string("ClearEvent ") + e.name);
        return list(c);
    });
}

} // namespace

void add_events(CLI::App &app, Run &run) {
    auto o = std::make_shared<EventsOptions>();
    CLI::App *events = app.add_subcommand("events", "List the latched event bits");
    events->add_flag("--json", json_output(), "The event bits as one JSON document");
    alone_runs(events, run, list);
    CLI::App *clear_cmd = events->add_subcommand(
        "clear", "Clear one event bit or all of them (uin1, uin2 also clear the input, wdt the "
                 "watchdog time-out), then list what is still latched");
    clear_cmd->add_option("ITEM", o->which, "One of " + event_names() + ", or all (temp3 has none)")
        ->required()
        ->check(one_of(clearable()));
    clear_cmd->callback([o, &run] { run = [o](Console &c) { return clear(c, *o); }; });
    events->footer(exit_help);
    clear_cmd->footer(exit_help);
}

} // namespace zqmon
