// zqmon out N on|off, dout on|off, buzzer [start A B|stop]: each setter
// reads back and prints what took effect.
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "rules/status_file.h"
#include "zq_ioc.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

// Used by both out and dout. The values stay text because the validators work on text; to_int
// turns number into an int when the command runs. dout has no N argument and leaves number alone.
struct OutOptions {
    std::string number = "1", state; // output 1..3, on|off
    bool force = false;
};

// Both parameters are checked as 0..65535 while parsing and become ints only when the buzzer is
// started.
struct BuzzerOptions {
    std::string first, second; // 0..65535 each
    bool force = false;
};

// A rule of the running loop that holds the output (0: the buzzer) is
// not overridden silently: one line, exit 4, unless --force.
bool refused_by_rule(Console &c, int output, bool force) {
    // --force returns before the rules file is looked at, so neither a holding rule nor an
    // unreadable file stops the command.
    if (force)
        return false;
    // Fail safe: a rules file that cannot be read may hide a rule that
    // holds the output.
    std::string line = rules_state_unknown(output);
    // held_by_rule is asked only when the state is known; otherwise the line about the unknown
    // state is kept and is reason enough to refuse.
    if (line.empty())
        line = held_by_rule(output);
    if (!line.empty())
        c.err(line);
    return !line.empty();
}

constexpr const char *force_help =
    "Switch it even while a rule of the running watch or service holds it";

// Output 1 is marked as DOUT, so 1 gives "out1 (DOUT)" and 2 gives "out2".
std::string output_label(int n) {
    return "out" + std::to_string(n) + (n == 1 ? " (DOUT)" : "");
}

// Expects an open session. set_output calls it after switching, so the printed state is read from
// the driver.
int show_output(Console &c, int n) {
    int v = 0;
    if (!GetWarningOut(n, &v))
        return failed(c, "GetWarningOut");
    c.out(output_label(n) + ": " + (v ? "on" : "off") + "\n");
    return exit_ok;
}

int set_output(Console &c, const OutOptions &o) {
    const int n = to_int(o.number);
    // Checked before the session, so a refused command exits with 4 without opening the driver.
    if (refused_by_rule(c, n, o.force))
        return exit_owned;
    return with_session(c, [&] {
        if (!SetWarningOut(n, o.state == "on" ? 1 : 0))
            return failed(c, "SetWarningOut");
        return show_output(c, n);
    });
}

// Switches output 1 through the driver's separate DOUT calls, but asks the rules about output 1
// and prints the same label, so "dout on" and "out 1 on" are refused alike and report alike.
int set_dout(Console &c, const OutOptions &o) {
    if (refused_by_rule(c, 1, o.force))
        return exit_owned;
    return with_session(c, [&] {
        if (!SetWarningDOUT(o.state == "on" ? 1 : 0))
            return failed(c, "SetWarningDOUT");
        // Read back in the same session; the line shows this value, not the requested state.
        int v = 0;
        if (!GetWarningDOUT(&v))
            return failed(c, "GetWarningDOUT");
        c.out(output_label(1) + ": " + (v ? "on" : "off") + "\n");
        return exit_ok;
    });
}

// Runs for plain "buzzer" and again after start and stop, each time inside a session that the
// caller has opened.
int show_buzzer(Console &c) {
    int v = 0;
    if (!ChkInsideBuzzer(&v))
        return failed(c, "ChkInsideBuzzer");
    c.out(std::string("buzzer: ") + (v ? "sounding" : "silent") + "\n");
    return exit_ok;
}

} // namespace

void add_out(CLI::App &app, Run &run) {
    // Each command gets its own options object, shared with its callback, because parsing fills it
    // now and the Run reads it after add_out has returned.
    auto o = std::make_shared<OutOptions>();
    CLI::App *out =
        app.add_subcommand("out", "Switch warning output N on or off (output 1 is DOUT)");
    out->add_option("N", o->number, "Output 1..3")->required()->check(whole_number(1, 3));
    out->add_option("STATE", o->state, "on|off")->required()->check(one_of({"on", "off"}));
    out->add_flag("--force", o->force, force_help);
    out->callback([o, &run] { run = [o](Console &c) { return set_output(c, *o); }; });

    auto d = std::make_shared<OutOptions>();
    CLI::App *dout = app.add_subcommand("dout", "Switch DOUT (warning output 1) on or off");
    dout->add_option("STATE", d->state, "on|off")->required()->check(one_of({"on", "off"}));
    dout->add_flag("--force", d->force, force_help);
    dout->callback([d, &run] { run = [d](Console &c) { return set_dout(c, *d); }; });

    auto b = std::make_shared<BuzzerOptions>();
    CLI::App *buzzer = app.add_subcommand("buzzer", "The internal buzzer: sounding or silent");
    // Plain "buzzer" only reads the state. When start or stop is given, this steps aside and their
    // own callbacks set run.
    alone_runs(buzzer, run, show_buzzer);
    CLI::App *start = buzzer->add_subcommand("start", "Sound the buzzer with the two parameters "
                                                      "the board takes");
    start->add_option("A", b->first, "First parameter, 0..65535")
        ->required()
        ->check(whole_number(0, 65535));
    start->add_option("B", b->second, "Second parameter, 0..65535")
        ->required()
        ->check(whole_number(0, 65535));
    start->add_flag("--force", b->force, force_help);
    start->callback([b, &run] {
        run = [b](Console &c) {
            // 0 stands for the buzzer in the rules check; the outputs use 1..3. As with the
            // outputs, it comes before the session.
            if (refused_by_rule(c, 0, b->force))
                return exit_owned;
            return with_session(c, [&] {
                // to_int relies on the whole_number checks above: both values are within 0..65535
                // and fit an int.
                if (!StartInsideBuzzer(to_int(b->first), to_int(b->second)))
                    return failed(c, "StartInsideBuzzer");
                return show_buzzer(c);
            });
        };
    });
    CLI::App *stop = buzzer->add_subcommand("stop", "Silence the buzzer");
    // stop has a flag of its own, so its --force is separate from the one start binds in b.
    auto force_stop = std::make_shared<bool>(false);
    stop->add_flag("--force", *force_stop, force_help);
    stop->callback([force_stop, &run] {
        run = [force_stop](Console &c) {
            if (refused_by_rule(c, 0, *force_stop))
                return exit_owned;
            return with_session(c, [&] {
                if (!StopInsideBuzzer())
                    return failed(c, "StopInsideBuzzer");
                return show_buzzer(c);
            });
        };
    });
    // These five share the footer for commands that a rule can refuse, instead of the exit_help
    // the plain commands use.
    for (CLI::App *sub : {out, dout, buzzer, start, stop})
        sub->footer(out_exit_help);
}

} // namespace zqmon
