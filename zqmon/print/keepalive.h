// What the keepalive knows beyond the board: the heartbeat clients and
// files, and why the kicks stopped (written before they stop, so that the
// round after a reset by the watchdog can say why it came). Kept in the
// state folder as keepalive.json, replaced whole each round, for zqmon wdt
// and the next start; the same record goes to the status page's round.
// Its outputs for zqmon wdt, its JSON and the exposition.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zqmon {

enum class ClientState { waiting, ok, late, broken, missing, gone };
const char *client_state_name(ClientState s);

struct ClientStatus {
    std::string name;
    bool required = false;
    int deadline = 0;           // seconds, 0 before it registered
    std::int64_t last_kick = 0; // Unix seconds, 0: never
    ClientState state = ClientState::waiting;
};

// A heartbeat file as the round found it. waiting: old or unreadable, but
// the start grace still runs (it stops nothing yet).
enum class FileState { waiting, ok, old, unreadable };
const char *file_state_name(FileState s);

struct FileStatus {
    std::string path;         // as zqmon.toml has it: any text
    int max_age = 0;          // seconds
    std::int64_t written = 0; // its last write, Unix seconds; 0: it could not be read
    FileState state = FileState::ok;
};

// Why the kicks stopped: "client hmi", "file C:\app\alive", "health" (the
// board's readings), with the one-line reason and the time.
struct StopCause {
    std::string cause, why;
    std::int64_t time = 0;
    bool empty() const { return cause.empty(); }
};

struct KeepaliveRecord {
    unsigned long pid = 0;
    std::int64_t time = 0; // of the round that wrote it
    std::vector<ClientStatus> clients;
    std::vector<FileStatus> files;
    StopCause pending;          // the kicks stopped for this and the PC has not reset yet
    StopCause last;             // the last reset's cause ("unknown" when none was written)
    std::int64_t last_boot = 0; // the boot that counted last
    std::map<std::string, std::uint64_t> resets; // by cause, kept across restarts
};

constexpr const char *keepalive_file_name = "keepalive.json";

std::string keepalive_text(const KeepaliveRecord &r);
// False on a file that is not one (then r is as it was).
bool parse_keepalive(const std::string &text, KeepaliveRecord &r);

// A JSON document (zqmon wdt --json's, the round's status document) with
// the record added as its "keepalive" object: one record, every view.
std::string with_keepalive(const std::string &document, const KeepaliveRecord &r);

// zqmon wdt's lines after the watchdog's; "" with nothing to say.
std::string print_keepalive(const KeepaliveRecord &r, std::int64_t now);
// The exposition's keepalive series.
std::string keepalive_exposition(const KeepaliveRecord &r, std::int64_t now);

} // namespace zqmon
