// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/form/PelmoraForm.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <string_view>

class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace ui::form {

// The Qt widgets of the form's rows: each property as the form holds it,
// turned into what Qt draws.

/// A caption of the form in the user's language.
QString CaptionOf(std::string_view caption);

QFont FontOf(const FontSpec& spec);

QColor ColorOf(const Rgb& rgb);

QRect PixelsOf(const Rect& twips);

/// Fills `widget` with the form's colour `rgb`, as the window fills itself.
void PaintBackground(QWidget& widget, const Rgb& rgb);

/// Gives the top-level `window` the form's name, caption, font, background
/// and fixed size, at the form's place.
void ShapeWindow(QWidget& window, const WindowSpec& spec);

/// The form's row of the control `name`; throws std::logic_error where the
/// form has none.
const ControlSpec& ControlNamed(std::string_view name);

/// Creates the control of the form's row `name` as a child of `owner`; throws
/// std::logic_error where the row is of another kind than `Widget`.
template <class Widget> Widget* MakeControl(QWidget& owner, std::string_view name);
extern template QLabel* MakeControl<QLabel>(QWidget& owner, std::string_view name);
extern template QPushButton* MakeControl<QPushButton>(QWidget& owner, std::string_view name);
extern template QRadioButton* MakeControl<QRadioButton>(QWidget& owner, std::string_view name);

/// Chains the focus through the form's tab indexes; controls that never take
/// the focus keep their index but are passed over.
void ChainTabOrder(QWidget& owner);

} // namespace ui::form
