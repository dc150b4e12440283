// The Win32 host of a one-form program: builds the window from its
// description, dispatches Load, Unload and Click to the program's handlers,
// and ends the program when an error is left unhandled.
#pragma once

#include "events.h"
#include "form.h"

#include <functional>

#include <windows.h>

namespace formrt::win32 {

// Called once the form and its controls exist, before Load, to register
// the program's handlers.
using Setup = std::function<void(Form &form, Handlers &handlers)>;

// Runs the program to its end and returns its exit code: 0 when the form
// was closed, kRuntimeErrorExitCode after an unhandled run-time error.
int run(HINSTANCE instance, const FormDescription &desc, const Setup &setup);

} // namespace formrt::win32
