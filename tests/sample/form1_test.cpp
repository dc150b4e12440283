// Form1's handlers, fired by name as the form run time fires them, against
// a fake text box and the fake library.
#include "error.h"
#include "events.h"
#include "fake_library.h"
#include "form1.h"
#include "module1.h"
#include "module3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Keeps the texts in order of assignment. With fail set it throws before recording, so a failed
// assignment leaves no trace in texts.
class FakeTextBox : public formrt::TextBox {
public:
    void set_text(const std::string &text) override {
        if (fail)
            throw formrt::text_not_set("Text1", 1400);
        texts.push_back(text);
    }
    bool fail = false;
    std::vector<std::string> texts;
};

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test body, so settings such as get_value or present have to be changed
        // in the test itself, after this reset. The form's handlers aren't fired here: a test that
        // needs Load fires it.
        fake::reset(loader);
        form.bind(handlers);
    }
    void press(const std::string &button) { handlers.fire(button, "Click"); }

    fake::Loader loader;
    // Declared ahead of form, which is constructed from it: members are built in this order and
    // destroyed in reverse, so the text box exists for the form's whole life.
    FakeTextBox text1;
    warnpanel::Form1 form{text1};
    formrt::Handlers handlers;
};

TEST_F(Form1Test, LoadInitialisesAndOpensWithALocalPresetToZeroAndChecksNothing) {
    formrt::Event e = handlers.fire(formrt::kFormObject, "Load");
    // The whole list is compared, so an extra call, a missing one or a swapped order fails.
    // "preset 0" is the value the handler's variable held when it was passed in.
    EXPECT_EQ(fake::library.calls, (Calls{"InitIoctl", "GetDrvHandle(preset 0)"}));
    EXPECT_TRUE(text1.texts.empty()); // the fake's GetDrvHandle fails; nothing shows it
    EXPECT_EQ(e.Cancel, 0);
}

TEST_F(Form1Test, UnloadClosesThenEndsOnceEachAndNeverCancels) {
    handlers.fire(formrt::kFormObject, "Load");
    // Drops the two entries made by Load, so that the comparison below sees Unload's calls alone.
    fake::library.calls.clear();
    formrt::Event e = handlers.fire(formrt::kFormObject, "Unload");
    EXPECT_EQ(fake::library.calls, (Calls{"CloseDrvHandle", "EndIoctl"}));
    EXPECT_EQ(e.Cancel, 0);
    EXPECT_TRUE(text1.texts.empty());
}

// One press and its expected outcome: result is what the called function returns, call is the
// single log entry expected, and text is what must appear in the text box.
struct PressCase {
    const char *button;
    std::int32_t result;
    std::int32_t value; // what GetWarningDOUT reads
    const char *call;
    const char *text;
};

// Shown in test names and failures as what it is, not as raw bytes.
void PrintTo(const PressCase &c, std::ostream *os) {
    *os << c.button << " result " << c.result << " value " << c.value;
}

class Form1PressTest : public Form1Test, public ::testing::WithParamInterface<PressCase> {};

// Runs once per row of the table below. For getdout a nonzero result makes the value decide, and
// only 1 reads as ON: 2, 255 and -999 all give "Get(OFF) ret:TRUE". A zero result gives "Get(ON)
// ret:FALSE" whether the value is 0 or 1.
TEST_P(Form1PressTest, ShowsTheTextOfTheOutcome) {
    const PressCase &c = GetParam();
    // Both results are set from the one field because a press calls just one of the two functions;
    // the other setting goes unused.
    fake::library.set_result = c.result;
    fake::library.get_result = c.result;
    fake::library.get_value = c.value;
    press(c.button);
    EXPECT_EQ(fake::library.calls, (Calls{c.call}));
    EXPECT_EQ(text1.texts, (std::vector<std::string>{c.text}));
}

// A nonzero result is whatever the kernel returned, not only 1.
INSTANTIATE_TEST_SUITE_P(
    AllSevenTexts, Form1PressTest,
    ::testing::Values(PressCase{"douton", 1, 0, "SetWarningDOUT(1)", "Set(ON) ret:TRUE"},
                      PressCase{"douton", 0x7fffffff, 0, "SetWarningDOUT(1)", "Set(ON) ret:TRUE"},
                      PressCase{"douton", 0, 0, "SetWarningDOUT(1)", "Set(ON) ret:FALSE"},
                      PressCase{"doutoff", 1, 0, "SetWarningDOUT(0)", "Set(OFF) ret:TRUE"},
                      PressCase{"doutoff", -1, 0, "SetWarningDOUT(0)", "Set(OFF) ret:TRUE"},
                      PressCase{"doutoff", 0, 0, "SetWarningDOUT(0)", "Set(OFF) ret:FALSE"},
                      PressCase{"getdout", 1, 1, "GetWarningDOUT(preset 0)", "Get(ON) ret:TRUE"},
                      PressCase{"getdout", 5, 1, "GetWarningDOUT(preset 0)", "Get(ON) ret:TRUE"},
                      PressCase{"getdout", 1, 0, "GetWarningDOUT(preset 0)", "Get(OFF) ret:TRUE"},
                      PressCase{"getdout", 1, 2, "GetWarningDOUT(preset 0)", "Get(OFF) ret:TRUE"},
                      PressCase{"getdout", 1, 255, "GetWarningDOUT(preset 0)", "Get(OFF) ret:TRUE"},
                      PressCase{"getdout", 1, -999, "GetWarningDOUT(preset 0)",
                                "Get(OFF) ret:TRUE"},
                      PressCase{"getdout", 0, 0, "GetWarningDOUT(preset 0)", "Get(ON) ret:FALSE"},
                      PressCase{"getdout", 0, 1, "GetWarningDOUT(preset 0)", "Get(ON) ret:FALSE"}));

// The first getdout has 1 written to its variable, yet the second still logs "preset 0": the value
// read isn't carried over from one press to the next. Repeated presses also each reach the library
// and each assign the text, even when nothing has changed.
TEST_F(Form1Test, EachPressCallsTheLibraryAgainWithAFreshLocal) {
    fake::library.get_value = 1;
    press("douton");
    press("douton");
    press("getdout");
    press("getdout");
    EXPECT_EQ(fake::library.calls, (Calls{"SetWarningDOUT(1)", "SetWarningDOUT(1)",
                                          "GetWarningDOUT(preset 0)", "GetWarningDOUT(preset 0)"}));
    EXPECT_EQ(text1.texts, (std::vector<std::string>{"Set(ON) ret:TRUE", "Set(ON) ret:TRUE",
                                                     "Get(ON) ret:TRUE", "Get(ON) ret:TRUE"}));
}

TEST_F(Form1Test, ClicksOfTheTextBoxAndUnknownEventsAreNotHandled) {
    // Covers three near misses: an object without a handler, a known button with another event,
    // and the form with an event other than Load or Unload. Firing them must neither throw nor
    // have any effect.
    handlers.fire("Text1", "Click");
    handlers.fire("douton", "DblClick");
    handlers.fire(formrt::kFormObject, "Click");
    EXPECT_TRUE(fake::library.calls.empty());
    EXPECT_TRUE(text1.texts.empty());
}

TEST_F(Form1Test, AFailedTextAssignmentIsLeftToTheRunTime) {
    text1.fail = true;
    try {
        press("douton");
        FAIL() << "the failure was swallowed";
    } catch (const formrt::RuntimeError &e) {
        EXPECT_NE(std::string(e.what()).find("Text1"), std::string::npos) << e.what();
    }
    // The library call comes before the text assignment, so it stays recorded although the handler
    // then failed.
    EXPECT_EQ(fake::library.calls, (Calls{"SetWarningDOUT(1)"}));
}

TEST_F(Form1Test, AMissingLibraryIsLeftToTheRunTimeNamingTheFile) {
    fake::library.present = false;
    try {
        handlers.fire(formrt::kFormObject, "Load");
        FAIL() << "no error raised";
    } catch (const formrt::RuntimeError &e) {
        EXPECT_NE(std::string(e.what()).find("\"ZQ_Ioc.dll\""), std::string::npos) << e.what();
    }
    // The first declared call in Load fails at loading, and the exception leaves the handler
    // there: one load request and no function reached.
    EXPECT_EQ(fake::library.loads, (Calls{"ZQ_Ioc.dll"}));
    EXPECT_TRUE(fake::library.calls.empty());
}

TEST_F(Form1Test, AMissingEntryPointIsLeftToTheRunTimeNamingTheFunction) {
    // Set after the reset in SetUp and before anything is bound, since a function already bound
    // would not be looked up again.
    fake::library.missing_functions = {"SetWarningDOUT"};
    handlers.fire(formrt::kFormObject, "Load"); // its functions are there
    try {
        press("doutoff");
        FAIL() << "no error raised";
    } catch (const formrt::RuntimeError &e) {
        EXPECT_NE(std::string(e.what()).find("\"SetWarningDOUT\""), std::string::npos) << e.what();
    }
    // Only Load's two entries remain: the press failed at the lookup, before a call could be made
    // or a text assigned.
    EXPECT_EQ(fake::library.calls, (Calls{"InitIoctl", "GetDrvHandle(preset 0)"}));
    EXPECT_TRUE(text1.texts.empty());
}

// Reads the names in the order the module lists its declarations, without calling or binding any
// of them.
std::vector<std::string> names_of(const formrt::Module &module) {
    std::vector<std::string> names;
    for (const formrt::DeclaredBase *d : module.declarations())
        names.push_back(d->function());
    return names;
}

// The count is 37 in the first module plus 3 in the second. It needs neither fixture nor loader
// because nothing is called. The order is compared too, so moving a declaration means changing
// this list.
TEST(Form1Declarations, AllFortyFlatFunctionsInTwoModulesInDeclarationOrder) {
    EXPECT_EQ(warnpanel::module1::module.name(), "Module1");
    EXPECT_EQ(names_of(warnpanel::module1::module),
              (Calls{"InitIoctl",          "EndIoctl",         "GetDrvHandle",
                     "GetDrvVersion",      "GetMonitorSetup",  "GetVoltParam",
                     "GetCurrentVolt",     "GetFanParam",      "GetCurrentFan",
                     "GetTempParam",       "GetCurrentTemp",   "SetWdtCounter",
                     "GetWdtCounter",      "SetWdtMask",       "GetWdtMask",
                     "StartWdt",           "StopWdt",          "RestartWdt",
                     "RunningWdt",         "SetWarningOut",    "GetWarningOut",
                     "GetUniversalIn",     "ClearUniversalIn", "SetUniversalInMask",
                     "GetUniversalInMask", "SetResetMask",     "GetResetMask",
                     "SetIdeErr",          "GetIdeErr",        "GetIdeErrHard",
                     "GetEvent",           "ClearEvent",       "CloseDrvHandle",
                     "GetWdtTimeout",      "ClearWdtTimeout",  "SetWarningDOUT",
                     "GetWarningDOUT"}));
    EXPECT_EQ(warnpanel::module3::module.name(), "Module3");
    EXPECT_EQ(names_of(warnpanel::module3::module),
              (Calls{"StartInsideBuzzer", "StopInsideBuzzer", "ChkInsideBuzzer"}));
    for (const formrt::Module *m : {&warnpanel::module1::module, &warnpanel::module3::module})
        for (const formrt::DeclaredBase *d : m->declarations())
            EXPECT_EQ(d->library(), "ZQ_Ioc.dll") << d->function();
}

TEST_F(Form1Test, AWholeRunLooksUpTheSixCalledFunctionsOnceEachAndNoOther) {
    handlers.fire(formrt::kFormObject, "Load");
    // The repeated douton and getdout are there to show that a second press uses the address
    // already found and adds no lookup.
    for (const char *b : {"douton", "doutoff", "getdout", "douton", "getdout"})
        press(b);
    handlers.fire(formrt::kFormObject, "Unload");

    EXPECT_EQ(fake::library.loads, (Calls{"ZQ_Ioc.dll"}));
    // Lookups appear in order of first use, whereas the bound list further down follows
    // declaration order. EndIoctl is therefore last here, being called only by Unload, but second
    // there.
    EXPECT_EQ(fake::library.lookups, (Calls{"InitIoctl", "GetDrvHandle", "SetWarningDOUT",
                                            "GetWarningDOUT", "CloseDrvHandle", "EndIoctl"}));
    std::vector<std::string> bound;
    for (const formrt::Module *m : {&warnpanel::module1::module, &warnpanel::module3::module})
        for (const formrt::DeclaredBase *d : m->declarations())
            if (d->bound())
                bound.push_back(d->function());
    // Walking both modules also proves that the other 34 declarations stayed unbound through the
    // run, so a library lacking those functions would not disturb it.
    EXPECT_EQ(bound, (Calls{"InitIoctl", "EndIoctl", "GetDrvHandle", "CloseDrvHandle",
                            "SetWarningDOUT", "GetWarningDOUT"}));
}

} // namespace
