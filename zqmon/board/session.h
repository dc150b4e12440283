// The library and the driver, open for the length of one command or one
// watch: the one place that opens and closes them.
#pragma once

#include "board/device.h"

#include <string>

namespace zqmon {

extern const char *const no_driver_message;

// Windows: ZQ_IOC.dll found and holding every function zqmon calls, checked
// before the first call so that a missing library is one line, not a loader
// dialog (win32/library.cpp). Native builds link the library in: always true.
bool library_ready(std::string &error);

// A command opens it once; the watch loop opens and closes the driver as it
// comes and goes, while the library stays initialised until the end.
class Session : public Device {
public:
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() override;

    // Checks and initialises the library (InitIoctl), once.
    bool start();
    // start(), then the driver (GetDrvHandle). On failure error() says
    // why, in one line.
    bool open() override;
    void close() override;
    const std::string &error() const { return error_; }

    Snapshot gather() override;
    bool arm(int seconds) override; // SetWdtCounter, then StartWdt
    bool kick() override;           // RestartWdt
    bool disarm() override;         // StopWdt
    bool set_output(int output, bool on) override;
    bool start_buzzer(int first, int second) override;
    bool stop_buzzer() override;
    bool clear_event(int event) override;

private:
    bool initialised_ = false;
    bool opened_ = false;
    std::string error_;
};

} // namespace zqmon
