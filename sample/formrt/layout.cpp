/*
 * Converts twips to pixels and puts controls in Tab order.
 */
#include "form.h"

#include <algorithm>

namespace formrt {

int twips_to_pixels(int twips, int dpi) {
    // Adding half the divisor makes the integer division round: 1692 twips at 96 DPI give (162432
    // + 720) / 1440 = 113.
    return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

PixelRect to_pixels(const ControlDescription &control, int dpi_x, int dpi_y) {
    return {twips_to_pixels(control.left, dpi_x), twips_to_pixels(control.top, dpi_y),
            twips_to_pixels(control.width, dpi_x), twips_to_pixels(control.height, dpi_y)};
}

// The pointers refer into form.controls, so the form must outlive the result.
std::vector<const ControlDescription *> in_tab_order(const FormDescription &form) {
    std::vector<const ControlDescription *> order;
    for (const ControlDescription &control : form.controls)
        order.push_back(&control);
    // Stable, so controls with equal tab indexes keep their described order.
    std::stable_sort(order.begin(), order.end(),
                     [](const ControlDescription *a, const ControlDescription *b) {
                         return a->tab_index < b->tab_index;
                     });
    return order;
}

} // namespace formrt
