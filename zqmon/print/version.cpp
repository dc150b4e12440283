#include "print/output.h"

namespace zqmon {

// From CMake's project(): the package's version.
const char *const zqmon_version = ZQMON_VERSION;

} // namespace zqmon
