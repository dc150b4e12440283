// zqmon mask [NAME on|off]: the universal-input, watchdog and reset masks.
#include "board/gather.h"
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "core/snapshot.h"
#include "zq_ioc.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

// Both stay empty when not given: no name lists every mask, and a name without a state is refused
// in add_mask.
struct MaskOptions {
    std::string name, state;
};

// One row per mask. The argument check, the help, the listing and the setter all loop over the
// table, so a new mask needs only a new row. set returns nonzero on success.
struct MaskInfo {
    const char *name;
    const char *help;
    int (*set)(int on); // sends the setting
    const Value &(*get)(const Snapshot &);
};

// The driver's numbers and the snapshot's indexes differ: input 1 is input[0], watchdog mask 2 is
// wdt.mask[0] and mask 3 is wdt.mask[1]. The getters spell out their return type because a lambda
// would otherwise return a copy and not fit the pointer in MaskInfo.
const MaskInfo masks[] = {
    {"uin1", "universal input 1 (a masked input latches no event)",
     [](int on) { return SetUniversalInMask(1, on); },
     [](const Snapshot &s) -> const Value & { return s.input[0].mask; }},
    {"uin2", "universal input 2", [](int on) { return SetUniversalInMask(2, on); },
     [](const Snapshot &s) -> const Value & { return s.input[1].mask; }},
    {"wdt2", "watchdog mask 2", [](int on) { return SetWdtMask(2, on); },
     [](const Snapshot &s) -> const Value & { return s.wdt.mask[0]; }},
    {"wdt3", "watchdog mask 3", [](int on) { return SetWdtMask(3, on); },
     [](const Snapshot &s) -> const Value & { return s.wdt.mask[1]; }},
    {"reset", "reset mask", [](int on) { return SetResetMask(on); },
     [](const Snapshot &s) -> const Value & { return s.reset_mask; }},
};

// Every mask, one line each; or only the one named.
int list(Console &c, const std::string &only = "") {
    // Must run inside a session, which both callers provide; opened is set by hand because this
    // snapshot does not come from Session::gather.
    Snapshot s;
    s.opened = true;
    gather_masks(s);
    std::string text;
    for (const MaskInfo &m : masks)
        if (only.empty() || only == m.name) {
            const Value &v = m.get(s);
            text += std::string(m.name) + " mask: " + (v.read ? (v.value ? "on" : "off") : "N/A") +
                    "\n";
        }
    return shown(c, s, text, "the masks");
}

int set(Console &c, const MaskOptions &o) {
    return with_session(c, [&] {
        // The name is compared first, so set is called for the matching row alone. one_of has
        // already limited name to the table and state to on or off, so anything but "on" means 0.
        for (const MaskInfo &m : masks)
            if (o.name == m.name && !m.set(o.state == "on" ? 1 : 0))
                return failed(c, std::string("mask ") + m.name);
        // Reads the mask back in the same session, so the line printed is what the driver reports
        // and not what was asked for.
        return list(c, o.name);
    });
}

} // namespace

void add_mask(CLI::App &app, Run &run) {
    auto o = std::make_shared<MaskOptions>();
    std::vector<std::string> names;
    std::string help = "Mask:";
    for (const MaskInfo &m : masks) {
        names.push_back(m.name);
        help += std::string(" ") + m.name + " (" + m.help + "),";
    }
    // Each entry was added with a trailing comma; the last one becomes the full stop that ends the
    // help text.
    help.back() = '.';
    CLI::App *mask = app.add_subcommand(
        "mask", "Show the universal-input, watchdog and reset masks, or set one: mask NAME on|off");
    mask->add_option("NAME", o->name, help)->check(one_of(names));
    mask->add_option("STATE", o->state, "on|off")->check(one_of({"on", "off"}));
    mask->footer(exit_help);
    // Both arguments are optional to the parser, so the three forms are told apart here: "mask"
    // lists, "mask uin1" is an error, "mask uin1 on" sets. The throw happens while parsing, before
    // a driver is opened.
    mask->callback([o, mask, &run] {
        // The lambda is needed because list takes a second, defaulted parameter and so does not
        // fit the pointer in_session expects.
        if (o->name.empty())
            run = in_session([](Console &c) { return list(c); });
        else if (o->state.empty())
            throw CLI::ValidationError("STATE", "mask " + o->name + " needs on|off");
        else
            run = [o](Console &c) { return set(c, *o); };
    });
}

} // namespace zqmon
