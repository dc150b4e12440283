// Start-up: Form1 is the start-up object, so there is no start routine of
// the program's own; the host creates the form and runs it.
#include "form1.h"
#include "win32/host.h"

#include <memory>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    std::unique_ptr<warnpanel::Form1> form1;
    return formrt::win32::run(instance, warnpanel::form1_description(),
                              [&](formrt::Form &form, formrt::Handlers &handlers) {
                                  form1.reset(new warnpanel::Form1(form.text_box("Text1")));
                                  form1->bind(handlers);
                              });
}
