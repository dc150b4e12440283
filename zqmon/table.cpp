/*
 * Lays a snapshot out as lined-up text. print_table and print_wdt collect rows, and render
 * measures them all before it pads any, so one long label or value shifts the whole table. A row
 * with an empty rest is a plain one: its value follows the label directly and does not widen the
 * item columns. Each value carries its own read mark, tested before the number is used, so a
 * failed read shows as N/A and never as a zero.
 */
#include "print.h"

#include "items.h"

#include <algorithm>
#include <vector>

namespace zqmon {

namespace {

const std::string na = "N/A";

struct Row {
    std::string label, value, unit, rest;
};

std::string unit_of(Kind k, bool degree) {
    const KindInfo &i = kind_info(k);
    return degree ? i.unit : i.unit_ascii;
}

// A limit in its unit, its number right-aligned to width columns.
std::string limit(Kind k, const Value &v, bool degree, size_t width) {
    // The format_value call must match the one in limit_width, or the width measured there no
    // longer fits the text made here. The min keeps the unsigned subtraction from wrapping when
    // the number is wider than width; at width 5, "950" gets two spaces.
    std::string n = v.read ? format_value(k, v.value, k != Kind::fan) : na;
    return std::string(width - std::min(width, n.size()), ' ') + n +
           (v.read ? " " + unit_of(k, degree) : "");
}

// The widest limit number of all items, so the limits line up.
size_t limit_width(const Snapshot &s) {
    size_t w = 0;
    auto widen = [&w](Kind k, const Value &v) {
        w = std::max(w, v.read ? format_value(k, v.value, k != Kind::fan).size() : na.size());
    };
    for (int i = 0; i < item_count; ++i) {
        const Kind k = items[i].kind;
        // Voltages have a low and a high limit, the other kinds a single one, the same split as in
        // item_row.
        if (k == Kind::volt) {
            widen(k, s.item[i].low);
            widen(k, s.item[i].high);
        } else {
            widen(k, s.item[i].limit);
        }
    }
    return w;
}

std::string flag(const Value &v, const char *on, const char *off) {
    return v.read ? (v.value ? on : off) : na;
}

std::string number(const Value &v) {
    return v.read ? std::to_string(v.value) : na;
}

Row item_row(const ItemInfo &info, const Item &it, bool degree, size_t width) {
    Row r{std::string(info.sensor) + ":", "", "", ""};
    if (it.reading.read) {
        r.value = format_value(info.kind, it.reading.value, info.kind != Kind::fan);
        r.unit = unit_of(info.kind, degree);
    } else {
        r.value = na;
    }
    if (info.kind == Kind::volt)
        r.rest = "(min = " + limit(info.kind, it.low, degree, width) +
                 ", max = " + limit(info.kind, it.high, degree, width) + ")";
    else
        r.rest = "(limit = " + limit(info.kind, it.limit, degree, width) + ")";
    // Marks show only what departs from normal: a monitored item without an alarm gets none.
    if (!it.monitored.read)
        r.rest += "  monitored N/A";
    else if (!it.monitored.value)
        r.rest += "  not monitored";
    // An item with a negative event gets no alarm mark at all, not even N/A.
    if (info.event >= 0) {
        if (!it.alarm.read)
            r.rest += "  alarm N/A";
        else if (it.alarm.value)
            r.rest += "  ALARM";
    }
    return r;
}

std::string alarm_mark(const Value &alarm) {
    if (!alarm.read)
        return "  alarm N/A";
    return alarm.value ? "  ALARM" : "";
}

std::vector<Row> wdt_rows(const Snapshot &s) {
    const auto &w = s.wdt;
    return {
        {"watchdog:", flag(w.running, "running", "stopped"), "", ""},
        {"wdt counter:", w.counter.read ? std::to_string(w.counter.value) + " s" : na, "", ""},
        {"wdt time-out:", flag(w.timeout, "timed out", "no") + alarm_mark(w.alarm), "", ""},
        {"wdt masks:", "mask2 = " + number(w.mask[0]) + ", mask3 = " + number(w.mask[1]), "", ""},
    };
}

// Columns a UTF-8 string takes: "°" is two bytes and one column.
size_t columns(const std::string &s) {
    // Counts the bytes that do not continue a character, which in UTF-8 have the form 10xxxxxx.
    // "°C" is C2 B0 43: B0 is skipped, leaving two columns.
    return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string pad(const std::string &s, size_t width) {
    return s + std::string(width - std::min(width, columns(s)), ' ');
}

// Labels padded to the widest label; item values right-aligned, their
// units padded, so the limits line up.
std::string render(const std::vector<Row> &rows) {
    size_t label = 0, value = 0, unit = 0;
    for (const Row &r : rows) {
        label = std::max(label, columns(r.label));
        // Long plain values, such as the IDE error line, are left out here so they do not push the
        // limits far to the right.
        if (!r.rest.empty()) {
            value = std::max(value, columns(r.value));
            unit = std::max(unit, columns(r.unit));
        }
    }
    std::string text;
    for (const Row &r : rows) {
        std::string line = pad(r.label, label + 1);
        // The subtraction below cannot wrap, since value is the maximum over these same rows.
        if (r.rest.empty())
            line += r.value;
        else
            line += std::string(value - columns(r.value), ' ') + r.value + " " + pad(r.unit, unit) +
                    "  " + r.rest;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

} // namespace

std::string print_table(const Snapshot &s, bool degree) {
    std::vector<Row> rows;
    // The version needs both halves; if either was not read, it shows as N/A.
    rows.push_back({"driver:",
                    s.version_major.read && s.version_minor.read
                        ? "version " + std::to_string(s.version_major.value) + "." +
                              std::to_string(s.version_minor.value)
                        : "version " + na,
                    "", ""});
    // Measured over all items before the first row is built, because every row pads its limits to
    // it.
    const size_t width = limit_width(s);
    for (int i = 0; i < item_count; ++i)
        rows.push_back(item_row(items[i], s.item[i], degree, width));
    for (const Row &r : wdt_rows(s))
        rows.push_back(r);
    for (int n = 0; n < 3; ++n)
        rows.push_back({"out" + std::to_string(n + 1) + (n == 0 ? " (DOUT):" : ":"),
                        flag(s.out[n], "on", "off"), "", ""});
    for (int n = 0; n < 2; ++n)
        rows.push_back({"uin" + std::to_string(n + 1) + ":",
                        number(s.input[n].value) + " (mask = " + number(s.input[n].mask) + ")" +
                            alarm_mark(s.input[n].alarm),
                        "", ""});
    rows.push_back({"reset mask:", number(s.reset_mask), "", ""});
    rows.push_back({"IDE error:",
                    number(s.ide_err) + " (hard bit0 = " + number(s.ide_hard[0]) +
                        ", bit1 = " + number(s.ide_hard[1]) + ")",
                    "", ""});
    rows.push_back({"buzzer:", flag(s.buzzer, "sounding", "silent"), "", ""});
    return render(rows);
}

std::string print_wdt(const Snapshot &s) {
    return render(wdt_rows(s));
}

} // namespace zqmon
