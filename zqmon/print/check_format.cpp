// The check's formats by name, and what each prints when it cannot know.
#include "print/output.h"

namespace zqmon {

namespace {

// A name's position is its CheckFormat value: format_name indexes with it and find_format casts it
// back, so the order must follow the enum.
const char *const names[] = {"plugin", "prtg", "checkmk"};

} // namespace

const char *format_name(CheckFormat f) {
    return names[static_cast<int>(f)];
}

// The match is exact, case included; on false f keeps what the caller had in it.
bool find_format(const std::string &name, CheckFormat &f) {
    for (int i = 0; i < 3; ++i)
        if (name == names[i]) {
            f = CheckFormat(i);
            return true;
        }
    return false;
}

std::string check_document(CheckFormat f, const Snapshot &s, const Verdict &v, const Config &c) {
    switch (f) {
    case CheckFormat::prtg:
        return print_prtg(s, v, c);
    case CheckFormat::checkmk:
        return print_checkmk(s, v, c);
    case CheckFormat::plugin:
        break;
    }
    return check_result(s, v, c).line + "\n";
}

std::string check_unknown_document(CheckFormat f, const std::string &why) {
    switch (f) {
    case CheckFormat::prtg:
        return print_prtg_error(why);
    case CheckFormat::checkmk:
        return print_checkmk_unknown(why);
    case CheckFormat::plugin:
        break;
    }
    return check_unknown_line(why);
}

// Only plugin hands the state to the caller as exit code: state 2 gives 2 there, but check_ok for
// checkmk, whose lines each begin with their state.
int check_exit(CheckFormat f, int state) {
    return f == CheckFormat::plugin ? state : check_ok;
}

} // namespace zqmon
