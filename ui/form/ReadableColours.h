// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/form/PelmoraForm.h"

#include <QColor>

class QPalette;
class QWidget;

namespace ui::form {

// Text colours that stay readable on the form's fixed grey, whatever the
// system's colours are.

/// A dark warning red, readable on the window's grey, for a reading that may be low.
inline constexpr Rgb kMarkedReadingRgb{160, 0, 0};

/// The colour of text drawn on the form's fixed grey: the system's
/// window-text colour where it reads well there, black where it does not
/// (a dark theme's white or light grey on the grey).
QColor ReadableOnGrey(const QColor& systemText);

/// Gives `widget` the readable text colour in every colour group, worked
/// out from the system's colours in `system`.
void DrawTextReadably(QWidget& widget, const QPalette& system);

/// Gives `widget` one text colour in every colour group.
void DrawInColour(QWidget& widget, const QColor& colour);

} // namespace ui::form
