// Form1 in pixels at the two usual display densities.
#include "form.h"
#include "form1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A control's name with its pixel rectangle, so that one vector comparison checks position, size
// and order together.
struct Placed {
    std::string name;
    formrt::PixelRect rect;
};

// EXPECT_EQ on two vectors of Placed compares their elements with this operator.
bool operator==(const Placed &a, const Placed &b) {
    return a.name == b.name && a.rect == b.rect;
}

// GoogleTest finds this by argument-dependent lookup; without it a mismatch would be printed as
// raw bytes.
void PrintTo(const Placed &p, std::ostream *os) {
    *os << p.name << " " << p.rect.left << "," << p.rect.top << " " << p.rect.width << "x"
        << p.rect.height;
}

// Uses the same density for both axes and keeps the sequence from in_tab_order, so a changed tab
// order fails the layout tests even when no rectangle moved.
std::vector<Placed> laid_out(int dpi) {
    std::vector<Placed> placed;
    for (const formrt::ControlDescription *c : formrt::in_tab_order(warnpanel::form1_description()))
        placed.push_back({c->name, formrt::to_pixels(*c, dpi, dpi)});
    return placed;
}

TEST(Form1Layout, At96Dpi) {
    const formrt::FormDescription &desc = warnpanel::form1_description();
    EXPECT_EQ(desc.caption, "Form1");
    EXPECT_EQ(formrt::twips_to_pixels(desc.client_width, 96), 278);
    EXPECT_EQ(formrt::twips_to_pixels(desc.client_height, 96), 151);
    EXPECT_EQ(laid_out(96), (std::vector<Placed>{{"douton", {8, 8, 113, 41}},
                                                 {"doutoff", {8, 56, 113, 41}},
                                                 {"getdout", {8, 104, 113, 41}},
                                                 {"Text1", {136, 112, 129, 25}}}));
}

TEST(Form1Layout, At120Dpi) {
    const formrt::FormDescription &desc = warnpanel::form1_description();
    // The width is converted from twips again, not scaled from the 96 dpi figure: 278 * 1.25 is
    // 347.5, which would round to 348.
    EXPECT_EQ(formrt::twips_to_pixels(desc.client_width, 120), 347);
    EXPECT_EQ(formrt::twips_to_pixels(desc.client_height, 120), 189);
    // Sizes are rounded to whole pixels: 113 and 41 at 96 dpi become 141 and 51 here.
    EXPECT_EQ(laid_out(120), (std::vector<Placed>{{"douton", {10, 10, 141, 51}},
                                                  {"doutoff", {10, 70, 141, 51}},
                                                  {"getdout", {10, 130, 141, 51}},
                                                  {"Text1", {170, 140, 161, 31}}}));
}

TEST(Form1Layout, CaptionsAndKinds) {
    std::vector<std::string> seen;
    // The suffix folds the control kind into the string, so one comparison covers caption, kind
    // and order.
    for (const formrt::ControlDescription *c : formrt::in_tab_order(warnpanel::form1_description()))
        seen.push_back(c->caption + (c->kind == formrt::ControlKind::TextBox ? " [text]" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"DOUT ON", "DOUT OFF", "GET DOUT", "Text1 [text]"}));
}

TEST(TwipsToPixels, RoundsToTheNearestPixel) {
    EXPECT_EQ(formrt::twips_to_pixels(0, 96), 0);
    EXPECT_EQ(formrt::twips_to_pixels(1440, 96), 96);
    // A pixel is 15 twips at 96 dpi, so 7 and 8 lie on either side of the half.
    EXPECT_EQ(formrt::twips_to_pixels(7, 96), 0);      // 0.47
    EXPECT_EQ(formrt::twips_to_pixels(8, 96), 1);      // 0.53
    EXPECT_EQ(formrt::twips_to_pixels(1692, 96), 113); // 112.8
    EXPECT_EQ(formrt::twips_to_pixels(372, 144), 37);  // 37.2
}

} // namespace
