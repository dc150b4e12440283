#include "print/output.h"

#include "core/items.h"

#include <nlohmann/json.hpp>

namespace zqmon {

namespace {

using Json = nlohmann::ordered_json;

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

} // namespace

std::string print_discovery(const Snapshot &s, const Config &config) {
    Json rows = Json::array();
    for (int i = 0; i < reading_count; ++i) {
        const ReadingInfo &info = readings[i];
        // Ignored: an unconnected header, nothing for the server to watch.
        if (config.item[i].ignore)
            continue;
        const KindInfo &k = kind_info(info.kind);
        const Item &it = s.item[i];
        Json row = Json::object();
        row["{#SENSOR}"] = info.name;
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

} // namespace zqmon
