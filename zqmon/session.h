// The library and the driver, open for the length of one command.
#pragma once

#include <string>

namespace zqmon {

extern const char *const no_driver_message;

class Session {
public:
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session();

    // Checks the library, then opens the driver. On failure error() says
    // why, in one line.
    bool open();
    bool opened() const { return opened_; }
    const std::string &error() const { return error_; }

private:
    bool initialised_ = false;
    bool opened_ = false;
    std::string error_;
};

} // namespace zqmon
