// A simulated fleet of PCs: each one's board, what its zqmon watch loop
// would publish about it, and the exposition text it serves. Deterministic
// in the PC's number and the time, so that a check knows which PCs alarm.
#pragma once

#include <cstdint>
#include <string>

namespace fleet {

// What is special about a PC; most are healthy.
enum class Role {
    healthy,
    hot,          // temp1 above the board's limit: critical
    fan_stopped,  // fan2 at 0 rpm: critical
    latched,      // temp2's event bit latches at latch_after, one episode counted
    driver_gone,  // the monitor driver does not answer: zq_up 0
    exporter_down // serves until down_after, then refuses connections
};

const char *role_name(Role r);

// The role of PC `pc` (0-based) in a fleet of `pcs`.
Role role_of(int pc, int pcs);

struct Timing {
    double latch_after = 0; // seconds after the start the latched PCs latch
    int interval = 15;      // the watch loop's interval it reports
};

// The exposition text PC `pc` serves `elapsed` seconds after the start,
// at Unix time `now`.
std::string metrics_body(int pc, int pcs, double elapsed, std::int64_t now, const Timing &t);

// The OpenMetrics text of PCs [first, last) from Unix time `from` to
// `to` (exclusive) every `step` seconds, `origin` being the fleet's start, as Prometheus would have
// stored their scrapes: every sample with the scrape's job and instance (the address of the PC and
// `port`) and the up series, timestamped, without the metadata lines; no "# EOF" (the caller ends
// the file).
void history(std::string &out, int first, int last, int pcs, std::uint32_t base, int port,
             std::int64_t origin, std::int64_t from, std::int64_t to, int step, const Timing &t,
             bool millis = false);

// The loopback address of PC `pc` from the first address `base` (host
// order); false when one of the fleet's addresses would leave 127.0.0.0/8.
bool fleet_addresses_ok(std::uint32_t base, int pcs);
std::string address_text(std::uint32_t addr);
bool parse_address(const std::string &text, std::uint32_t &addr);

} // namespace fleet
