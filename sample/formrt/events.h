// Event handlers, found by name: "Form_Load" for an event of the form,
// "douton_Click" for an event of a control. An event without a handler of
// its name is simply not handled.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace formrt {

struct Event {
    int Cancel = 0; // set by an Unload handler to keep the form open
};

using Handler = std::function<void(Event &)>;

class Handlers {
public:
    void on(const std::string &handler_name, Handler handler);

    // Runs the handler of object_event, if any; returns the event as the
    // handler left it. A RuntimeError from the handler passes through.
    Event fire(const std::string &object, const std::string &event);

    bool has(const std::string &handler_name) const;

private:
    std::map<std::string, Handler> handlers_;
};

// The object part of the names of the form's own events.
extern const char *const kFormObject;

} // namespace formrt
