// Native builds link the library's core in: it is always there.
#include "platform.h"

namespace zqmon {

bool library_ready(std::string &) {
    return true;
}

} // namespace zqmon
