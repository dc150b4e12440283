// The watch loop's device: the board through the library's flat interface,
// which the caller has initialised (InitIoctl).
#pragma once

#include "watch.h"

namespace zqmon {

class LibraryDevice : public Device {
public:
    bool open() override;
    void close() override;
    Snapshot gather() override;
    bool arm(int seconds) override;
    bool kick() override;
    bool disarm() override;
};

} // namespace zqmon
