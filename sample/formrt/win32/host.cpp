#include "host.h"

#include "declare.h"
#include "error.h"
#include "safe_loader.h"

#include <memory>
#include <string>
#include <vector>

namespace formrt::win32 {

namespace {

const char kFormClass[] = "FormRtForm";
const int kFirstControlId = 100;

class Win32TextBox : public TextBox {
public:
    Win32TextBox(std::string name, HWND hwnd) : name_(std::move(name)), hwnd_(hwnd) {}

    void set_text(const std::string &text) override {
        if (!SetWindowTextA(hwnd_, text.c_str()))
            throw text_not_set(name_, GetLastError());
    }

private:
    std::string name_;
    HWND hwnd_;
};

struct Control {
    const ControlDescription *desc;
    HWND hwnd;
    std::unique_ptr<Win32TextBox> text_box;
};

class Win32Form : public Form {
public:
    Win32Form(const FormDescription &desc, const Setup &setup) : desc_(desc), setup_(setup) {}
    ~Win32Form() override {
        if (font_)
            DeleteObject(font_);
    }

    bool create(HINSTANCE instance);
    void show(int how) {
        ShowWindow(hwnd_, how);
        UpdateWindow(hwnd_);
    }
    HWND hwnd() const { return hwnd_; }

    TextBox &text_box(const std::string &name) override {
        for (Control &c : controls_)
            if (c.desc->name == name && c.text_box)
                return *c.text_box;
        throw RuntimeError("The form has no text box \"" + name + "\".");
    }

    // Runs a handler; a run-time error ends the program. Returns false then.
    bool dispatch(const std::string &object, const std::string &event, Event *out = nullptr);

    const std::string &error() const { return error_; }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);

    HWND focus_target() const;

    const FormDescription &desc_;
    const Setup &setup_;
    Handlers handlers_;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<Control> controls_;
    std::string error_;
    // The control that had the focus when the form was last deactivated.
    HWND last_focus_ = nullptr;
};

bool Win32Form::create(HINSTANCE instance) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    if (!RegisterClassA(&wc))
        return false;

    HDC screen = GetDC(nullptr);
    const int dpi_x = GetDeviceCaps(screen, LOGPIXELSX);
    const int dpi_y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT frame = {0, 0, twips_to_pixels(desc_.client_width, dpi_x),
                  twips_to_pixels(desc_.client_height, dpi_y)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    hwnd_ = CreateWindowExA(WS_EX_CONTROLPARENT, kFormClass, desc_.caption.c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                            frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (!hwnd_)
        return false;

    // 8 points, the customary size of dialog text, scaled with the display.
    font_ = CreateFontA(-MulDiv(8, dpi_y, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");

    // Created in tab order: the dialog manager moves the focus in z-order.
    for (const ControlDescription *c : in_tab_order(desc_)) {
        const bool is_button = c->kind == ControlKind::CommandButton;
        const PixelRect r = to_pixels(*c, dpi_x, dpi_y);
        const DWORD control_style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                                    (is_button ? BS_PUSHBUTTON : ES_LEFT | ES_AUTOHSCROLL);
        const int id = kFirstControlId + static_cast<int>(controls_.size());
        HWND h = CreateWindowExA(is_button ? 0 : WS_EX_CLIENTEDGE, is_button ? "BUTTON" : "EDIT",
                                 c->caption.c_str(), control_style, r.left, r.top, r.width,
                                 r.height, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 instance, nullptr);
        if (!h)
            return false;
        if (font_)
            SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        Control control{c, h, nullptr};
        if (!is_button)
            control.text_box.reset(new Win32TextBox(c->name, h));
        controls_.push_back(std::move(control));
    }
    setup_(*this, handlers_);
    return true;
}

bool Win32Form::dispatch(const std::string &object, const std::string &event, Event *out) {
    if (!error_.empty())
        return false;
    try {
        Event e = handlers_.fire(object, event);
        if (out)
            *out = e;
        return true;
    } catch (const RuntimeError &err) {
        error_ = err.what();
    } catch (const std::exception &err) {
        error_ = std::string("Unexpected error: ") + err.what();
    }
    // Handlers must not run on after an error they left unhandled; the
    // message loop ends and the host reports it.
    PostQuitMessage(kRuntimeErrorExitCode);
    return false;
}

LRESULT CALLBACK Win32Form::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto *cs = reinterpret_cast<CREATESTRUCTA *>(lp);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto *form = reinterpret_cast<Win32Form *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (form && form->hwnd_ == hwnd)
        return form->handle(msg, wp, lp);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Where the focus goes when the form gets it: back to the control that had
// it, as in a dialog, or else to the first tab stop (tab index 0 when it can
// take the focus). The form window itself takes no keys.
HWND Win32Form::focus_target() const {
    if (last_focus_ && IsWindow(last_focus_) && IsWindowVisible(last_focus_) &&
        IsWindowEnabled(last_focus_))
        return last_focus_;
    return GetNextDlgTabItem(hwnd_, nullptr, FALSE);
}

LRESULT Win32Form::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ACTIVATE:
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hwnd_, focus))
                last_focus_ = focus;
        }
        break; // DefWindowProc gives the form the focus, passed on below
    case WM_SETFOCUS:
        if (HWND target = focus_target())
            SetFocus(target);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED) {
            // Enter: the dialog manager asks for the default button, IDOK
            // with no control behind it, since a form has none. The focused
            // command button is pressed instead, as in a dialog.
            if (LOWORD(wp) == IDOK && lp == 0)
                wp = static_cast<WPARAM>(GetDlgCtrlID(GetFocus()));
            const size_t index = static_cast<size_t>(LOWORD(wp) - kFirstControlId);
            if (index < controls_.size() &&
                controls_[index].desc->kind == ControlKind::CommandButton)
                dispatch(controls_[index].desc->name, "Click");
            return 0;
        }
        break;
    case WM_CLOSE: {
        Event e;
        if (dispatch(kFormObject, "Unload", &e) && !e.Cancel)
            DestroyWindow(hwnd_);
        return 0;
    }
    case WM_DESTROY:
        if (error_.empty())
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

// The program's file name without its extension, as the title of its
// message boxes.
std::string program_title() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, n < MAX_PATH ? n : 0);
    name = name.substr(name.find_last_of("\\/") + 1);
    return name.substr(0, name.find_last_of('.'));
}

void report(const std::string &message) {
    MessageBoxA(nullptr, (message + "\n\nThe program will now end.").c_str(),
                program_title().c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

} // namespace

int run(HINSTANCE instance, const FormDescription &desc, const Setup &setup) {
    // The form is laid out at the display's true DPI; unaware programs
    // would be handed 96 and stretched.
    SetProcessDPIAware();

    static SafeLoader loader;
    set_loader(&loader);

    Win32Form form(desc, setup);
    if (!form.create(instance)) {
        report("The form could not be created (error " + std::to_string(GetLastError()) + ").");
        return kRuntimeErrorExitCode;
    }

    if (form.dispatch(kFormObject, "Load"))
        form.show(SW_SHOWDEFAULT);

    MSG msg;
    int code = 0;
    for (;;) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) {
            code = kRuntimeErrorExitCode;
            break;
        }
        if (!IsDialogMessageA(form.hwnd(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    if (!form.error().empty()) {
        if (IsWindow(form.hwnd()))
            ShowWindow(form.hwnd(), SW_HIDE);
        report(form.error());
        code = kRuntimeErrorExitCode;
    }
    if (IsWindow(form.hwnd()))
        DestroyWindow(form.hwnd());
    return code;
}

} // namespace formrt::win32
