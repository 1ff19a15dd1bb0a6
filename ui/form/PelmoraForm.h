// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal> // QT_TRANSLATE_NOOP

#include <array>
#include <string_view>

namespace ui::form {

// The window's design, held the way a form file holds it: positions and sizes
// in twips (1440 to the inch), relative to the window's client area. Pelmora
// builds itself from these rows and nothing else. The captions are the
// program's own Czech, marked for translation in the context kCaptionContext.

inline constexpr const char* kCaptionContext = "ui::form";

/// The application's title, the caption of its message boxes.
inline constexpr std::string_view kTitle = "PLOSTERA";

inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kLogicalDpi = 96;

/// Twips to Qt's logical pixels: 15 twips a pixel, exact for every value below,
/// so the design scales with the screen's device pixel ratio.
constexpr int ToPixels(int twips)
{
    return twips * kLogicalDpi / kTwipsPerInch;
}

struct Rgb {
    int red;
    int green;
    int blue;
};

struct FontSpec {
    std::string_view family;
    double points;
    bool bold;
};

struct Rect {
    int left;
    int top;
    int width;
    int height;
};

enum class Kind { Label, PushButton, OptionButton };

struct WindowSpec {
    std::string_view name;
    std::string_view caption;
    Rect clientArea; ///< left/top: the design position of the client area
    Rgb background;
    FontSpec font;
};

struct ControlSpec {
    std::string_view name;
    Kind kind;
    std::string_view caption; ///< UTF-8
    Rect place;
    const FontSpec* font;      ///< null: the window's font
    const Rgb* background;     ///< null: the toolkit's default
    bool windowTextForeground; ///< the system's window-text colour, not the toolkit's default
    int tabIndex;
    bool chosen; ///< option buttons: the value at start
};

inline constexpr Rgb kFormGrey{224, 224, 224};
// Charset 238 (Central European) has no counterpart in Qt: text is Unicode and
// the glyphs for "ě", "ř", "í" come from whichever font fontconfig substitutes.
inline constexpr FontSpec kWindowFont{"MS Sans Serif", 8.25, true};
inline constexpr FontSpec kReadingFont{"Arial", 27.75, true};
inline constexpr FontSpec kButtonFont{"Arial", 9.0, true};

inline constexpr WindowSpec kPelmora{"Pelmora",
                                     QT_TRANSLATE_NOOP("ui::form", "k.k. TRAMILOK"),
                                     {3060, 2475, 5835, 3465},
                                     kFormGrey,
                                     kWindowFont};

// clang-format off
inline constexpr std::array<ControlSpec, 4> kControls{{
    //  name        kind                 caption                                        left   top  width height   font           background  window text  tab chosen
    {"Label1",   Kind::Label,        QT_TRANSLATE_NOOP("ui::form", "Hz"),           {1440,  360, 2895,  735}, &kReadingFont, nullptr,    false,       2,  false},
    {"Command1", Kind::PushButton,   QT_TRANSLATE_NOOP("ui::form", "Konec měření"), {1920, 1800, 1815,  495}, &kButtonFont,  nullptr,    false,       3,  false},
    {"Option1",  Kind::OptionButton, QT_TRANSLATE_NOOP("ui::form", "COM1"),         { 360, 2880, 1095,  255}, nullptr,       &kFormGrey, true,        0,  false},
    {"Option2",  Kind::OptionButton, QT_TRANSLATE_NOOP("ui::form", "COM2"),         {4680, 2880, 1095,  255}, nullptr,       &kFormGrey, true,        1,  true},
}};
// clang-format on

} // namespace ui::form
