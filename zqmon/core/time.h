// Times as zqmon prints them: UTC, ISO 8601, whole seconds.
#pragma once

#include <cstdint>
#include <string>

namespace zqmon {

// "2026-12-19T00:47:14Z".
std::string utc_time(std::int64_t unix_seconds);

} // namespace zqmon
