// A run-time error that the program does not handle. The host stops
// dispatching, tells the user what went wrong and ends the program.
#pragma once

#include <stdexcept>
#include <string>

namespace formrt {

class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

RuntimeError library_not_found(const std::string &library);
RuntimeError entry_point_not_found(const std::string &function, const std::string &library);
RuntimeError text_not_set(const std::string &control, unsigned long status);

// Exit code of a program ended by an unhandled run-time error.
const int kRuntimeErrorExitCode = 1;

} // namespace formrt
