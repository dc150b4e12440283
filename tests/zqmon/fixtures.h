// Snapshots to print and a console that keeps what it is given; the board
// model behind the library is board_fixture.h.
#pragma once

#include "cmd/cli.h"
#include "core/items.h"
#include "core/snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fixture {

inline zqmon::Value v(int value) {
    return {true, value};
}

// The index of an item in the snapshot, by its name.
inline int index_of(const char *name) {
    const zqmon::ReadingInfo *info = zqmon::find_reading(name);
    if (!info) {
        ADD_FAILURE() << "no reading " << name;
        return 0;
    }
    return int(info - zqmon::readings);
}

// What the simulated board reports at its start (see zq_board.h), as
// gather reads it.
inline zqmon::Snapshot board_start() {
    using zqmon::Snapshot;
    Snapshot s;
    s.opened = true;
    s.version_major = v(2);
    s.version_minor = v(1);
    const int mv[6] = {1504, 3306, 12032, -5013, -12032, 2496};
    const int lo[6] = {1344, 2956, 10816, -5493, -13184, 2240};
    const int hi[6] = {1648, 3628, 13184, -4506, -10816, 2736};
    for (int i = 0; i < 6; ++i) {
        s.item[i].reading = v(mv[i]);
        s.item[i].low = v(lo[i]);
        s.item[i].high = v(hi[i]);
    }
    const int rpm[3] = {3000, 3375, 4500}, celsius[3] = {40, 42, 38}, tlim[3] = {70, 75, 65};
    for (int i = 0; i < 3; ++i) {
        s.item[6 + i].reading = v(rpm[i]);
        s.item[6 + i].limit = v(2800);
        s.item[9 + i].reading = v(celsius[i]);
        s.item[9 + i].limit = v(tlim[i]);
    }
    for (int i = 0; i < zqmon::reading_count; ++i) {
        s.item[i].monitored = v(1);
        if (zqmon::readings[i].event >= 0)
            s.item[i].alarm = v(0);
    }
    s.wdt.running = v(0);
    s.wdt.counter = v(30);
    s.wdt.timeout = v(0);
    s.wdt.mask[0] = v(0);
    s.wdt.mask[1] = v(0);
    s.wdt.alarm = v(0);
    for (auto &o : s.out)
        o = v(0);
    for (auto &in : s.input)
        in = {v(0), v(0), v(0)};
    s.reset_mask = v(0);
    s.ide_err = v(0);
    s.ide_hard[0] = v(0);
    s.ide_hard[1] = v(0);
    s.buzzer = v(0);
    return s;
}

// A console that keeps what it is given.
class TextConsole : public zqmon::Console {
public:
    bool degree = true;
    bool flush_ok = true;
    std::string out_text, err_text;

    bool shows_degree() const override { return degree; }
    void out(const std::string &utf8) override { out_text += utf8; }
    void err(const std::string &line) override { err_text += "zqmon: " + line + "\n"; }
    bool finish() override { return flush_ok; }
};

} // namespace fixture
