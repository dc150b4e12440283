// zqmon discover --zabbix: the readings as a Zabbix low-level discovery
// array, one flat object per sensor, read once like `zqmon show`.
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "judge/config.h"
#include "core/exit_codes.h"
#include "core/items.h"
#include "os/platform.h"
#include "print/output.h"
#include "board/session.h"
#include "core/snapshot.h"
#include "judge/verdict.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>

namespace zqmon {

namespace {

using Json = nlohmann::ordered_json;

struct DiscoverOptions {
    bool zabbix = false;
};

// A limit as a number in its unit; the server compares it with the value
// items, which carry the unit too (volts, not millivolts).
void limit(Json &row, const char *macro, Kind k, const Value &v) {
    if (!v.read)
        return; // an unread limit leaves its macro out: no trigger on a guess
    const int scale = kind_info(k).scale;
    if (scale == 1)
        row[macro] = v.value;
    else
        row[macro] = double(v.value) / scale;
}

std::string print_discovery(const Snapshot &s, const Config &config) {
    Json rows = Json::array();
    for (int i = 0; i < item_count; ++i) {
        const ItemInfo &info = items[i];
        // Ignored: an unconnected header, nothing for the server to watch.
        if (config.subject[i].ignore)
            continue;
        const KindInfo &k = kind_info(info.kind);
        const Item &it = s.item[i];
        Json row = Json::object();
        row["{#SENSOR}"] = info.sensor;
        row["{#LABEL}"] = label_of(config, i);
        row["{#KIND}"] = k.name;
        row["{#UNIT}"] = k.unit;
        if (info.kind == Kind::volt) {
            limit(row, "{#MIN}", info.kind, it.low);
            limit(row, "{#MAX}", info.kind, it.high);
        } else {
            limit(row, info.kind == Kind::fan ? "{#MIN}" : "{#MAX}", info.kind, it.limit);
        }
        rows.push_back(row);
    }
    return rows.dump() + "\n";
}

int discover(Console &c, const DiscoverOptions &) {
    Session session;
    if (!session.open()) {
        c.err(session.error());
        return exit_failed;
    }
    const Config &config = run_config();
    Snapshot s = session.gather();
    c.out(print_discovery(s, config));
    if (!s.complete()) {
        c.err(std::to_string(s.requests_failed) + " of the reads failed (their limits left out)");
        return exit_failed;
    }
    return exit_ok;
}

} // namespace

void add_discover(CLI::App &app, Run &run) {
    auto o = std::make_shared<DiscoverOptions>();
    CLI::App *sub = app.add_subcommand(
        "discover", "Print the sensors with their labels, kinds, units and limits for a "
                    "monitoring server's discovery; it only reads");
    sub->add_flag("--zabbix", o->zabbix,
                  "Zabbix low-level discovery: a JSON array of {#SENSOR}, {#LABEL}, {#KIND}, "
                  "{#UNIT}, {#MIN}, {#MAX}")
        ->required();
    sub->footer(exit_help);
    sub->callback([o, &run] { run = [o](Console &c) { return discover(c, *o); }; });
}

} // namespace zqmon
