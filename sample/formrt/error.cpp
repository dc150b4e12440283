/*
 * Words the run-time errors in one place. Each function only builds and returns the error, so the
 * caller has to throw it; its text later reaches the user through the host's message box.
 */
#include "error.h"

namespace formrt {

RuntimeError library_not_found(const std::string &library) {
    return RuntimeError("The library \"" + library + "\" could not be found.");
}

RuntimeError entry_point_not_found(const std::string &function, const std::string &library) {
    return RuntimeError("The function \"" + function + "\" could not be found in \"" + library +
                        "\".");
}

RuntimeError text_not_set(const std::string &control, unsigned long status) {
    return RuntimeError("The text of \"" + control + "\" could not be set (status " +
                        std::to_string(status) + ").");
}

} // namespace formrt
