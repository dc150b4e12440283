// The JSON document of `zqmon show --json`. Its shape is documented in the
// README and kept stable: values that could not be read are null.
#pragma once

#include "snapshot.h"

#include <string>

namespace zqmon {

std::string print_json(const Snapshot &s);

} // namespace zqmon
