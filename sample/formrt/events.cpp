/*
 * Stores handlers by full name and runs the one whose name is object, underscore, event.
 */
#include "events.h"

namespace formrt {

const char *const kFormObject = "Form";

void Handlers::on(const std::string &handler_name, Handler handler) {
    // A second handler registered under the same name replaces the first.
    handlers_[handler_name] = std::move(handler);
}

Event Handlers::fire(const std::string &object, const std::string &event) {
    Event e;
    auto it = handlers_.find(object + "_" + event);
    if (it != handlers_.end())
        it->second(e);
    return e;
}

bool Handlers::has(const std::string &handler_name) const {
    return handlers_.count(handler_name) != 0;
}

} // namespace formrt
