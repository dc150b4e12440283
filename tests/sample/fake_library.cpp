/*
 * Keeps the state of the fake in one global Library, which the loader and the six functions both
 * read and append to. A call goes through load(), which yields a token, then find(), which turns
 * token and name into a function address, and then the function, which logs itself and answers
 * from the settings. Tests call reset() first, then change settings, then act.
 */
#include "fake_library.h"

#include <map>

namespace fake {

Library library;

namespace {

int handle_token; // its address stands for the loaded library

void FORMRT_STDCALL InitIoctl() {
    library.calls.push_back("InitIoctl");
}

void FORMRT_STDCALL EndIoctl() {
    library.calls.push_back("EndIoctl");
}

std::int32_t FORMRT_STDCALL GetDrvHandle(std::int32_t *handle) {
    // Logged before the write below, so the entry shows what the caller had put in the variable.
    library.calls.push_back("GetDrvHandle(preset " + std::to_string(*handle) + ")");
    *handle = -1;
    return 1; // not opened: the program must not care
}

std::int32_t FORMRT_STDCALL CloseDrvHandle() {
    library.calls.push_back("CloseDrvHandle");
    return 0;
}

std::int32_t FORMRT_STDCALL SetWarningDOUT(std::int32_t state) {
    library.calls.push_back("SetWarningDOUT(" + std::to_string(state) + ")");
    return library.set_result;
}

std::int32_t FORMRT_STDCALL GetWarningDOUT(std::int32_t *state) {
    library.calls.push_back("GetWarningDOUT(preset " + std::to_string(*state) + ")");
    *state = library.get_value;
    return library.get_result;
}

const std::map<std::string, void *> &exports() {
    static const std::map<std::string, void *> table{
        {"InitIoctl", reinterpret_cast<void *>(&InitIoctl)},
        {"EndIoctl", reinterpret_cast<void *>(&EndIoctl)},
        {"GetDrvHandle", reinterpret_cast<void *>(&GetDrvHandle)},
        {"CloseDrvHandle", reinterpret_cast<void *>(&CloseDrvHandle)},
        {"SetWarningDOUT", reinterpret_cast<void *>(&SetWarningDOUT)},
        {"GetWarningDOUT", reinterpret_cast<void *>(&GetWarningDOUT)},
    };
    return table;
}

} // namespace

void *Loader::load(const std::string &name) {
    library.loads.push_back(name);
    // The name must match exactly, case included; the request is recorded either way.
    return library.present && name == "ZQ_Ioc.dll" ? &handle_token : nullptr;
}

void *Loader::find(void *lib, const std::string &function) {
    library.lookups.push_back(function);
    if (lib != &handle_token || library.missing_functions.count(function))
        return nullptr;
    auto it = exports().find(function);
    return it == exports().end() ? nullptr : it->second;
}

void reset(Loader &loader) {
    // Replacing the whole struct restores the default settings and empties the three records
    // together.
    library = Library();
    formrt::unbind_all();
    formrt::set_loader(&loader);
}

} // namespace fake
