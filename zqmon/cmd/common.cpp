// What the commands share: argument checks, the session around a command,
// and the lines for a failed request or read.
#include "cmd/cmd.h"

#include "board/session.h"
#include "cmd/cli.h"
#include "core/exit_codes.h"
#include "core/snapshot.h"
#include "os/platform.h"
#include "print/output.h"

#include <cstdlib>

namespace zqmon {

namespace {

// Puts sep between the words: {"on", "off"} with "|" gives "on|off". The separator is left out
// while s is still empty, so there is none in front of the first word.
std::string join(const std::vector<std::string> &words, const char *sep) {
    std::string s;
    for (const std::string &w : words)
        s += (s.empty() ? "" : sep) + w;
    return s;
}

} // namespace

// The validator that CLI11 runs on the raw text while parsing. The range text serves twice, in the
// message and as the argument's type in the help. With 1..3, "2" passes and "4" gives "must be a
// whole number 1..3, not '4'".
CLI::Validator whole_number(long lo, long hi) {
    const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
    return CLI::Validator(
        [lo, hi, range](std::string &text) -> std::string {
            bool digits = !text.empty() && text.size() <= 12;
            // Stricter than strtol, which would also take leading blanks, a plus sign and trailing
            // letters. A minus counts only as the first of several characters, so "-" alone is
            // refused.
            for (size_t i = 0; digits && i < text.size(); ++i)
                digits = (text[i] >= '0' && text[i] <= '9') ||
                         (i == 0 && text[i] == '-' && text.size() > 1);
            long v = digits ? std::strtol(text.c_str(), nullptr, 10) : 0;
            // The digits test comes first because v is 0 for malformed text, and 0 may lie inside
            // the range.
            if (!digits || v < lo || v > hi)
                return "must be a whole number " + range + ", not '" + text + "'";
            return "";
        },
        range);
}

// The lambda keeps its own copy of words, so a caller may pass a temporary such as {"on", "off"}.
// The comparison is exact: "ON" is refused.
CLI::Validator one_of(const std::vector<std::string> &words) {
    const std::string list = join(words, "|");
    return CLI::Validator(
        [words, list](std::string &text) -> std::string {
            for (const std::string &w : words)
                if (text == w)
                    return "";
            return "must be " + list + ", not '" + text + "'";
        },
        list);
}

// Does no check of its own: text without a number would come back as 0, so call it only on
// arguments whole_number has accepted.
int to_int(const std::string &text) {
    return int(std::strtol(text.c_str(), nullptr, 10));
}

// A reference to one static flag: add_flag binds to it, parsing writes it, and with_session reads
// it when the command runs.
bool &json_output() {
    static bool json = false;
    return json;
}

int with_session(Console &c, const std::function<int()> &act) {
    Session session;
    if (!session.open()) {
        // With --json the document goes to the output and the plain line still goes to the error
        // side, so a reader of the output meets only JSON.
        if (json_output())
            c.out(print_unreachable_json(session.error(), unix_now()));
        c.err(session.error());
        return exit_failed;
    }
    return act();
}

Run in_session(int (*act)(Console &)) {
    // act, a plain function pointer, is copied into the Run, which is called only after parsing.
    // The inner lambda may hold c by reference because with_session calls it before returning.
    return [act](Console &c) { return with_session(c, [&] { return act(c); }); };
}

void alone_runs(CLI::App *cmd, Run &run, int (*act)(Console &)) {
    cmd->require_subcommand(0, 1);
    // CLI11 runs the parent's callback for a chosen subcommand too, so the empty test is what
    // keeps this from replacing the run that the subcommand set. run is held by reference and must
    // outlive the parse.
    cmd->callback([cmd, &run, act] {
        if (cmd->get_subcommands().empty())
            run = in_session(act);
    });
}

int failed(Console &c, const std::string &what) {
    c.err(what + ": the driver request failed");
    return exit_failed;
}

// The text is printed before the failure is looked at, so values that could be read are shown even
// when the exit code is 3.
int shown(Console &c, const Snapshot &s, const std::string &text, const std::string &what) {
    c.out(text);
    if (s.requests_failed) {
        c.err("reading " + what + " failed (shown as N/A)");
        return exit_failed;
    }
    return exit_ok;
}

} // namespace zqmon
