#include "form1.h"

#include "module1.h"

#include <cstdint>

namespace warnpanel {

const formrt::FormDescription &form1_description() {
    using formrt::ControlKind;
    static const formrt::FormDescription desc{
        "Form1",
        "Form1",
        4164,
        2268,
        {
            // name, kind, caption or text, left, top, width, height (twips), tab index
            {"douton", ControlKind::CommandButton, "DOUT ON", 120, 120, 1692, 612, 0},
            {"doutoff", ControlKind::CommandButton, "DOUT OFF", 120, 840, 1692, 612, 1},
            {"getdout", ControlKind::CommandButton, "GET DOUT", 120, 1560, 1692, 612, 2},
            {"Text1", ControlKind::TextBox, "Text1", 2040, 1680, 1932, 372, 3},
        }};
    return desc;
}

// Nothing is checked at load: without the driver the form still comes up
// and each press then reports FALSE.
void Form1::Form_Load() {
    std::int32_t handle = 0;
    module1::InitIoctl();
    module1::GetDrvHandle(&handle);
}

void Form1::Form_Unload(int & /*Cancel*/) {
    module1::CloseDrvHandle();
    module1::EndIoctl();
}

void Form1::douton_Click() {
    if (module1::SetWarningDOUT(1) != 0)
        Text1.set_text("Set(ON) ret:TRUE");
    else
        Text1.set_text("Set(ON) ret:FALSE");
}

void Form1::doutoff_Click() {
    if (module1::SetWarningDOUT(0) != 0)
        Text1.set_text("Set(OFF) ret:TRUE");
    else
        Text1.set_text("Set(OFF) ret:FALSE");
}

// A failed read says "ON": the value read is not looked at then, and only
// a read of exactly 1 counts as on.
void Form1::getdout_Click() {
    std::int32_t v = 0;
    if (module1::GetWarningDOUT(&v) == 0)
        Text1.set_text("Get(ON) ret:FALSE");
    else if (v == 1)
        Text1.set_text("Get(ON) ret:TRUE");
    else
        Text1.set_text("Get(OFF) ret:TRUE");
}

void Form1::bind(formrt::Handlers &handlers) {
    handlers.on("Form_Load", [this](formrt::Event &) { Form_Load(); });
    handlers.on("Form_Unload", [this](formrt::Event &e) { Form_Unload(e.Cancel); });
    handlers.on("douton_Click", [this](formrt::Event &) { douton_Click(); });
    handlers.on("doutoff_Click", [this](formrt::Event &) { doutoff_Click(); });
    handlers.on("getdout_Click", [this](formrt::Event &) { getdout_Click(); });
}

} // namespace warnpanel
