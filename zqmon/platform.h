// What differs between the Windows program and the native test build.
#pragma once

#include <string>

namespace zqmon {

// Windows: ZQ_IOC.dll found and holding every function zqmon calls, checked
// before the first call so that a missing library is one line, not a loader
// dialog. Native builds link the library in: always true.
bool library_ready(std::string &error);

} // namespace zqmon
