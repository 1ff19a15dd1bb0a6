// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form/ReadableColours.h"

#include "ui/form/FormBuilder.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ui::form {
namespace {

/// Relative luminance of an sRGB colour, as contrast ratios are defined on it.
double LuminanceOf(const QColor& colour)
{
    // The sRGB transfer curve: channels at or below 0.04045 scale linearly, brighter ones follow
    // the 2.4 power, so a channel of 0.5 becomes about 0.214.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so black has luminance 0 and white 1.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double ContrastBetween(const QColor& a, const QColor& b)
{
    const double lighter = std::max(LuminanceOf(a), LuminanceOf(b));
    const double darker = std::min(LuminanceOf(a), LuminanceOf(b));
    // The 0.05 offset keeps black finite, giving ratios from 1 for equal colours up to 21 for
    // black on white.
    return (lighter + 0.05) / (darker + 0.05);
}

/// Gives `widget` the text colour `colourIn(group)` in every colour group.
template <class ColourIn> void PaintWindowText(QWidget& widget, ColourIn colourIn)
{
    QPalette palette = widget.palette();
    // Setting all three groups keeps the text's colour when the window loses focus or the widget
    // is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, colourIn(group));
    }
    // The palette was edited as a copy, so it takes effect only once set back.
    widget.setPalette(palette);
}

} // namespace

QColor ReadableOnGrey(const QColor& systemText)
{
    // System text needs a contrast of at least 4.5 to 1 against the grey; below that, black is
    // used instead.
    constexpr double kLeastContrast = 4.5;
    const QColor grey = ColorOf(kFormGrey);
    return ContrastBetween(systemText, grey) >= kLeastContrast ? systemText : QColor(Qt::black);
}

void DrawTextReadably(QWidget& widget, const QPalette& system)
{
    PaintWindowText(widget, [&system](QPalette::ColorGroup group) {
        // Each group's system colour is judged on its own, so a dark disabled grey can stay while
        // a light active colour turns black.
        return ReadableOnGrey(system.color(group, QPalette::WindowText));
    });
}

void DrawInColour(QWidget& widget, const QColor& colour)
{
    PaintWindowText(widget, [&colour](QPalette::ColorGroup) { return colour; });
}

} // namespace ui::form
