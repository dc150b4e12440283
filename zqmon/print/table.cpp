/*
 * Lays a snapshot and its verdict out as lines of text. Values, limits and flags first become
 * cells of rows; render then measures all rows together and pads them, so the column widths are
 * settled only when the last row is in. A row with limit text in rest is laid out as a reading,
 * one without as a label and a plain value. Unread numbers and on/off states print as N/A, never
 * as a zero. Verdict and configuration share one item numbering: the readings first, the flags
 * from reading_count on.
 */
#include "print/output.h"

#include "core/items.h"
#include "core/text.h"
#include "judge/verdict.h"

#include <algorithm>
#include <vector>

namespace zqmon {

namespace {

const std::string na = "N/A";

// An empty rest marks a plain row: its value may be a whole phrase, and its unit is not printed.
struct Row {
    std::string label, value, unit, rest, mark;
};

// The marker column: the verdict's marker, or what kept the item from
// being judged, in words.
std::string mark_of(const Judged &j) {
    if (j.state == State::unmonitored)
        return "not monitored";
    if (j.state == State::ignored)
        return "ignored";
    // HIGH alone would read the same for a warning and a critical.
    if (j.state == State::warning || j.state == State::critical)
        return j.marker + " (" + state_name(j.state) + ")";
    return j.marker;
}

// "temp1 (CPU):" when the configuration names it.
std::string row_label(const Config &c, int item, const char *shown) {
    const std::string &l = c.item[item].label;
    return std::string(shown) + (l.empty() ? "" : " (" + escape_text(l) + ")") + ":";
}

std::string unit_of(Kind k, bool degree) {
    const KindInfo &i = kind_info(k);
    return degree ? i.unit : i.unit_ascii;
}

// A limit in its unit, its number right-aligned to width columns.
std::string limit(Kind k, const Value &v, bool degree, size_t width) {
    std::string n = v.read ? format_value(k, v.value, k != Kind::fan) : na;
    // The min keeps the unsigned subtraction from wrapping when the number is wider than width.
    // With width 6, a number of 4 characters gets 2 spaces in front; N/A is aligned the same way
    // but gets no unit.
    return std::string(width - std::min(width, n.size()), ' ') + n +
           (v.read ? " " + unit_of(k, degree) : "");
}

// The widest limit number of all items, so the limits line up.
size_t limit_width(const Snapshot &s) {
    size_t w = 0;
    auto widen = [&w](Kind k, const Value &v) {
        w = std::max(w, v.read ? format_value(k, v.value, k != Kind::fan).size() : na.size());
    };
    // Every reading counts, also one whose configured critical range takes the place of its board
    // limit in the table.
    for (int i = 0; i < reading_count; ++i) {
        const Kind k = readings[i].kind;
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

// A configured range in the item's unit: "~:75 C".
std::string range_text(Kind k, const Range &r, bool degree) {
    return format_range(r) + " " + unit_of(k, degree);
}

// rest is opened with a bracket in one of three forms and closed after the optional warning range,
// so it is never empty and render treats the row as a reading.
Row item_row(const ReadingInfo &info, const Item &it, const Judged &j, const ItemConfig &c,
             const std::string &label, bool degree, size_t width) {
    Row r{label, "", "", "", mark_of(j)};
    if (it.reading.read) {
        r.value = format_value(info.kind, it.reading.value, info.kind != Kind::fan);
        r.unit = unit_of(info.kind, degree);
    } else {
        r.value = na;
    }
    // The ranges that judge: a configured critical range in place of the
    // board's limit, a warning range beside either.
    if (c.critical)
        r.rest = "(critical " + range_text(info.kind, *c.critical, degree);
    else if (info.kind == Kind::volt)
        r.rest = "(min = " + limit(info.kind, it.low, degree, width) +
                 ", max = " + limit(info.kind, it.high, degree, width);
    else
        r.rest = "(limit = " + limit(info.kind, it.limit, degree, width);
    if (c.warning)
        r.rest += ", warning " + range_text(info.kind, *c.warning, degree);
    r.rest += ")";
    return r;
}

// Only the time-out row carries the verdict's marker. Its "latched" depends on the alarm bit
// alone, so it can stand beside "no" once the time-out itself has gone.
std::vector<Row> wdt_rows(const Snapshot &s, const Judged &j) {
    const auto &w = s.wdt;
    return {
        {"watchdog:", flag(w.running, "running", "stopped"), "", "", ""},
        {"wdt counter:", w.counter.read ? std::to_string(w.counter.value) + " s" : na, "", "", ""},
        {"wdt time-out:",
         flag(w.timeout, "timed out", "no") + (w.alarm.read && w.alarm.value ? ", latched" : ""),
         "", "", mark_of(j)},
        {"wdt masks:", "mask2 = " + number(w.mask[0]) + ", mask3 = " + number(w.mask[1]), "", "",
         ""},
    };
}

// Columns a UTF-8 string takes: "°" is two bytes and one column.
size_t columns(const std::string &s) {
    return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A string already wider than width comes back unchanged.
std::string pad(const std::string &s, size_t width) {
    return s + std::string(width - std::min(width, columns(s)), ' ');
}

// Labels padded to the widest label; item values right-aligned, their
// units padded, so the limits line up.
std::string render(const std::vector<Row> &rows) {
    // plain is the width of the value in rows without limits; only rows with a marker count, so a
    // long unmarked value does not push the markers right. With value 6, unit 2 and rest 30, a
    // reading takes 6 + 1 + 2 + 2 + 30 = 41 columns before the gap to its marker, and plain is
    // raised to at least 41.
    size_t label = 0, value = 0, unit = 0, rest = 0, plain = 0;
    for (const Row &r : rows) {
        label = std::max(label, columns(r.label));
        if (!r.rest.empty()) {
            value = std::max(value, columns(r.value));
            unit = std::max(unit, columns(r.unit));
            rest = std::max(rest, columns(r.rest));
        } else if (!r.mark.empty()) {
            plain = std::max(plain, columns(r.value));
        }
    }
    // Every marker in one column, the flags' beside the readings'.
    if (rest)
        plain = std::max(plain, value + 1 + unit + 2 + rest);
    std::string text;
    for (const Row &r : rows) {
        std::string line = pad(r.label, label + 1);
        if (r.rest.empty())
            line += r.mark.empty() ? r.value : pad(r.value, plain) + "  " + r.mark;
        else
            line += std::string(value - columns(r.value), ' ') + r.value + " " + pad(r.unit, unit) +
                    "  " + pad(r.rest, rest) + "  " + r.mark;
        // Padding is laid down before an empty marker too, so the end of the line is trimmed.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

} // namespace

std::string print_table(const Snapshot &s, const Verdict &v, const Config &c, bool degree) {
    std::vector<Row> rows;
    rows.push_back({"driver:",
                    s.version_major.read && s.version_minor.read
                        ? "version " + std::to_string(s.version_major.value) + "." +
                              std::to_string(s.version_minor.value)
                        : "version " + na,
                    "", "", ""});
    // Measured before the first row is built, because item_row pads its limits at once.
    const size_t width = limit_width(s);
    for (int i = 0; i < reading_count; ++i)
        rows.push_back(item_row(readings[i], s.item[i], v.item[i], c.item[i],
                                row_label(c, i, readings[i].name), degree, width));
    for (const Row &r : wdt_rows(s, v.item[reading_count + flag_wdt]))
        rows.push_back(r);
    for (int n = 0; n < 3; ++n)
        rows.push_back({"out" + std::to_string(n + 1) + (n == 0 ? " (DOUT):" : ":"),
                        flag(s.out[n], "on", "off"), "", "", ""});
    for (int n = 0; n < 2; ++n) {
        const int item = reading_count + flag_uin1 + n;
        const Value &alarm = s.input[n].alarm;
        rows.push_back({row_label(c, item, item_name(item)),
                        number(s.input[n].value) + " (mask = " + number(s.input[n].mask) + ")" +
                            (alarm.read && alarm.value ? ", latched" : ""),
                        "", "", mark_of(v.item[item])});
    }
    rows.push_back({"reset mask:", number(s.reset_mask), "", "", ""});
    rows.push_back({row_label(c, reading_count + flag_ide, "IDE error"),
                    number(s.ide_err) + " (hard bit0 = " + number(s.ide_hard[0]) +
                        ", bit1 = " + number(s.ide_hard[1]) + ")",
                    "", "", mark_of(v.item[reading_count + flag_ide])});
    rows.push_back({"buzzer:", flag(s.buzzer, "sounding", "silent"), "", "", ""});
    return render(rows);
}

std::string print_table(const Snapshot &s, bool degree) {
    Config c;
    return print_table(s, judge(s, c), c, degree);
}

std::string print_wdt(const Snapshot &s, const Config &c) {
    // Judges the watchdog flag by itself, so no verdict of the whole board is needed.
    return render(wdt_rows(s, judge_flag(s, c, flag_wdt)));
}

} // namespace zqmon
