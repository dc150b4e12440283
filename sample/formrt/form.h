// Forms and controls as data, and the few things a handler may do to them.
//
// A form is laid out in twips, so that it keeps its size in inches on any
// display; the host turns twips into pixels at the display's DPI.
#pragma once

#include <string>
#include <vector>

namespace formrt {

enum class ControlKind { CommandButton, TextBox };

struct ControlDescription {
    std::string name;
    ControlKind kind;
    std::string caption;          // a button's caption, a text box's initial text
    int left, top, width, height; // twips, relative to the client area
    int tab_index;
};

struct FormDescription {
    std::string name;
    std::string caption;
    int client_width, client_height; // twips
    std::vector<ControlDescription> controls;
};

struct PixelRect {
    int left, top, width, height;
};

inline bool operator==(const PixelRect &a, const PixelRect &b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

const int kTwipsPerInch = 1440;

// Rounded to the nearest pixel, halves up; twips are never negative here.
int twips_to_pixels(int twips, int dpi);

PixelRect to_pixels(const ControlDescription &control, int dpi_x, int dpi_y);

// The controls in the order the Tab key visits them.
std::vector<const ControlDescription *> in_tab_order(const FormDescription &form);

class TextBox {
public:
    virtual ~TextBox() = default;
    // Raises RuntimeError when the text cannot be set.
    virtual void set_text(const std::string &text) = 0;
};

class Form {
public:
    virtual ~Form() = default;
    // The text box of that name; raises RuntimeError when there is none.
    virtual TextBox &text_box(const std::string &name) = 0;
};

} // namespace formrt
