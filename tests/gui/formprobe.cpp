// formprobe: looks at and drives the running warnpanel from outside, as a
// person with a mouse would, one step per run.
//
//   formprobe wait                  until Form1 and its four controls exist
//   formprobe layout DPI            captions, positions, sizes, tab order
//   formprobe click CAPTION         press a button, print the text box
//   formprobe press CAPTION         press a button without waiting for it
//   formprobe text                  print the text box
//   formprobe close                 close the form, wait until it is gone
//   formprobe msgbox [dismiss]      print a message box's title and text,
//                                   then press its button
//   formprobe key KEY [TEXT]        press space, tab or enter on the keyboard;
//                                   with TEXT, wait until the text box shows
//                                   it, and print the text box
//   formprobe focus [CAPTION]       print the control with the keyboard
//                                   focus, waiting until it is CAPTION
//   formprobe away                  make a window of our own the active one,
//                                   then click Form1 where it has no control
//
// Every wait is bounded; exit status 0 when the step did what it should.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const DWORD kWaitMs = 15000;
const DWORD kPollMs = 50;

// The form as it should be, in twips, in tab order; kept apart from the
// program's own table so that a slip in either shows.
struct Expected {
    const char *caption;
    const char *window_class;
    int left, top, width, height;
};
const Expected kControls[] = {
    {"DOUT ON", "Button", 120, 120, 1692, 612},
    {"DOUT OFF", "Button", 120, 840, 1692, 612},
    {"GET DOUT", "Button", 120, 1560, 1692, 612},
    {"Text1", "Edit", 2040, 1680, 1932, 372},
};
const int kClientWidth = 4164, kClientHeight = 2268;

int px(int twips, int dpi) {
    return (twips * dpi + 720) / 1440;
}

std::string text_of(HWND h) {
    char buf[512] = "";
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf),
                             SMTO_ABORTIFHUNG, 5000, &got))
        return "<no answer>";
    return buf;
}

std::string class_of(HWND h) {
    char buf[128] = "";
    GetClassNameA(h, buf, sizeof buf);
    return buf;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> found;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        found.push_back(c);
    return found;
}

HWND form() {
    return FindWindowA(nullptr, "Form1");
}

HWND child_by_text(HWND parent, const char *text) {
    for (HWND c : children(parent))
        if (text_of(c) == text)
            return c;
    return nullptr;
}

HWND edit_of(HWND parent) {
    for (HWND c : children(parent))
        if (_stricmp(class_of(c).c_str(), "Edit") == 0)
            return c;
    return nullptr;
}

template <typename Ready> bool wait_for(Ready ready) {
    for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
        if (ready())
            return true;
        Sleep(kPollMs);
    }
    return ready();
}

HWND ready_form() {
    HWND f = nullptr;
    // FindWindow can succeed before the controls are made, and before Load
    // has run: wait until the form is visible with all four.
    wait_for([&] {
        f = form();
        return f && IsWindowVisible(f) && children(f).size() >= 4;
    });
    return f && IsWindowVisible(f) ? f : nullptr;
}

int fail(const char *what) {
    printf("FAIL %s\n", what);
    return 1;
}

int cmd_wait() {
    if (!ready_form())
        return fail("no visible Form1 with four controls");
    printf("ready\n");
    return 0;
}

int cmd_layout(int dpi) {
    HWND f = ready_form();
    if (!f)
        return fail("no Form1");
    int bad = 0;
    auto check = [&](bool ok, const std::string &line) {
        printf("%s %s\n", ok ? "ok  " : "FAIL", line.c_str());
        bad += !ok;
    };
    char line[256];

    RECT client;
    GetClientRect(f, &client);
    snprintf(line, sizeof line, "client %ldx%ld (want %dx%d)", client.right, client.bottom,
             px(kClientWidth, dpi), px(kClientHeight, dpi));
    check(client.right == px(kClientWidth, dpi) && client.bottom == px(kClientHeight, dpi), line);

    std::vector<HWND> order;
    for (const Expected &e : kControls) {
        HWND c = child_by_text(f, e.caption);
        if (!c) {
            check(false, std::string("no control \"") + e.caption + "\"");
            order.push_back(nullptr);
            continue;
        }
        order.push_back(c);
        RECT r;
        GetWindowRect(c, &r);
        POINT tl = {r.left, r.top};
        ScreenToClient(f, &tl);
        const int w = r.right - r.left, h = r.bottom - r.top;
        snprintf(line, sizeof line, "\"%s\" %s at %ld,%ld size %dx%d (want %s at %d,%d size %dx%d)",
                 e.caption, class_of(c).c_str(), tl.x, tl.y, w, h, e.window_class, px(e.left, dpi),
                 px(e.top, dpi), px(e.width, dpi), px(e.height, dpi));
        check(_stricmp(class_of(c).c_str(), e.window_class) == 0 && tl.x == px(e.left, dpi) &&
                  tl.y == px(e.top, dpi) && w == px(e.width, dpi) && h == px(e.height, dpi),
              line);
    }

    // The dialog manager's own walk, as the Tab key takes it.
    std::string walk;
    bool in_order = true;
    HWND at = GetNextDlgTabItem(f, nullptr, FALSE);
    for (size_t i = 0; i < order.size(); ++i) {
        walk += (i ? " -> " : "") + (at ? text_of(at) : std::string("<none>"));
        in_order = in_order && at && at == order[i];
        at = GetNextDlgTabItem(f, at, FALSE);
    }
    in_order = in_order && at == order[0]; // and round again
    check(in_order, "tab order " + walk);
    return bad ? 1 : 0;
}

HWND button(HWND f, const char *caption) {
    HWND b = child_by_text(f, caption);
    if (b && _stricmp(class_of(b).c_str(), "Button") == 0)
        return b;
    return nullptr;
}

int cmd_click(const char *caption, bool wait) {
    HWND f = ready_form();
    if (!f)
        return fail("no Form1");
    HWND b = button(f, caption);
    if (!b)
        return fail("no such button");
    if (!wait)
        return PostMessageA(b, BM_CLICK, 0, 0) ? 0 : fail("post");
    // The handler has run when the click returns: the program handles one
    // event at a time, on the thread that owns the button.
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(b, BM_CLICK, 0, 0, SMTO_NORMAL, kWaitMs, &r))
        return fail("the click was not answered");
    HWND e = edit_of(f);
    printf("%s\n", e ? text_of(e).c_str() : "<no text box>");
    return e ? 0 : 1;
}

int cmd_text() {
    HWND f = ready_form();
    HWND e = f ? edit_of(f) : nullptr;
    if (!e)
        return fail("no text box");
    printf("%s\n", text_of(e).c_str());
    return 0;
}

int cmd_close() {
    HWND f = ready_form();
    if (!f)
        return fail("no Form1");
    PostMessageA(f, WM_CLOSE, 0, 0);
    if (!wait_for([&] { return !IsWindow(f); }))
        return fail("the form is still open");
    printf("closed\n");
    return 0;
}

struct BoxSearch {
    HWND box;
};

BOOL CALLBACK find_box(HWND h, LPARAM lp) {
    if (IsWindowVisible(h) && class_of(h) == "#32770") {
        reinterpret_cast<BoxSearch *>(lp)->box = h;
        return FALSE;
    }
    return TRUE;
}

int cmd_msgbox(bool dismiss) {
    BoxSearch s = {nullptr};
    wait_for([&] {
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&s));
        return s.box != nullptr;
    });
    if (!s.box)
        return fail("no message box");
    printf("title: %s\n", text_of(s.box).c_str());
    HWND ok = nullptr;
    for (HWND c : children(s.box)) {
        const std::string cls = class_of(c), t = text_of(c);
        if (_stricmp(cls.c_str(), "Static") == 0 && !t.empty())
            printf("text: %s\n", t.c_str());
        if (_stricmp(cls.c_str(), "Button") == 0)
            ok = c;
    }
    if (!dismiss)
        return 0;
    if (!ok)
        return fail("no button on the message box");
    PostMessageA(ok, BM_CLICK, 0, 0);
    HWND box = s.box;
    if (!wait_for([&] { return !IsWindow(box); }))
        return fail("the message box stayed");
    printf("dismissed\n");
    return 0;
}

// The keyboard focus of the form's thread, as the window manager keeps it.
HWND focus_of(HWND f) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(f, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

std::string name_of_focus(HWND f) {
    HWND h = focus_of(f);
    if (!h)
        return "<none>";
    if (h == f)
        return "<the form>";
    return IsChild(f, h) ? text_of(h) : "<another window>";
}

// Through the system's input queue, to whatever window has the focus, as
// the keys of a keyboard arrive.
bool press_key(WORD vk) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[0].ki.wScan = in[1].ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

int cmd_key(const std::string &key, const char *want) {
    HWND f = ready_form();
    if (!f)
        return fail("no Form1");
    const WORD vk = key == "space"   ? VK_SPACE
                    : key == "tab"   ? VK_TAB
                    : key == "enter" ? VK_RETURN
                                     : 0;
    if (!vk)
        return fail("no such key");
    if (!press_key(vk))
        return fail("the key was not sent");
    HWND e = edit_of(f);
    if (!e)
        return fail("no text box");
    if (want)
        wait_for([&] { return text_of(e) == want; });
    printf("%s\n", text_of(e).c_str());
    return !want || text_of(e) == want ? 0 : 1;
}

int cmd_focus(const char *want) {
    HWND f = ready_form();
    if (!f)
        return fail("no Form1");
    if (want)
        wait_for([&] { return name_of_focus(f) == want; });
    const std::string got = name_of_focus(f);
    printf("%s\n", got.c_str());
    return !want || got == want ? 0 : 1;
}

// Another program's window comes to the front; then the user clicks Form1
// on a bare spot of its client area, which activates it without touching
// a control.
int cmd_away() {
    HWND f = ready_form();
    if (!f)
        return fail("no Form1");
    HWND other =
        CreateWindowExA(0, "STATIC", "formprobe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 250, 200,
                        120, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!other)
        return fail("no window of our own");
    SetForegroundWindow(other);
    auto pump = [] {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    };
    if (!wait_for([&] {
            pump();
            return GetForegroundWindow() == other && focus_of(f) != f && !IsChild(f, focus_of(f));
        }))
        return fail("our window did not become the active one");
    printf("away: %s\n", name_of_focus(f).c_str());

    RECT client;
    GetClientRect(f, &client);
    POINT at = {client.right * 3 / 4, client.bottom / 6};
    ClientToScreen(f, &at);
    if (WindowFromPoint(at) != f)
        return fail("the spot to click is not bare client area of Form1");
    SetCursorPos(at.x, at.y);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    if (SendInput(2, in, sizeof(INPUT)) != 2)
        return fail("the click was not sent");
    if (!wait_for([&] {
            pump();
            return GetForegroundWindow() == f;
        }))
        return fail("Form1 did not become the active window again");
    printf("back\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "wait")
        return cmd_wait();
    if (cmd == "layout" && argc > 2)
        return cmd_layout(atoi(argv[2]));
    if ((cmd == "click" || cmd == "press") && argc > 2)
        return cmd_click(argv[2], cmd == "click");
    if (cmd == "text")
        return cmd_text();
    if (cmd == "close")
        return cmd_close();
    if (cmd == "msgbox")
        return cmd_msgbox(argc > 2 && std::string(argv[2]) == "dismiss");
    if (cmd == "key" && argc > 2)
        return cmd_key(argv[2], argc > 3 ? argv[3] : nullptr);
    if (cmd == "focus")
        return cmd_focus(argc > 2 ? argv[2] : nullptr);
    if (cmd == "away")
        return cmd_away();
    fprintf(stderr, "usage: formprobe wait | layout DPI | click CAPTION | press CAPTION | text |"
                    " close | msgbox [dismiss] | key KEY [TEXT] | focus [CAPTION] | away\n");
    return 2;
}
