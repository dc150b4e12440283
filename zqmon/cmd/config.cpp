// zqmon config check [FILE]: every problem of a configuration file, one
// line each, and nothing sent to the driver.
#include "judge/config.h"
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "os/platform.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

// The file is FILE if given, else the one from --config, else the default path. Only the default
// may be absent: a named file goes straight to load_config, and what that finds wrong is reported.
int config_check(Console &c, const std::string &given) {
    std::string file = given.empty() ? config_file() : given;
    if (file.empty()) {
        file = default_config_path();
        std::string text, error;
        // The read only tests whether the default file is there to be checked; text and error are
        // dropped and load_config is given the path. An empty path is caught first, so the message
        // then names no file.
        if (file.empty() || !read_text_file(file, text, error)) {
            c.out("no configuration file" + (file.empty() ? "" : " (" + file + ")") +
                  ": the board's limits apply\n");
            return exit_ok;
        }
    }
    // A separate Config, so that checking a file does not touch run_config(). It is filled only to
    // collect the problems.
    Config config;
    std::vector<ConfigProblem> problems = load_config(file, config);
    for (const ConfigProblem &p : problems)
        c.out(p.text() + "\n");
    if (!problems.empty())
        return exit_usage;
    c.out(file + ": no problems\n");
    return exit_ok;
}

} // namespace

void add_config(CLI::App &app, Run &run) {
    // Shared with the callback because the option writes the string while parsing and config_check
    // reads it later, after add_config has returned.
    auto file = std::make_shared<std::string>();
    CLI::App *config = app.add_subcommand("config", "The configuration file zqmon.toml");
    config->require_subcommand(1);
    CLI::App *check = config->add_subcommand(
        "check", "Report every error of the configuration, and every statement that matches "
                 "nothing, with its file, line and column; exit 0 when clean, 2 otherwise");
    check->add_option("FILE", *file,
                      "The file (default: --config, else zqmon.toml beside zqmon.exe)");
    check->callback([file, &run] { run = [file](Console &c) { return config_check(c, *file); }; });
    config->footer(exit_help);
    check->footer(exit_help);
}

} // namespace zqmon
