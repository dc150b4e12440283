// zqmon.exe: the console monitor for Windows.
#include "cmd/cli.h"
#include "core/exit_codes.h"
#include "win32/win32.h"

#include <exception>

int main() {
    // Made outside the try block so that the handler below can still print through it.
    std::unique_ptr<zqmon::Console> console = zqmon::make_console();
    try {
        std::vector<std::string> args = zqmon::utf8_arguments();
        if (args.empty())
            args.push_back("zqmon");
        // These pointers borrow the strings in args, which must stay unchanged until run_cli
        // returns; the list has no closing null, so the count bounds it.
        std::vector<const char *> argv;
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        return zqmon::run_cli(int(argv.size()), argv.data(), *console);
    } catch (const std::exception &e) {
        console->err(std::string("internal error: ") + e.what());
        return zqmon::exit_failed;
    }
}
