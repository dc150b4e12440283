// Form1 of warnpanel: the program's own logic, five event handlers.
//
// The handlers see only a text box and the declared library functions, so
// they run the same against the real window and against the tests' fakes.
#pragma once

#include "events.h"
#include "form.h"

namespace warnpanel {

// The form and its controls as the form run time lays them out.
const formrt::FormDescription &form1_description();

class Form1 {
public:
    explicit Form1(formrt::TextBox &text1) : Text1(text1) {}

    void Form_Load();
    void Form_Unload(int &Cancel);
    void douton_Click();
    void doutoff_Click();
    void getdout_Click();

    // Registers the handlers under their names in the event scheme.
    void bind(formrt::Handlers &handlers);

private:
    formrt::TextBox &Text1;
};

} // namespace warnpanel
