// Where zqmon's text goes. The printers build UTF-8 strings; a console
// writes them, and says whether it can show the degree sign.
#pragma once

#include <string>

namespace zqmon {

class Console {
public:
    virtual ~Console() = default;
    // "°C" shows correctly here; else temperatures print with a plain "C".
    virtual bool shows_degree() const = 0;
    virtual void out(const std::string &utf8) = 0;
    // One error line, without the "zqmon: " and the newline.
    virtual void err(const std::string &line) = 0;
    // Flushes the output; false when it could not all be written.
    virtual bool finish() = 0;
};

// The operator's stop of a command that runs until stopped (Ctrl+C,
// Ctrl+Break, its console closed, log-off, shut-down): waits up to ms and
// says whether the stop came; the first call sets the handler up. For a
// closed console or a shut-down the system ends the process as soon as the
// handler returns, so the handler waits (a few seconds at most) for
// stop_handled(): call it once what the stop must finish is done.
bool stop_within(int ms);
void stop_handled();

} // namespace zqmon
