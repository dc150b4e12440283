/*
 * Works out what one simulated PC's exporter would answer from the PC's number, the fleet's size,
 * the time and a few settings. role_of picks the special PCs, board fills a snapshot to match, and
 * metrics_body adds the loop's status and has zqmon judge and format the result. history replays
 * those bodies over a span of time and writes job, instance and a timestamp into each sample. No
 * state is kept here between calls, so a slice of the PCs or of the time can be produced on its
 * own. Addresses are in host order, the first octet in the top byte.
 */
#include "fleet.h"

#include "core/items.h"
#include "core/snapshot.h"
#include "judge/config.h"
#include "judge/verdict.h"
#include "print/output.h"

#include <cmath>
#include <cstdio>

namespace fleet {
namespace {

zqmon::Value v(int value) {
    return {true, value};
}

// A small, well-mixed number per PC and salt: the spread of the values.
std::uint32_t mix(std::uint32_t x, std::uint32_t salt) {
    // Both products are taken before the xor; unsigned overflow wraps and is part of the mixing.
    x = x * 0x9E3779B1u ^ salt * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x;
}

// Gives 0..range-1, so range must be positive. Each use has its own salts (10, 20, 30 and 40 up
// for readings, 50 up for episodes); sharing one would tie two values together.
int spread(int pc, std::uint32_t salt, int range) {
    return int(mix(std::uint32_t(pc), salt) % std::uint32_t(range));
}

// The board as the simulated driver starts it, with each PC's readings
// moved within its limits and drifting slowly with the time.
zqmon::Snapshot board(int pc, Role role, double elapsed) {
    zqmon::Snapshot s;
    s.opened = true;
    s.version_major = v(2);
    s.version_minor = v(1);
    // One swing takes about 754 s (2π * 120); adding pc shifts the phase so that the PCs don't
    // drift in step.
    const double wave = std::sin(elapsed / 120.0 + pc);
    const int mv[6] = {1504, 3306, 12032, -5013, -12032, 2496};
    const int lo[6] = {1344, 2956, 10816, -5493, -13184, 2240};
    const int hi[6] = {1648, 3628, 13184, -4506, -10816, 2736};
    for (int i = 0; i < 6; ++i) {
        // within 2 % of nominal
        const int jitter = (spread(pc, 10 + i, 41) - 20) * std::abs(mv[i]) / 1000;
        // The drift adds at most a 500th to the jitter: 12032 moves by up to 240 + 24 and stays
        // inside 10816..13184. std::abs keeps the divisions the same for the negative rails.
        s.item[i].reading = v(mv[i] + jitter + int(wave * std::abs(mv[i]) / 500));
        s.item[i].low = v(lo[i]);
        s.item[i].high = v(hi[i]);
    }
    const int tlim[3] = {70, 75, 65};
    for (int i = 0; i < 3; ++i) {
        // At the lowest 3000 - 60 = 2940, still above the limit of 2800.
        s.item[6 + i].reading = v(3000 + spread(pc, 20 + i, 1500) + int(wave * 60));
        s.item[6 + i].limit = v(2800);
        // Stays within 32..51, below the lowest limit of 65.
        s.item[9 + i].reading = v(34 + spread(pc, 30 + i, 16) + int(std::lround(wave * 2)));
        s.item[9 + i].limit = v(tlim[i]);
    }
    for (int i = 0; i < zqmon::reading_count; ++i) {
        s.item[i].monitored = v(1);
        if (zqmon::readings[i].event >= 0)
            s.item[i].alarm = v(0);
    }
    // Every third PC keeps its watchdog alive (a keepalive of 30 s).
    const bool kept = pc % 3 == 0;
    s.wdt.running = v(kept ? 1 : 0);
    // Counts down from 30 to 16 and jumps back every 15 s, so a kept watchdog never reaches 0.
    s.wdt.counter = v(kept ? 30 - int(std::fmod(elapsed, 15.0)) : 30);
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

    // Has to come after the loops above, which write normal readings and clear the alarm bits. The
    // latched role depends on the time, so metrics_body applies it instead.
    switch (role) {
    case Role::hot: // temp1, limit 70; the chip latches its event bit
        s.item[9].reading = v(85 + spread(pc, 40, 5));
        s.item[9].alarm = v(1);
        break;
    case Role::fan_stopped: // fan2
        s.item[7].reading = v(0);
        s.item[7].alarm = v(1);
        break;
    default:
        break;
    }
    return s;
}

} // namespace

const char *role_name(Role r) {
    switch (r) {
    case Role::healthy:
        return "healthy";
    case Role::hot:
        return "hot";
    case Role::fan_stopped:
        return "fan_stopped";
    case Role::latched:
        return "latched";
    case Role::driver_gone:
        return "driver_gone";
    case Role::exporter_down:
        return "exporter_down";
    }
    return "?";
}

// The first match wins. In a fleet of 100, PC 2 is driver_gone, 4 and 98 are exporter_down, 10,
// 30, 50, 70 and 90 hot, 23 and 73 fan_stopped, 37 latched. In a fleet of 12, PC 10 is
// exporter_down, not hot.
Role role_of(int pc, int pcs) {
    if (pc == 2)
        return Role::driver_gone;
    if (pc == 4 || (pcs >= 8 && pc == pcs - 2))
        return Role::exporter_down;
    if (pc % 20 == 10)
        return Role::hot;
    if (pc % 50 == 23)
        return Role::fan_stopped;
    if (pc % 100 == 37)
        return Role::latched;
    return Role::healthy;
}

std::string metrics_body(int pc, int pcs, double elapsed, std::int64_t now, const Timing &t) {
    const Role role = role_of(pc, pcs);
    zqmon::LoopStatus loop;
    loop.interval = t.interval;
    loop.alarms = true;
    zqmon::Config config;
    if (role == Role::driver_gone) {
        // What the loop publishes when the device does not open.
        zqmon::Snapshot gone;
        loop.up = false;
        // The first round fails at the start and one more after each interval: 40 s at 15 s gives
        // 1 + 2 = 3.
        loop.failed_rounds = 1 + std::uint64_t(elapsed / t.interval);
        return zqmon::exposition(gone, zqmon::judge(gone, config), config, loop);
    }
    zqmon::Snapshot s = board(pc, role, elapsed);
    loop.up = true;
    loop.last_success = now;
    // The episodes recorded so far: a few PCs had old ones.
    for (int e = 0; e < zqmon::event_count; ++e)
        loop.episodes[e] = spread(pc, 50 + e, 40) == 0 ? 1 : 0;
    // The current alarm counts on top of an old episode, so a count can be 2. The items indexed
    // here and below must have an event, as it is used as an array index.
    if (role == Role::hot)
        ++loop.episodes[zqmon::readings[9].event]; // temp1
    if (role == Role::fan_stopped)
        ++loop.episodes[zqmon::readings[7].event]; // fan2
    if (role == Role::latched && elapsed >= t.latch_after) {
        // temp2 latched once and stays latched until someone clears it.
        s.item[10].alarm = v(1);
        ++loop.episodes[zqmon::readings[10].event];
    }
    return zqmon::exposition(s, zqmon::judge(s, config), config, loop);
}

void history(std::string &out, int first, int last, int pcs, std::uint32_t base, int port,
             std::int64_t origin, std::int64_t from, std::int64_t to, int step, const Timing &t,
             bool millis) {
    for (std::int64_t at = from; at < to; at += step) {
        // Milliseconds are made by appending three zeros to the text: 1200 becomes 1200000.
        const std::string stamp = " " + std::to_string(at) + (millis ? "000\n" : "\n");
        for (int pc = first; pc < last; ++pc) {
            const std::string target = "instance=\"" + address_text(base + std::uint32_t(pc)) +
                                       ":" + std::to_string(port) + "\",job=\"zq\"";
            out += "up{" + target + "} 1" + stamp;
            const std::string body = metrics_body(pc, pcs, double(at - origin), at, t);
            std::size_t pos = 0;
            while (pos < body.size()) {
                std::size_t end = body.find('\n', pos);
                if (end == std::string::npos)
                    end = body.size();
                if (body[pos] != '#') {
                    // name{labels} value  or  name value
                    const std::size_t brace = body.find('{', pos);
                    const std::size_t space = body.find(' ', pos);
                    // Without a brace, find gives npos, which is larger than the space's position;
                    // a brace from a later line also lies past the space. Both cases take the
                    // branch without labels.
                    if (brace < space) {
                        out.append(body, pos, brace + 1 - pos);
                        out += target + ",";
                        out.append(body, brace + 1, end - brace - 1);
                    } else {
                        out.append(body, pos, space - pos);
                        out += "{" + target + "}";
                        out.append(body, space, end - space);
                    }
                    out += stamp;
                }
                pos = end + 1;
            }
        }
    }
}

bool fleet_addresses_ok(std::uint32_t base, int pcs) {
    if (pcs < 1)
        return false;
    const std::uint64_t last = std::uint64_t(base) + std::uint64_t(pcs) - 1;
    return (base >> 24) == 127 && (last >> 24) == 127;
}

std::string address_text(std::uint32_t a) {
    // The longest address has 15 characters, plus the terminating null.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                  a & 255);
    return text;
}

bool parse_address(const std::string &text, std::uint32_t &addr) {
    unsigned b[4];
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) != 4)
        return false;
    for (unsigned x : b)
        if (x > 255)
            return false;
    addr = b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
    return true;
}

} // namespace fleet
