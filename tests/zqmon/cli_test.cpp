// Every command through the command line, against the board model.
#include "board_fixture.h"
#include "cmd/cli.h"
#include "core/bounds.h"
#include "os/platform.h"
#include "print/output.h"
#include "rules/status_file.h"
#include "watch/options.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zqmon;

namespace {

// The same text is expected on stderr, in the plugin line, in the JSON document and in the PRTG
// and Checkmk output, so it is kept in one place.
const std::string no_driver =
    "monitor driver not found (\\\\.\\Zqgauge): is it installed and started?";

// Adds two checks to the shared command-line fixture. The tests call run() with the arguments,
// then look at its exit code, at the captured text in c, at the driver traffic in kernel and at
// the model's registers through regs().
class Cli : public fixture::CommandLine {
protected:
    // True when the driver was neither opened nor sent a request. A test that has already reached
    // the driver clears both lists before it relies on this again.
    bool nothing_sent() const { return kernel.opens.empty() && kernel.requests.empty(); }

    // A watch or service command line that check_options judged: refused,
    // it is that one line and exit 2; accepted, it gets past the command
    // line (here, to the line that the native build has no loop host).
    // Nothing reaches the driver either way.
    void expect_watch_parse(const std::vector<std::string> &args, const std::string &problem,
                            const std::string &what) {
        if (problem.empty()) {
            EXPECT_EQ(run(args), exit_failed) << what;
            EXPECT_EQ(c.err_text, "zqmon: watch and service run on Windows only\n");
        } else {
            // The message must be exactly what check_options returned, so the command line cannot
            // word or judge the same options differently.
            EXPECT_EQ(run(args), watch_usage) << args[0] << " " << what;
            EXPECT_EQ(c.err_text, "zqmon: " + problem + "\n");
        }
        EXPECT_EQ(c.out_text, "");
        EXPECT_TRUE(nothing_sent()) << what;
    }
};

} // namespace

TEST_F(Cli, ShowPrintsTheTableOrJsonAndClosesTheDriver) {
    // No arguments at all mean the same as "show".
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"show"}}) {
        EXPECT_EQ(run(args), 0);
        EXPECT_EQ(c.out_text, print_table(fixture::board_start(), true));
        EXPECT_EQ(c.err_text, "");
    }
    // On a console without the degree sign the table is printed in its other form, chosen by the
    // second argument of print_table.
    c.degree = false;
    EXPECT_EQ(run({"show"}), 0);
    EXPECT_EQ(c.out_text, print_table(fixture::board_start(), false));

    EXPECT_EQ(run({"show", "--json"}), 0);
    nlohmann::json j = nlohmann::json::parse(c.out_text);
    EXPECT_EQ(j["readings"]["temp2"]["celsius"], 42);
    EXPECT_EQ(j["failed_reads"], 0);
    // Every run above, the JSON one included, must have closed what it opened.
    EXPECT_EQ(kernel.opens.size(), kernel.closes.size());
}

// One failing request code costs three reads, the limits of the three temperatures. The table
// still prints in full with N/A in those places, and the exit code tells a script that it is
// incomplete.
TEST_F(Cli, ShowWithAFailedReadPrintsTheRestAndExits3) {
    fail_code(zq_request_code(ZQ_REQ_GET_TEMP_PARAM));
    EXPECT_EQ(run({"show"}), 3);
    EXPECT_NE(c.out_text.find("(limit =    N/A)"), std::string::npos) << c.out_text;
    EXPECT_NE(c.out_text.find("fan1:           3000 RPM"), std::string::npos);
    EXPECT_EQ(c.err_text, "zqmon: 3 of the reads failed (shown as N/A)\n");
}

TEST_F(Cli, BadArgumentsGiveOneLineExit2AndSendNothing) {
    // Each row is refused while parsing. Numbers are plain decimal, and leading zeros do not make
    // them octal: "08" with "012" is judged as 8 against 12, and 8 is above half of 12, which is
    // 6. A dangling option is named in the message instead of being taken as the value of the
    // option before it.
    struct Case {
        std::vector<std::string> args;
        const char *names; // what the message must name
    } cases[] = {
        {{"frob"},
         "unknown command 'frob' (commands: show, check, wdt, out, dout, buzzer, events, mask, "
         "watch, service, config, discover, rules, ack, heartbeat)"},
        {{"out", "4", "on"}, "must be a whole number 1..3, not '4'"},
        {{"out", "0", "on"}, "1..3"},
        {{"out", "-1", "on"}, "1..3"},
        {{"out", "1", "maybe"}, "must be on|off, not 'maybe'"},
        {{"out", "1"},
         "STATE is required (usage: zqmon out N STATE [--force]; N: Output 1..3; STATE: on|off)"},
        {{"out", "2", "on", "now"}, "now"},
        {{"dout", "1"}, "on|off"},
        {{"wdt", "start", "4"}, "must be a whole number 5..255, not '4'"},
        {{"wdt", "start", "256"}, "5..255"},
        {{"wdt", "start", "0x10"}, "5..255"},
        {{"wdt", "start"}, "SECONDS"},
        {{"wdt", ""}, "wdt: unexpected '' ("},
        {{"wdt", "frob"}, "wdt: unexpected 'frob' (wdt commands: start, stop, kick, clear)"},
        {{"buzzer", "start", "1"}, "B"},
        {{"buzzer", "start", "-1", "2"}, "0..65535"},
        {{"buzzer", "start", "65536", "0"}, "0..65535"},
        {{"events", "clear", "temp3"},
         "in0|in1|in2|in3|in4|in5|fan1|fan2|fan3|temp1|temp2|uin1|uin2|wdt|all"},
        {{"events", "clear"}, "ITEM"},
        {{"mask", "uin3", "on"}, "uin1|uin2|wdt2|wdt3|reset"},
        {{"mask", "uin1"}, "on|off"},
        {{"mask", "reset", "yes"}, "on|off"},
        {{"show", "--xml"}, "--xml"},
        {{"show", "extra"}, "extra"},
        {{"-x", "show"}, "'-x'"},
        {{"show", "--", "extra"}, "'extra'"},
        {{"--", "frob"}, "unknown command 'frob'"},
        {{"watch", "--Textfile", "C:\\t"}, "--Textfile"},
        {{"service", "frob"}, "'frob'"},
        {{"service", "install", "frob", "--textfile", "C:\\t"}, "'frob'"},
        // A missing value never takes the next option.
        {{"watch", "--textfile", "--once"}, "needs a folder, not the option '--once'"},
        {{"watch", "--textfile=", "--once"}, "--textfile: needs a folder"},
        {{"watch", "--keepalive", "10", "--interval", "5", "--textfile", "--once"}, "'--once'"},
        {{"service", "install", "--textfile", "--interval"}, "'--interval'"},
        {{"watch", "--textfile", "C:\\t", "--keepalive-require", "--once"}, "'--once'"},
        // Plain decimal only.
        {{"watch", "--textfile", "C:\\t", "--interval", "0x10"}, "'0x10'"},
        {{"watch", "--textfile", "C:\\t", "--interval", "+7"}, "'+7'"},
        {{"watch", "--textfile", "C:\\t", "--interval", " 7"}, "' 7'"},
        {{"watch", "--textfile", "C:\\t", "--keepalive", "1e1"}, "'1e1'"},
        {{"watch", "--textfile", "C:\\t", "--interval", "08", "--keepalive", "012"},
         "--interval 8 is above half of --keepalive 12"},
        {{"watch", "--textfile", "C:\\t", "--keepalive", "3"}, "5..255"},
        {{"watch", "--textfile", "C:\\t", "--keepalive-rounds", "0"}, "1..100"},
        {{"watch", "--textfile", "C:\\t", "--keepalive-require", "temp1,wdt"}, "'wdt'"},
        {{"watch", "--textfile", "C:\\t", "--keepalive-require", "temp1,"}, "''"},
    };
    for (const Case &k : cases) {
        // The label is the first one or two arguments, enough to find the row when it fails.
        std::string what = k.args[0] + (k.args.size() > 1 ? " " + k.args[1] : "");
        EXPECT_EQ(run(k.args), 2) << what;
        EXPECT_EQ(c.out_text, "") << what;
        EXPECT_EQ(c.err_text.rfind("zqmon: ", 0), 0u) << what;
        // Exactly one newline means that the usage hint has to stay on the line of the error,
        // which keeps the message whole in a log.
        EXPECT_EQ(std::count(c.err_text.begin(), c.err_text.end(), '\n'), 1) << c.err_text;
        EXPECT_NE(c.err_text.find(k.names), std::string::npos) << c.err_text;
        EXPECT_TRUE(nothing_sent()) << what;
    }
}

// A flag named with -w/-c alone or with the plugin range 0 (alert when not
// clear) takes that state when set; ide is a warning by default.
TEST_F(Cli, CheckFlagsTakeTheStateTheyAreNamedWith) {
    set(ZQ_SIM_REG_IDE_HARD, 0, 1);
    // No range is configured here, so the warning comes from the default state of the flag.
    EXPECT_EQ(run({"check"}), 1) << c.out_text;
    EXPECT_EQ(c.out_text.rfind("ZQ WARNING - warning: ide ", 0), 0u) << c.out_text;
    // The bare name and the range 0 must act alike: both raise the set flag from warning to
    // critical.
    for (const char *arg : {"ide", "ide=0"}) {
        EXPECT_EQ(run({"check", "-c", arg}), 2) << arg;
        EXPECT_EQ(c.out_text.rfind("ZQ CRITICAL - critical: ide ", 0), 0u) << c.out_text;
    }
    // Ignoring the item takes it out of the judgement even though the flag is still set on the
    // board.
    EXPECT_EQ(run({"check", "--ignore", "ide"}), 0) << c.out_text;
}

// A monitoring system reads stdout and takes exit 2 as CRITICAL. A mistake in the arguments of
// check therefore exits 3 with an UNKNOWN line on stdout, where the other commands use exit 2 and
// stderr. An unreadable file has no position to report, so its message says 0:0.
TEST_F(Cli, CheckBadArgumentsAreUnknownOnStdout) {
    struct Case {
        std::vector<std::string> args;
        const char *names;
    } cases[] = {
        {{"check", "-w", "temp9=1"}, "unknown item 'temp9'"},
        {{"check", "-c", "temp1=abc"}, "bad range 'abc'"},
        {{"check", "--critical", "in0"}, "ITEM=RANGE"},
        {{"check", "--bogus"}, "--bogus"},
        {{"check", "-t", "0"}, "1..3600, not '0'"},
        {{"check", "-t", "3601"}, "1..3600, not '3601'"},
        {{"check", "--ignore", "fan4"}, "unknown item 'fan4'"},
        {{"check", "-w", "wdt=1"}, "wdt is a flag and takes no other range than 0"},
        {{"check", "-c", "temp1=80:70"}, "start above end"},
        {{"check", "--config", "/nonexistent/zqmon.toml"}, "/nonexistent/zqmon.toml:0:0:"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(run(k.args), 3) << k.names;
        EXPECT_EQ(c.out_text.rfind("ZQ UNKNOWN - ", 0), 0u) << c.out_text;
        EXPECT_NE(c.out_text.find(k.names), std::string::npos) << c.out_text;
        // The problem is told once, on stdout, and not repeated on stderr.
        EXPECT_EQ(c.err_text, "");
        EXPECT_TRUE(nothing_sent());
    }
}

TEST_F(Cli, CheckExitCodeIsItsState) {
    EXPECT_EQ(run({"check"}), 0);
    EXPECT_EQ(c.out_text.rfind("ZQ OK - 16 items within limits | in0=1.504;;", 0), 0u);
    // temp2 reads 42, one above the range given here, while the board's own limit of 75 still
    // holds; so this is a warning.
    EXPECT_EQ(run({"check", "-w", "temp2=~:41"}), 1);
    EXPECT_EQ(c.out_text.rfind("ZQ WARNING - warning: temp2 42 C above 41 C | ", 0), 0u)
        << c.out_text;
    set(ZQ_SIM_REG_TEMP, 9, 71);
    EXPECT_EQ(run({"check"}), 2);
    EXPECT_EQ(c.out_text.rfind("ZQ CRITICAL - critical: temp1 71 C above 70 C | ", 0), 0u)
        << c.out_text;
    // An ignored item is gone from the count and from the performance data as well. That differs
    // from an unmonitored one, whose value is still listed.
    EXPECT_EQ(run({"check", "--ignore", "temp1"}), 0) << c.out_text;
    EXPECT_EQ(c.out_text.rfind("ZQ OK - 15 items within limits | ", 0), 0u) << c.out_text;
    EXPECT_EQ(c.out_text.find("temp1="), std::string::npos) << c.out_text;
    // The next check should show the failed fan reads alone, so temp1 goes back to 40 and its
    // latched event is cleared. Otherwise the warning from the event would outrank the unknown
    // state.
    fail_code(zq_request_code(ZQ_REQ_GET_CURRENT_FAN));
    set(ZQ_SIM_REG_TEMP, 9, 40);
    set(ZQ_SIM_REG_EVENT, 2, 0); // the board latched temp1's event at 71
    EXPECT_EQ(run({"check"}), 3);
    // The fan limits come from another request, so the critical range is still printed beside the
    // missing value.
    EXPECT_NE(c.out_text.find("fan1=U;;2800:;;"), std::string::npos) << c.out_text;
}

// PRTG and Checkmk read the state from the output, whatever happened: a
// bad argument, a bad file or no driver is their own "unknown" shape on
// stdout, and the exit status says only that it was written.
TEST_F(Cli, CheckFormatsCarryTheStateInTheOutputAndExit0) {
    EXPECT_EQ(run({"check", "--format", "prtg"}), 0);
    // The expected text is built from the same snapshot with the same printer, so this tests the
    // way from the board to the output and not the PRTG layout itself.
    EXPECT_EQ(c.out_text, print_prtg(fixture::board_start(),
                                     judge(fixture::board_start(), Config{}), Config{}));
    set(ZQ_SIM_REG_TEMP, 9, 71);
    EXPECT_EQ(run({"check", "--format=checkmk"}), 0);
    // A Checkmk line starts with its state, here 2 for the whole board, followed by lines for the
    // single items. in0 keeps its own state 0 although the board is critical.
    EXPECT_EQ(c.out_text.rfind("2 \"ZQ board\" - critical: temp1 71 C above 70 C\n0 \"ZQ in0 ", 0),
              0u)
        << c.out_text;
    EXPECT_EQ(run({"check", "--format", "plugin"}), 2);
    EXPECT_EQ(c.out_text.rfind("ZQ CRITICAL - ", 0), 0u) << c.out_text;
    // If the output cannot be written the state is lost with it, so even the formats that
    // otherwise exit 0 must report a failure here.
    c.flush_ok = false;
    EXPECT_EQ(run({"check", "--format", "prtg"}), 3);
    c.flush_ok = true;
    // The runs above did reach the driver. Both lists are emptied so that nothing_sent() speaks
    // for the cases below.
    kernel.requests.clear();
    kernel.opens.clear();

    // The error must come out in the requested format wherever --format stands: after the bad
    // threshold in the second row, and behind a --config that precedes the command in the fourth.
    // An unknown format leaves nothing to choose from, so the plugin line is used.
    struct Case {
        std::vector<std::string> args;
        const char *prtg, *checkmk; // what each says; nullptr: the plugin line, exit 3
    } cases[] = {
        {{"check", "--format", "prtg", "-w", "temp9=1"}, "unknown item 'temp9'", nullptr},
        {{"check", "-c", "temp1=abc", "--format", "checkmk"}, nullptr, "bad range 'abc'"},
        {{"check", "--format=prtg", "--config", "/nonexistent/zqmon.toml"},
         "/nonexistent/zqmon.toml:0:0:",
         nullptr},
        {{"--config", "/nonexistent/zqmon.toml", "check", "--format", "checkmk"},
         nullptr,
         "/nonexistent/zqmon.toml:0:0:"},
        {{"check", "--format", "xml"}, nullptr, nullptr},
    };
    for (const Case &k : cases) {
        const int rc = run(k.args);
        EXPECT_TRUE(nothing_sent());
        EXPECT_EQ(c.err_text, "");
        if (k.prtg) {
            EXPECT_EQ(rc, 0);
            const nlohmann::json doc = nlohmann::json::parse(c.out_text);
            // PRTG takes the failure from the error field and shows the text, so the document must
            // be valid JSON even when the arguments were bad.
            EXPECT_EQ(doc["prtg"]["error"], 1);
            EXPECT_NE(doc["prtg"]["text"].get<std::string>().find(k.prtg), std::string::npos)
                << c.out_text;
        } else if (k.checkmk) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(c.out_text.rfind("3 \"ZQ board\" - ", 0), 0u) << c.out_text;
            EXPECT_NE(c.out_text.find(k.checkmk), std::string::npos) << c.out_text;
            // The first newline is also the last character, so this is one line for the board and
            // none for the single items.
            EXPECT_EQ(c.out_text.find('\n'), c.out_text.size() - 1) << c.out_text;
        } else {
            EXPECT_EQ(rc, 3);
            EXPECT_EQ(
                c.out_text.rfind("ZQ UNKNOWN - check: --format: must be plugin|prtg|checkmk", 0),
                0u)
                << c.out_text;
        }
    }

    // Opening the driver fails for both runs below. The arguments are sound this time, so the
    // message has to come from the attempt to open it.
    kernel.open_fails(2);
    EXPECT_EQ(run({"check", "--format", "prtg"}), 0);
    EXPECT_EQ(nlohmann::json::parse(c.out_text),
              nlohmann::json::parse(print_prtg_error(no_driver)));
    EXPECT_EQ(run({"check", "--format", "checkmk"}), 0);
    EXPECT_EQ(c.out_text, "3 \"ZQ board\" - " + no_driver + "\n");
}

TEST_F(Cli, WithoutTheDriverOneLineAndExit3) {
    kernel.open_fails(2);
    // Reading and changing commands behave alike here, and with stdout left empty a script cannot
    // take the error for a reading.
    for (auto args : {std::vector<std::string>{},
                      {"wdt"},
                      {"out", "1", "on"},
                      {"events"},
                      {"mask"},
                      {"buzzer", "stop"}}) {
        EXPECT_EQ(run(args), 3);
        EXPECT_EQ(c.out_text, "");
        EXPECT_EQ(c.err_text, "zqmon: " + no_driver + "\n");
    }
    EXPECT_EQ(run({"check"}), 3);
    EXPECT_EQ(c.out_text, "ZQ UNKNOWN - " + no_driver + "\n");
    // A JSON reader gets a document that says so, never an empty stdout.
    for (auto args :
         {std::vector<std::string>{"show", "--json"}, std::vector<std::string>{"wdt", "--json"},
          std::vector<std::string>{"events", "--json"}}) {
        EXPECT_EQ(run(args), 3);
        // The document goes to stdout and the usual line still goes to stderr, so a JSON reader
        // and a person at the console each get the reason.
        nlohmann::json j = nlohmann::json::parse(c.out_text);
        EXPECT_EQ(j["driver"]["reachable"], false) << args[0];
        EXPECT_EQ(j["driver"]["error"], no_driver) << args[0];
        EXPECT_EQ(j["state"], "unknown") << args[0];
        // The key is left out altogether, so that a reader cannot take empty readings for measured
        // ones.
        EXPECT_FALSE(j.contains("readings")) << args[0];
        EXPECT_EQ(c.err_text, "zqmon: " + no_driver + "\n");
    }
    // Opens are not checked, since each run had to try one. What matters is that no request
    // followed the failed open.
    EXPECT_TRUE(kernel.requests.empty());
}

// Each setter is checked in two places: in the register of the board model and in the printed
// line, which comes from reading the board again.
TEST_F(Cli, SettersChangeTheBoardAndPrintTheReadBack) {
    EXPECT_EQ(run({"out", "2", "on"}), 0);
    // Outputs are numbered from 1 on the command line and from 0 in the registers, so out2 is
    // index 1.
    EXPECT_EQ(regs().warning_out[1], 1);
    EXPECT_EQ(c.out_text, "out2: on\n");
    EXPECT_EQ(run({"out", "2", "off"}), 0);
    EXPECT_EQ(regs().warning_out[1], 0);
    EXPECT_EQ(c.out_text, "out2: off\n");

    // dout is another name for output 1, and the printed line shows both names.
    EXPECT_EQ(run({"dout", "on"}), 0);
    EXPECT_EQ(regs().warning_out[0], 1);
    EXPECT_EQ(c.out_text, "out1 (DOUT): on\n");

    // 65535 is the largest value accepted, and it must reach the register without being cut or
    // turned negative.
    EXPECT_EQ(run({"buzzer", "start", "300", "65535"}), 0);
    EXPECT_EQ(regs().buzzer_sounding, 1);
    EXPECT_EQ(regs().buzzer_param[0], 300);
    EXPECT_EQ(regs().buzzer_param[1], 65535);
    EXPECT_EQ(c.out_text, "buzzer: sounding\n");
    // Without a verb the command just reads the state, and the buzzer keeps sounding until it is
    // stopped.
    EXPECT_EQ(run({"buzzer"}), 0);
    EXPECT_EQ(c.out_text, "buzzer: sounding\n");
    EXPECT_EQ(run({"buzzer", "stop"}), 0);
    EXPECT_EQ(regs().buzzer_sounding, 0);
    EXPECT_EQ(c.out_text, "buzzer: silent\n");

    EXPECT_EQ(run({"mask", "uin1", "on"}), 0);
    EXPECT_EQ(regs().uin_mask[0], 1);
    EXPECT_EQ(c.out_text, "uin1 mask: on\n");
    // The masks start at wdt2, so wdt3 is index 1 and wdt2, at index 0, must stay untouched.
    EXPECT_EQ(run({"mask", "wdt3", "on"}), 0);
    EXPECT_EQ(regs().wdt_mask[1], 1);
    EXPECT_EQ(regs().wdt_mask[0], 0);
    EXPECT_EQ(run({"mask", "reset", "on"}), 0);
    EXPECT_EQ(regs().reset_mask, 1);
    // The board keeps its state between runs, so the list shows the three masks set above as on
    // and the other two as off.
    EXPECT_EQ(run({"mask"}), 0);
    EXPECT_EQ(c.out_text, "uin1 mask: on\nuin2 mask: off\nwdt2 mask: off\nwdt3 mask: on\n"
                          "reset mask: on\n");
}

// The steps build on each other: the kick needs the watchdog running from the start before it, and
// the refused kick needs it stopped.
TEST_F(Cli, WatchdogStartStopKickClear) {
    EXPECT_EQ(run({"wdt", "start", "60"}), 0);
    EXPECT_EQ(regs().wdt_running, 1);
    EXPECT_EQ(regs().wdt_counter, 60);
    EXPECT_EQ(c.out_text.rfind("watchdog:     running\nwdt counter:  60 s\n", 0), 0u) << c.out_text;

    EXPECT_EQ(run({"wdt", "kick"}), 0);
    EXPECT_EQ(count(ZQ_REQ_RESTART_WDT), 1u);
    EXPECT_EQ(run({"wdt", "stop"}), 0);
    EXPECT_EQ(regs().wdt_running, 0);
    EXPECT_EQ(c.out_text.rfind("watchdog:     stopped\n", 0), 0u);

    // A kick would start a stopped watchdog: refused.
    EXPECT_EQ(run({"wdt", "kick"}), 3);
    // The count is still the 1 from the first kick, so the refusal came before the request was
    // sent and not from an error afterwards.
    EXPECT_EQ(count(ZQ_REQ_RESTART_WDT), 1u);
    EXPECT_EQ(regs().wdt_running, 0);
    EXPECT_NE(c.err_text.find("the watchdog is stopped"), std::string::npos);

    // The time-out is set directly in the model, so the test need not wait for a watchdog to run
    // out.
    board.regs.wdt_timeout = 1;
    EXPECT_EQ(run({"wdt", "clear"}), 0);
    EXPECT_EQ(regs().wdt_timeout, 0);
    EXPECT_NE(c.out_text.find("wdt time-out: no\n"), std::string::npos);
}

// While a keepalive holds the watchdog, the commands that change it are
// refused before the driver opens; --force acts; reads never need it.
TEST_F(Cli, WatchdogChangesAreRefusedWhileAnotherProcessOwnsIt) {
    // Stands for another process that holds the watchdog. The value outlives this test, which is
    // why the last line sets it back to 0; otherwise later tests would have their watchdog
    // commands refused.
    native_watchdog_holder() = 4242;
    board.regs.wdt_running = 1;
    for (std::vector<std::string> args : {std::vector<std::string>{"wdt", "start", "200"},
                                          {"wdt", "stop"},
                                          {"wdt", "kick"},
                                          {"wdt", "clear"}}) {
        EXPECT_EQ(run(args), exit_owned) << args[1];
        EXPECT_EQ(c.err_text, "zqmon: wdt " + args[1] +
                                  ": zqmon process 4242 keeps the watchdog alive; nothing sent "
                                  "(--force to act anyway)\n");
        EXPECT_EQ(c.out_text, "");
        // This must be checked before the reads below, because those do open the driver.
        EXPECT_TRUE(nothing_sent()) << args[1];
    }
    EXPECT_EQ(run({"wdt"}), 0);
    EXPECT_EQ(run({"show"}), 0);
    // Only the ownership check is skipped. The command then acts on the board as usual and the
    // watchdog stops.
    EXPECT_EQ(run({"wdt", "stop", "--force"}), 0);
    EXPECT_EQ(regs().wdt_running, 0);
    native_watchdog_holder() = 0;
}

TEST_F(Cli, WdtOnlyReads) {
    // Both states are covered because a stray kick or start shows differently in each: it would
    // start a stopped watchdog, and reload the counter of a running one.
    for (bool running : {false, true}) {
        if (running) {
            ASSERT_EQ(run({"wdt", "start", "30"}), 0);
        }
        zq_sim_state before = regs();
        // The sum covers the requests that would change the watchdog or clear its event. It is
        // compared with itself after the read, because the second round has already sent a start.
        uint32_t writes = count(ZQ_REQ_START_WDT) + count(ZQ_REQ_STOP_WDT) +
                          count(ZQ_REQ_RESTART_WDT) + count(ZQ_REQ_SET_WDT_COUNTER) +
                          count(ZQ_REQ_CLEAR_WDT_TIMEOUT) + count(ZQ_REQ_CLEAR_EVENT);
        const uint32_t sent = total();
        EXPECT_EQ(run({"wdt"}), 0);
        // The exact number also catches a read that is dropped or made twice.
        EXPECT_EQ(total() - sent, 6u); // running, counter, time-out, 2 masks, event
        EXPECT_EQ(regs().wdt_running, before.wdt_running);
        // The time left must be the same to the millisecond, so looking at the watchdog does not
        // lengthen it.
        EXPECT_EQ(regs().wdt_remaining_ms, before.wdt_remaining_ms);
        EXPECT_EQ(count(ZQ_REQ_START_WDT) + count(ZQ_REQ_STOP_WDT) + count(ZQ_REQ_RESTART_WDT) +
                      count(ZQ_REQ_SET_WDT_COUNTER) + count(ZQ_REQ_CLEAR_WDT_TIMEOUT) +
                      count(ZQ_REQ_CLEAR_EVENT),
                  writes);
        EXPECT_EQ(c.out_text.rfind(running ? "watchdog:     running" : "watchdog:     stopped", 0),
                  0u);
    }
}

TEST_F(Cli, EventsListAndClear) {
    EXPECT_EQ(run({"events"}), 0);
    EXPECT_EQ(c.out_text, "no events latched\n");
    set(ZQ_SIM_REG_EVENT, 0, 0x40);        // in3
    set(ZQ_SIM_REG_EVENT, 2, 0x02);        // temp2
    set(ZQ_SIM_REG_UIN, 1, 1);             // uin1
    set(ZQ_SIM_REG_EVENT, 3, 0x01 | 0x80); // uin1 and the watchdog
    EXPECT_EQ(run({"events"}), 0);
    // The names come in item order, and the watchdog is last. One event register can hold several
    // of them, as uin1 and wdt share the last one.
    EXPECT_EQ(c.out_text, "in3: latched\ntemp2: latched\nuin1: latched\nwdt: latched\n");

    // Clearing one event leaves the others latched, and the command prints what remains so that
    // the result can be seen at once.
    EXPECT_EQ(run({"events", "clear", "temp2"}), 0);
    EXPECT_EQ(regs().events[2], 0);
    EXPECT_EQ(c.out_text, "in3: latched\nuin1: latched\nwdt: latched\n");
    EXPECT_EQ(run({"events", "clear", "uin1"}), 0);
    EXPECT_EQ(regs().uin[0], 0); // clearing the event clears the input too
    EXPECT_EQ(run({"events", "clear", "all"}), 0);
    // The registers are checked as well as the text, since a bit that belongs to no listed item
    // would not show in the output.
    for (uint8_t e : regs().events)
        EXPECT_EQ(e, 0);
    EXPECT_EQ(c.out_text, "no events latched\n");
}

TEST_F(Cli, HelpNamesCommandsAndExitCodes) {
    EXPECT_EQ(run({"--help"}), 0);
    for (const char *word : {"show", "check", "wdt", "out", "dout", "buzzer", "events", "mask",
                             "Exit status: 0 done; 2 unknown command or bad argument"})
        EXPECT_NE(c.out_text.find(word), std::string::npos) << word;
    // Exit 3 keeps a check that was set up with --help by mistake from being taken as OK.
    EXPECT_EQ(run({"check", "--help"}), 3); // as monitoring plugins do

    for (const char *word : {"3 UNKNOWN", "temp3", "~:LIMIT", "--warning", "--critical"})
        EXPECT_NE(c.out_text.find(word), std::string::npos) << word;
    // Help is found after a partly typed command too: the missing SECONDS is not reported, and the
    // allowed range is shown.
    EXPECT_EQ(run({"wdt", "start", "--help"}), 0);
    EXPECT_NE(c.out_text.find("5..255"), std::string::npos) << c.out_text;
    EXPECT_TRUE(nothing_sent());
}

// The commands themselves succeed here and just the final flush fails. A full disk or a closed
// pipe must not look like success, so both exit 3; for check that is also its UNKNOWN state.
TEST_F(Cli, AnOutputThatCannotBeWrittenIsAnError) {
    c.flush_ok = false;
    EXPECT_EQ(run({"show"}), 3);
    EXPECT_EQ(c.err_text, "zqmon: cannot write the output\n");
    EXPECT_EQ(run({"check"}), 3);
}

TEST_F(Cli, AFailedRequestIsOneLineAndExit3) {
    struct Case {
        std::vector<std::string> args;
        zq_request failing;
        // out is the expected start of stdout, err the whole of stderr. A failed setter prints
        // nothing, while a failed read still prints its lines with N/A.
        const char *out, *err;
    } cases[] = {
        {{"out", "2", "on"},
         ZQ_REQ_SET_WARNING_OUT,
         "",
         "zqmon: SetWarningOut: the driver request failed\n"},
        {{"out", "2", "on"},
         ZQ_REQ_GET_WARNING_OUT,
         "",
         "zqmon: GetWarningOut: the driver request failed\n"},
        {{"wdt", "start", "10"},
         ZQ_REQ_START_WDT,
         "",
         "zqmon: StartWdt: the driver request failed\n"},
        {{"buzzer", "stop"},
         ZQ_REQ_STOP_INSIDE_BUZZER,
         "",
         "zqmon: StopInsideBuzzer: the driver request failed\n"},
        {{"events", "clear", "in0"},
         ZQ_REQ_CLEAR_EVENT,
         "",
         "zqmon: ClearEvent in0: the driver request failed\n"},
        {{"mask", "wdt2", "on"},
         ZQ_REQ_SET_WDT_MASK,
         "",
         "zqmon: mask wdt2: the driver request failed\n"},
        {{"wdt"},
         ZQ_REQ_GET_WDT_COUNTER,
         "watchdog:     stopped\nwdt counter:  N/A\n",
         "zqmon: reading the watchdog failed (shown as N/A)\n"},
        {{"mask"},
         ZQ_REQ_GET_RESET_MASK,
         "uin1 mask: off\n",
         "zqmon: reading the masks failed (shown as N/A)\n"},
        {{"events"},
         ZQ_REQ_GET_EVENT,
         "in0: N/A\n",
         "zqmon: reading the events failed (shown as N/A)\n"},
    };
    // The two "out" rows fail at different steps. In the first the change itself is refused. In
    // the second it was sent but could not be read back, so no state is printed, because none was
    // confirmed.
    for (const Case &k : cases) {
        fail_code(zq_request_code(k.failing));
        EXPECT_EQ(run(k.args), 3) << zq_requests[k.failing].name;
        EXPECT_EQ(c.out_text.rfind(k.out, 0), 0u) << c.out_text;
        EXPECT_EQ(c.err_text, k.err);
        // Takes the failure away again, so that the next row fails at its own request and nowhere
        // else.
        fail_code(0);
    }
}

// The watch options are checked while parsing, the same for the console's
// watch and for the service (install, and the run the service manager
// starts): a refused set is one line, exit 2, and nothing reaches the
// driver; a sound one gets past the command line (here, to the line that
// the native build has no loop host).
TEST_F(Cli, WatchOptionsOutsideTheWatchdogsRangeAreRefusedWhileParsing) {
    // An interval runs from 1 to 86400 seconds. A keepalive of 0 sets no further bound; otherwise
    // it is 5 to 255 and the interval may be at most half of it, rounded down: 5 / 2 = 2, so 2
    // passes and 3 is refused, and 255 / 2 = 127. The row with 2147483647 would overflow a check
    // that doubles the interval in an int.
    struct Case {
        int interval, keepalive;
        const char *error; // "" when accepted
    } cases[] = {
        {15, 0, ""},
        {1, 0, ""},
        {0, 0, "at least 1 second"},
        {-3, 0, "at least 1 second"},
        {86400, 0, ""},
        {86401, 0, "at most 86400"},
        {2147483647, 255, "at most 86400"},
        {2, 5, ""},
        {3, 5, "at most 2 s"},
        {5, 10, ""},
        {6, 10, "above half of --keepalive 10"},
        {127, 255, ""},
        {2, 4, "5..255"},
        {2, 256, "5..255"},
        {2, -1, "5..255"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"watch"}, {"watch", "--once"}, {"service", "install"}, {"service", "run"}};
    for (const Case &k : cases) {
        WatchOptions o;
        o.textfile_dir = "C:\\textfile";
        o.interval = k.interval;
        o.keepalive = k.keepalive;
        // check_options is called directly first. Its answer is matched against the table, and
        // then serves as the expected message for the four command lines.
        const std::string problem = check_options(o);
        const std::string what = std::to_string(k.interval) + "/" + std::to_string(k.keepalive);
        if (*k.error == 0)
            EXPECT_EQ(problem, "") << what;
        else
            EXPECT_NE(problem.find(k.error), std::string::npos) << what << ": " << problem;
        for (std::vector<std::string> args : commands) {
            // Negative numbers are passed as they are, so "-3" has to be read as the value of
            // --interval and refused for its range, not taken for an unknown option.
            args.insert(args.end(),
                        {"--textfile", o.textfile_dir, "--interval", std::to_string(k.interval),
                         "--keepalive", std::to_string(k.keepalive)});
            expect_watch_parse(args, problem, what);
        }
    }
    // Default options name nowhere to write to, so they must be refused too.
    WatchOptions no_dir;
    EXPECT_NE(check_options(no_dir).find("--textfile"), std::string::npos);
}

// What a watch writes to: the textfile, the HTTP server or both, never
// neither; --listen's address checked while parsing, the same for watch
// and the service, and --once (one round, then gone) serves nothing.
TEST_F(Cli, WatchNeedsATextfileOrAListenAddressAndChecksTheAddress) {
    // An empty textfile or listen means that the option is not given. Addresses must be numeric,
    // so a host name such as localhost is refused, and a bare port is enough.
    struct Case {
        const char *textfile, *listen;
        bool once;
        const char *error; // "" when accepted
    } cases[] = {
        {"C:\\textfile", "", false, ""},
        {"", "9184", false, ""},
        {"C:\\textfile", "0.0.0.0:9184", false, ""},
        {"", "[::1]:9184", false, ""},
        {"", "", false, "--textfile DIR or --listen"},
        {"C:\\textfile", "", true, ""},
        {"", "9184", true, "--once ends after one round"},
        {"", "70000", false, "1..65535"},
        {"", "localhost:9184", false, "no numeric IPv4"},
        {"", "1.2.3.4.5", false, "no numeric IPv4"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"watch"}, {"service", "install"}, {"service", "run"}};
    for (const Case &k : cases) {
        WatchOptions o;
        o.textfile_dir = k.textfile;
        o.listen = k.listen;
        o.once = k.once;
        const std::string problem = check_options(o);
        const std::string what = std::string(k.textfile) + "|" + k.listen + (k.once ? "|once" : "");
        if (*k.error == 0)
            EXPECT_EQ(problem, "") << what;
        else
            EXPECT_NE(problem.find(k.error), std::string::npos) << what << ": " << problem;
        for (std::vector<std::string> args : commands) {
            // --once belongs to watch alone. The service commands would refuse the option itself,
            // with another message than the one from check_options.
            if (k.once && args[0] != "watch")
                continue;
            // Empty values are left off the command line, since an option with an empty value is a
            // different mistake with its own message.
            if (*k.textfile)
                args.insert(args.end(), {"--textfile", k.textfile});
            if (*k.listen)
                args.insert(args.end(), {"--listen", k.listen});
            if (k.once)
                args.push_back("--once");
            expect_watch_parse(args, problem, what);
        }
    }
    // The option that follows is not swallowed as an address; the message names it, so the user
    // sees which value is missing.
    EXPECT_EQ(run({"watch", "--listen", "--once"}), watch_usage);
    EXPECT_NE(c.err_text.find("needs [ADDRESS:]PORT, not the option '--once'"), std::string::npos)
        << c.err_text;
}

TEST_F(Cli, ConfigurationFileBeforeOrAfterTheCommand) {
    const std::string dir = ::testing::TempDir();
    // The good file has a label and a warning range that temp2, at 42, just breaks. The bad one
    // differs by an unknown key on its third line, which the messages below must locate as 3:1.
    const std::string good = dir + "zqmon-good.toml", bad = dir + "zqmon-bad.toml";
    std::ofstream(good) << "[temp2]\nlabel = \"board\"\nwarning = \"~:41\"\n";
    std::ofstream(bad) << "[temp2]\nwarning = \"~:41\"\nlimit = 3\n";

    EXPECT_EQ(run({"--config", good, "show"}), 0);
    EXPECT_NE(c.out_text.find("\ntemp2 (board):"), std::string::npos) << c.out_text;
    EXPECT_EQ(run({"check", "--config=" + good}), 1);
    EXPECT_EQ(c.out_text.rfind("ZQ WARNING - warning: temp2 42 C above 41 C | ", 0), 0u);
    // The command line wins over the file.
    EXPECT_EQ(run({"check", "--config", good, "-w", "temp2=~:50"}), 0) << c.out_text;

    kernel.requests.clear();
    kernel.opens.clear();
    // The same bad file gives exit 2 and stderr for show, but exit 3 and an UNKNOWN line on stdout
    // for check, which follows the plugin rules.
    EXPECT_EQ(run({"--config", bad, "show"}), 2);
    EXPECT_EQ(c.err_text, "zqmon: " + bad +
                              ":3:1: unknown key 'limit' in [temp2] (keys: label, ignore, warning, "
                              "critical, fault, clear, hysteresis)\n");
    EXPECT_EQ(run({"check", "--config", bad}), 3);
    EXPECT_EQ(c.out_text.rfind("ZQ UNKNOWN - " + bad + ":3:1: unknown key", 0), 0u);
    EXPECT_EQ(run({"--config"}), 2);
    EXPECT_TRUE(nothing_sent());

    // For "config check" the findings are the result and not an error of the command, so they go
    // to stdout. The exit code is still 2, for use in scripts.
    EXPECT_EQ(run({"config", "check", bad}), 2);
    EXPECT_EQ(c.out_text.rfind(bad + ":3:1: unknown key 'limit'", 0), 0u);
    // The file may also come from the global option. It must then be checked as data, and not stop
    // the command while it is being loaded.
    EXPECT_EQ(run({"--config", bad, "config", "check"}), 2);
    EXPECT_EQ(run({"config", "check", good}), 0);
    EXPECT_EQ(c.out_text, good + ": no problems\n");
    EXPECT_TRUE(nothing_sent());

    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(c.out_text, std::string("zqmon ") + zqmon_version + "\n");
    EXPECT_EQ(run({"check", "-V"}), 0);
    EXPECT_EQ(c.out_text, std::string("zqmon ") + zqmon_version + "\n");
    EXPECT_TRUE(nothing_sent());
}

// The running loop's state (its status file, here in ZQ_RULES_DIR) as the
// setters, zqmon rules and zqmon ack read it.
TEST_F(Cli, ARuleOfTheRunningLoopHoldsItsOutputUntilForceAndIsListedAndAcknowledged) {
    // mkdtemp writes the final name into this array, so it must be writable and cannot be a string
    // literal.
    char dir[] = "/tmp/zqmon-rules-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("ZQ_RULES_DIR", dir, 1);
    const std::string status = std::string(dir) + "/" + rules_status_name;
    // Writes a status file as a running loop would, with the given process id as its owner. "hot"
    // is active and holds output 1 and the buzzer; "idle" holds nothing. The id is a parameter so
    // that the same state can be published for a live process and for one that has ended.
    auto publish = [&](unsigned long pid) {
        RuleStatus hot, idle;
        hot.rule = "hot";
        hot.event_id = 5348;
        idle.event_id = 1001;
        hot.active = hot.latched = true;
        hot.since = hot.last_time = 1766000000;
        hot.last_action = "output 1 on";
        hot.outputs = {1};
        hot.buzzer = true;
        idle.rule = "idle";
        std::ofstream(status) << rules_file_text({hot, idle}, 1766000001, pid, 1);
    };
    // The test process itself plays the loop, because its id is sure to be alive.
    publish(process_id());

    // "dout" and "out 1" name the same output, so the rule must block both.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"dout", "off"}, {"out", "1", "off"}, {"buzzer", "stop"}}) {
        EXPECT_EQ(run(args), 4) << args[0];
        EXPECT_EQ(c.err_text.rfind("zqmon: rule hot of zqmon process " +
                                       std::to_string(process_id()) + " holds ",
                                   0),
                  0u)
            << c.err_text;
        EXPECT_NE(c.err_text.find("--force"), std::string::npos);
        EXPECT_TRUE(nothing_sent()) << args[0];
    }
    EXPECT_EQ(run({"out", "2", "on"}), 0) << "no rule holds out2";
    EXPECT_EQ(run({"dout", "off", "--force"}), 0);
    EXPECT_EQ(c.out_text, "out1 (DOUT): off\n");

    // The times are seconds since 1970, printed in UTC: 1766000000 leaves 70400 seconds beyond
    // whole days, which is 19:33:20. An idle rule shows dashes in place of its times.
    EXPECT_EQ(run({"rules"}), 0);
    EXPECT_NE(c.out_text.find("hot   5348      latched  2025-12-17T19:33:20Z  output 1 on at "
                              "2025-12-17T19:33:20Z\n"),
              std::string::npos)
        << c.out_text;
    EXPECT_NE(c.out_text.find("idle  1001      no       -                     -\n"),
              std::string::npos)
        << c.out_text;
    EXPECT_EQ(run({"rules", "--json"}), 0);
    EXPECT_EQ(nlohmann::json::parse(c.out_text)[0]["outputs"][0], 1);
    EXPECT_EQ(nlohmann::json::parse(c.out_text)[0]["event_id"], 5348);

    // A mistyped name is an argument error with the known rules listed, and it is found before
    // anything is queued.
    EXPECT_EQ(run({"ack", "nosuch"}), 2);
    EXPECT_EQ(c.err_text, "zqmon: ack: no rule 'nosuch' (rules: hot, idle)\n");
    // The loop's side: it takes the ack at its next round and deletes the
    // file once it has applied it.
    std::string taken;
    // The acknowledgement travels as a file, so the loop's side has to run beside the command. It
    // looks up to 100 times, 20 ms apart, which gives the command about two seconds before the
    // thread ends by itself.
    std::thread loop([&] {
        for (int i = 0; i < 100 && taken.empty(); ++i) {
            for (const TakenAck &a : take_ack_queue(acks_per_round)) {
                taken = a.rule;
                remove_file(a.file);
            }
            pause_ms(20);
        }
    });
    EXPECT_EQ(run({"ack", "hot"}), 0);
    // The thread writes "taken", so it must have ended before the string is read here.
    loop.join();
    EXPECT_EQ(taken, "hot");
    EXPECT_EQ(c.out_text, "ack hot: taken by zqmon process " + std::to_string(process_id()) + "\n");

    // A loop that is gone holds nothing: its process id, now no one's.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    // Until it is waited for, an ended child keeps its process id. After this the id belongs to
    // nobody.
    waitpid(gone, nullptr, 0);
    publish(static_cast<unsigned long>(gone));
    EXPECT_EQ(run({"rules"}), 3);
    EXPECT_EQ(c.err_text.rfind("zqmon: no running zqmon watch or service publishes rules", 0), 0u);
    // The file still says that "hot" holds output 1, but its owner is gone, so the change goes
    // through without --force.
    EXPECT_EQ(run({"dout", "off"}), 0);
    std::remove(status.c_str());
    // rmdir removes empty directories only, so the status file and the queue's folder go first.
    rmdir((std::string(dir) + "/ack").c_str());
    rmdir(dir);
    unsetenv("ZQ_RULES_DIR");
}

// Hostile input from the files and the command line: one line each, its
// control characters escaped, nothing sent to the board, never an
// internal error.
TEST_F(Cli, HostileConfigurationAndRulesStateAreOneEscapedLineAndSendNothing) {
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "zqmon-hostile.toml";
    struct Case {
        std::string toml;
        const char *line; // the refusal after "FILE:"
    } cases[] = {
        {"[temp1]\nlabel = \"a\\nb\\u001b[31m\"\n",
         "2:9: [temp1] label must not hold control characters (found '\\n')"},
        {"[temp1]\nlabel = \"\\u202eevil\"\n",
         "2:9: [temp1] label must not hold control characters (found '\\u202e')"},
        {"[\"te\\u001bmp\"]\nlabel = \"x\"\n", "1:2: unknown table [te\\x1bmp]"},
        {"[rule.\"a\\nb\"]\nwhen = \"temp1\"\n", "1:7: [rule.a\\nb]: a rule's name"},
        {"a" +
             [] {
                 // One key with 100000 dotted parts. A parser that recurses for each part could
                 // run out of stack instead of reporting an error.
                 std::string k;
                 for (int i = 0; i < 100000; ++i)
                     k += ".a";
                 return k;
             }() +
             " = 1\n",
         "1:"},
        {[] {
             std::string k = "[rule";
             for (int i = 0; i < 50000; ++i)
                 k += ".a";
             return k + "]\n";
         }(),
         "1:"},
        {"x = " + std::string(60000, '[') + std::string(60000, ']') + "\n", "1:"},
    };
    for (const Case &k : cases) {
        std::ofstream(file, std::ios::trunc) << k.toml;
        for (std::vector<std::string> args :
             {std::vector<std::string>{"--config", file, "show"}, {"config", "check", file}}) {
            const int code = run(args);
            EXPECT_EQ(code, 2) << k.line;
            // The same refusal is read from stdout for "config check" and from stderr for "show".
            const std::string text = args[0] == "config" ? c.out_text : c.err_text;
            EXPECT_NE(text.find(file + ":" + k.line), std::string::npos) << text.substr(0, 300);
            // The single newline ends the message. One taken over from the file would make it two
            // lines and could pass for another message.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text.substr(0, 300);
            EXPECT_EQ(text.find('\x1b'), std::string::npos);
        }
        EXPECT_TRUE(nothing_sent());
    }

    // The rules' state in the wrong shape: one line, exit 3, never an
    // internal error; a setter cannot know what a rule holds, so it
    // refuses (exit 4) unless --force.
    char rules[] = "/tmp/zqmon-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(rules), nullptr);
    setenv("ZQ_RULES_DIR", rules, 1);
    const std::string status = std::string(rules) + "/" + rules_status_name;
    // The real id of this process is used, so that the state counts as that of a live loop and is
    // judged by its content instead of being dropped as left over.
    const std::string me = std::to_string(process_id());
    const std::string deep = std::string(50000, '[') + std::string(50000, ']');
    // Most shapes are valid JSON with one thing wrong: a field of the wrong type, a number in
    // place of a rule, or control characters in a name. The last ones are nested 50000 deep or cut
    // off in the middle, as by an interrupted write.
    const std::string shapes[] = {
        "{\"pid\": " + me + ", \"time\": \"t\", \"interval\": \"1\", \"rules\": []}",
        "{\"pid\": " + me + ", \"time\": 5, \"interval\": 1, \"rules\": []}",
        "{\"pid\": " + me + ", \"time\": \"t\", \"interval\": 1, \"rules\": [1]}",
        "{\"pid\": \"" + me + "\", \"time\": \"t\", \"interval\": 1, \"rules\": []}",
        "{\"pid\": " + me + ", \"time\": \"t\", \"interval\": 1, \"rules\": [{\"rule\": 1}]}",
        "{\"pid\": " + me +
            ", \"time\": \"t\", \"interval\": 1, \"rules\": [{\"rule\": \"r\", \"active\": 1, "
            "\"latched\": false, \"buzzer\": false, \"outputs\": []}]}",
        "{\"pid\": " + me +
            ", \"time\": \"t\", \"interval\": 1, \"rules\": [{\"rule\": \"r\", \"active\": true, "
            "\"latched\": false, \"buzzer\": false, \"outputs\": [\"2\"]}]}",
        "{\"pid\": " + me +
            ", \"time\": \"t\", \"interval\": 1, \"rules\": [{\"rule\": \"a\\nb\\u001b[31m\", "
            "\"active\": true, \"latched\": false, \"buzzer\": false, \"outputs\": [2]}]}",
        "{\"pid\": " + me + ", \"rules\": " + deep + "}",
        deep,
        "{\"pid\": " + me + ", \"tim",
    };
    for (const std::string &shape : shapes) {
        std::ofstream(status, std::ios::trunc) << shape;
        for (std::vector<std::string> args :
             {std::vector<std::string>{"rules"}, {"rules", "--json"}, {"ack"}, {"ack", "r"}}) {
            // All four commands need the state, so they fail in the same way, with the file named.
            // "ack r" may not answer that there is no such rule, since the rules could not be
            // read.
            EXPECT_EQ(run(args), 3) << shape.substr(0, 120);
            EXPECT_NE(c.err_text.find("rules' state " + status + " cannot be read: "),
                      std::string::npos)
                << c.err_text;
            EXPECT_EQ(std::count(c.err_text.begin(), c.err_text.end(), '\n'), 1);
            EXPECT_EQ(c.err_text.find("internal error"), std::string::npos);
        }
        // Unreadable is not the same as absent: without a status file output 2 could be set, but
        // here a rule might hold it.
        EXPECT_EQ(run({"out", "2", "on"}), 4) << shape.substr(0, 120);
        EXPECT_NE(c.err_text.find("a rule may hold out2: --force"), std::string::npos)
            << c.err_text;
        EXPECT_TRUE(nothing_sent());
    }
    // A folder in its place is no state either.
    std::remove(status.c_str());
    // A folder exists under that name but cannot be read as a file, so it has to count as
    // unreadable and not as missing.
    ASSERT_EQ(mkdir(status.c_str(), 0777), 0);
    EXPECT_EQ(run({"buzzer", "stop"}), 4);
    EXPECT_NE(c.err_text.find("a rule may hold the buzzer"), std::string::npos) << c.err_text;
    EXPECT_TRUE(nothing_sent());
    // With --force the setter works even though the state is unreadable, so a damaged file cannot
    // lock the outputs.
    EXPECT_EQ(run({"out", "2", "on", "--force"}), 0);
    // The folder has to go, or the status file below could not be created under the same name.
    rmdir(status.c_str());
    // A process id of a live program that is not zqmon holds nothing.
    const pid_t other = fork();
    if (other == 0) {
        // exec replaces the copy of the test program with another program under the same id. The
        // line after it is reached only if that fails.
        execlp("sleep", "sleep", "5", static_cast<char *>(nullptr));
        _exit(1);
    }
    // Until exec has happened the child is still a copy of this program and would be taken for a
    // live zqmon, so it gets some time first.
    pause_ms(200);
    RuleStatus hot;
    hot.rule = "hot";
    hot.active = true;
    hot.outputs = {2};
    std::ofstream(status, std::ios::trunc)
        << rules_file_text({hot}, 1766000001, static_cast<unsigned long>(other), 1);
    // The state is well formed and says that output 2 is held, so the change can succeed only
    // because the owner is found not to be zqmon. This is what keeps a reused process id from
    // blocking the outputs.
    EXPECT_EQ(run({"out", "2", "on"}), 0) << c.err_text;
    EXPECT_EQ(run({"rules"}), 3);
    EXPECT_NE(c.err_text.find("no running zqmon"), std::string::npos);
    // The child would sleep on for seconds. It is killed and then waited for, so that no process
    // is left behind.
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    std::remove(status.c_str());
    rmdir(rules);
    unsetenv("ZQ_RULES_DIR");
}
