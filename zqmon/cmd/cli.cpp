#include "cmd/cli.h"

#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "core/text.h"
#include "judge/config.h"
#include "os/platform.h"
#include "print/output.h"
#include "watch/service.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace zqmon {

namespace {

Config the_config;
std::string the_config_file;

// Every command, in the order of --help.
void add_commands(CLI::App &app, Run &run) {
    add_show(app, run);
    add_check(app, run);
    add_wdt(app, run);
    add_out(app, run);
    add_events(app, run);
    add_mask(app, run);
    add_watch(app, run);
    add_config(app, run);
    add_discover(app, run);
    add_rules(app, run);
    add_heartbeat(app, run);
}

// --config FILE (or --config=FILE) anywhere on the line, taken out before
// the commands parse: it is read first, so that their options add to it.
// "" when absent; false when it lacks its FILE.
bool take_config(std::vector<const char *> &args, std::string &file) {
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "--config") {
            if (i + 1 >= args.size())
                return false;
            file = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            return true;
        }
        if (a.rfind("--config=", 0) == 0) {
            file = a.substr(9);
            args.erase(args.begin() + long(i));
            return true;
        }
    }
    return true;
}

std::string command_list(const CLI::App &app) {
    std::string s;
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        s += (s.empty() ? "" : ", ") + sub->get_name();
    return s;
}

// The first word that is not an option: the command, if any.
std::string command_word(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return argv[i];
    return "";
}

// The check's --format FORMAT (or --format=FORMAT) after the command: its
// errors come in the same format, as the tool that runs it reads only
// that. The plugin line when absent or no format.
CheckFormat check_format(int argc, const char *const *argv) {
    CheckFormat f = CheckFormat::plugin;
    bool after_check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!after_check) {
            after_check = a == "check";
        } else if (a == "--format" && i + 1 < argc) {
            find_format(argv[i + 1], f);
            ++i;
        } else if (a.rfind("--format=", 0) == 0) {
            find_format(a.substr(9), f);
        }
    }
    return f;
}

// "zqmon service run ...": what the service manager starts.
bool is_service_run(int argc, const char *const *argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc && words.size() < 2; ++i)
        if (argv[i][0] != '-')
            words.push_back(argv[i]);
    return words.size() == 2 && words[0] == "service" && words[1] == "run";
}

// The first word no command took ("--" only ends the options): the word
// to name when a line is refused.
// The first word left over, if any (an empty word is one too).
bool first_stray(const CLI::App &app, std::string &word) {
    for (const std::string &w : app.remaining(true))
        if (w != "--") {
            word = w;
            return true;
        }
    return false;
}

// Every error line goes out with its control characters escaped
// (core/text.h): a name from a file or the command line cannot break the
// one line, move the cursor or recolour the terminal.
class EscapedErrors : public Console {
public:
    explicit EscapedErrors(Console &c) : c_(c) {}
    bool shows_degree() const override { return c_.shows_degree(); }
    void out(const std::string &utf8) override { c_.out(utf8); }
    void err(const std::string &line) override { c_.err(escape_line(line)); }
    bool finish() override { return c_.finish(); }

private:
    Console &c_;
};

// The commands given so far: "wdt start".
std::string chosen(const CLI::App &app) {
    std::vector<CLI::App *> subs = app.get_subcommands();
    if (subs.empty())
        return "";
    std::string rest = chosen(*subs.front());
    return subs.front()->get_name() + (rest.empty() ? "" : " " + rest);
}

// The innermost command given.
const CLI::App &deepest(const CLI::App &app) {
    std::vector<CLI::App *> subs = app.get_subcommands();
    return subs.empty() ? app : deepest(*subs.front());
}

// What a command takes: its commands, or its arguments and options.
std::string takes(const CLI::App &app, const std::string &chain) {
    if (!app.get_subcommands([](const CLI::App *) { return true; }).empty())
        return chain + " commands: " + command_list(app);
    std::string usage = "usage: zqmon " + chain, detail;
    for (const CLI::Option *o : app.get_options()) {
        if (o->get_name() == "--help")
            continue;
        usage += " " + (o->get_positional() ? o->get_name() : "[" + o->get_name() + "]");
        if (o->get_positional())
            detail += "; " + o->get_name() + ": " + o->get_description();
    }
    return usage + detail;
}

// One line from CLI11's message.
std::string one_line(const std::string &what) {
    std::string s = what;
    for (char &ch : s)
        if (ch == '\n')
            ch = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

Config &run_config() {
    return the_config;
}
const std::string &config_file() {
    return the_config_file;
}

namespace {

// The configuration of this run; "" when sound, else the one line.
std::string read_config(const std::string &given) {
    the_config = Config{};
    the_config_file = given.empty() ? "" : absolute_path(given);
    std::string file = given;
    if (file.empty()) {
        file = default_config_path();
        std::string text, error;
        // No file beside the program: no configuration, the board's limits.
        if (file.empty() || !read_text_file(file, text, error))
            return "";
    }
    std::vector<ConfigProblem> problems = load_config(file, the_config);
    if (problems.empty())
        return "";
    std::string line = problems.front().text();
    if (problems.size() > 1)
        line += " (and " + std::to_string(problems.size() - 1) + " more: zqmon config check " +
                file + ")";
    return line;
}

} // namespace

int run_cli(int argc_in, const char *const *argv_in, Console &console) {
    EscapedErrors c(console);
    std::vector<const char *> args(argv_in, argv_in + argc_in);
    std::string config_given;
    const bool config_ok = take_config(args, config_given);
    const int argc = int(args.size());
    const char *const *argv = args.data();
    CLI::App app{"zqmon: the monitor board's readings, limits, alarms, watchdog and outputs, "
                 "through ZQ_IOC.dll and the monitor driver.",
                 "zqmon"};
    app.require_subcommand(0, 1);
    app.footer(std::string("With no command: zqmon show.\n") + exit_help);
    bool version = false;
    app.add_flag("--version", version, "Print zqmon's version");
    std::string unused;
    app.add_option("--config", unused,
                   "Configuration file, before or after the command (default: zqmon.toml beside "
                   "zqmon.exe, if there is one)")
        ->type_name("FILE");
    Run run;
    json_output() = false;
    add_commands(app, run);

    const std::string word = command_word(argc, argv);
    const bool is_check = word == "check";
    const CheckFormat format = check_format(argc, argv);
    const int bad_argument = is_check ? check_exit(format, check_unknown) : exit_usage;
    // A bad configuration stops every command but the one that reports it.
    std::string config_problem =
        config_ok ? read_config(config_given) : "--config: FILE missing (--config FILE)";
    if (!config_problem.empty() && word != "config" && !(word.empty() && version)) {
        if (is_check)
            c.out(check_unknown_document(format, config_problem));
        else if (is_service_run(argc, argv))
            return service_refuse(config_problem, c);
        else
            c.err(config_problem);
        c.finish();
        return bad_argument;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::ostringstream out, err;
        app.exit(CLI::CallForHelp(), out, err);
        c.out(out.str());
        // Monitoring plugins answer --help with UNKNOWN: no check was made.
        if (is_check)
            return check_unknown;
        return c.finish() ? exit_ok : exit_failed;
    } catch (const CLI::ParseError &e) {
        const std::string chain = chosen(app);
        const CLI::App &deep = deepest(app);
        std::string line;
        std::string stray;
        const bool strays = first_stray(app, stray);
        if (dynamic_cast<const Refused *>(&e) && !strays) {
            line = e.what();
        } else if (dynamic_cast<const CLI::ExtrasError *>(&e) || strays) {
            std::string first = strays ? stray : word;
            if (chain.empty())
                line = "unknown command '" + first + "' (commands: " + command_list(app) + ")";
            else
                line = chain + ": unexpected '" + first + "' (" + takes(deep, chain) + ")";
        } else if (dynamic_cast<const CLI::RequiredError *>(&e) ||
                   dynamic_cast<const CLI::ArgumentMismatch *>(&e)) {
            line = (chain.empty() ? "" : chain + ": ") + one_line(e.what()) + " (" +
                   takes(deep, chain) + ")";
        } else {
            line = (chain.empty() ? "" : chain + ": ") + one_line(e.what());
        }
        if (is_check)
            c.out(check_unknown_document(format, line));
        else
            c.err(line);
        c.finish();
        return bad_argument;
    }

    if (version && chosen(app).empty()) {
        c.out(std::string("zqmon ") + zqmon_version + "\n");
        return c.finish() ? exit_ok : exit_failed;
    }
    int code = run ? run(c) : default_run()(c);
    if (!c.finish()) {
        if (!is_check)
            c.err("cannot write the output");
        return is_check ? check_unknown : exit_failed;
    }
    return code;
}

} // namespace zqmon
