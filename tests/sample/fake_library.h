// A fake "ZQ_Ioc.dll" behind a fake loader: the six functions warnpanel
// calls, recording each call, answering from settings a test chooses.
#pragma once

#include "declare.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fake {

struct Library {
    // What the loader finds.
    bool present = true;
    std::set<std::string> missing_functions;

    // How the functions answer.
    std::int32_t set_result = 1;
    std::int32_t get_result = 1;
    std::int32_t get_value = 0; // written to GetWarningDOUT's out-parameter

    // What happened.
    std::vector<std::string> loads;   // library names asked for
    std::vector<std::string> lookups; // function names looked up
    std::vector<std::string> calls;   // "SetWarningDOUT(1)", "GetWarningDOUT(preset 0)", ...
};

extern Library library;

class Loader : public formrt::Loader {
public:
    void *load(const std::string &name) override;
    void *find(void *lib, const std::string &function) override;
};

// A fresh library, no bindings, and the fake loader in place.
void reset(Loader &loader);

} // namespace fake
