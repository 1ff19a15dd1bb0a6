// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form/FormBuilder.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui::form {
namespace {

// The primary template has no definition, so MakeControl works only for these three widget
// classes.
template <class Widget> constexpr Kind KindOf();
template <> constexpr Kind KindOf<QLabel>()
{
    return Kind::Label;
}
template <> constexpr Kind KindOf<QPushButton>()
{
    return Kind::PushButton;
}
template <> constexpr Kind KindOf<QRadioButton>()
{
    return Kind::OptionButton;
}

} // namespace

QString CaptionOf(std::string_view caption)
{
    // The copy adds the terminating NUL that a string_view need not carry and translate's C string
    // needs.
    const std::string source(caption); // NUL-terminated for the lookup
    // Looked up under kCaptionContext; a caption with no translation comes back as its source
    // text.
    return QCoreApplication::translate(kCaptionContext, source.c_str());
}

QFont FontOf(const FontSpec& spec)
{
    QFont font(QString::fromUtf8(spec.family));
    font.setPointSizeF(spec.points);
    font.setBold(spec.bold);
    return font;
}

QColor ColorOf(const Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QRect PixelsOf(const Rect& twips)
{
    // At 15 twips a pixel, Label1's left of 1440 twips becomes 96 pixels.
    return QRect(ToPixels(twips.left), ToPixels(twips.top), ToPixels(twips.width), ToPixels(twips.height));
}

void PaintBackground(QWidget& widget, const Rgb& rgb)
{
    // Buttons fill with the Button role by default; the form's colour is the
    // window's role, as for the window itself.
    widget.setBackgroundRole(QPalette::Window);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, ColorOf(rgb));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

void ShapeWindow(QWidget& window, const WindowSpec& spec)
{
    // The client area of 5835 × 3465 twips gives a fixed window of 389 × 231 pixels.
    window.setObjectName(QString::fromUtf8(spec.name));
    window.setWindowTitle(CaptionOf(spec.caption));
    window.setFont(FontOf(spec.font));
    PaintBackground(window, spec.background);
    // For a top-level widget the geometry is that of the client area.
    window.setGeometry(PixelsOf(spec.clientArea));
    // Fixed only after the geometry is set, so the fixed size is the form's and not the widget's
    // default size.
    window.setFixedSize(window.size());
}

const ControlSpec& ControlNamed(std::string_view name)
{
    // The first row of that name is returned.
    const auto row = std::find_if(kControls.begin(), kControls.end(),
                                  [name](const ControlSpec& spec) { return spec.name == name; });
    if (row == kControls.end()) {
        throw std::logic_error("no control of that name in the form");
    }
    return *row;
}

template <class Widget> Widget* MakeControl(QWidget& owner, std::string_view name)
{
    const ControlSpec& spec = ControlNamed(name);
    // Guards against building a row as the wrong widget class, which would lose the row's
    // kind-specific behaviour.
    if (spec.kind != KindOf<Widget>()) {
        throw std::logic_error("control kind differs from the form");
    }
    // The parent deletes the widget; the caller keeps a plain pointer.
    auto* widget = new Widget(CaptionOf(spec.caption), &owner); // owned by Qt's parent
    widget->setObjectName(QString::fromUtf8(spec.name));
    widget->setGeometry(PixelsOf(spec.place));
    if (spec.font != nullptr) {
        widget->setFont(FontOf(*spec.font));
    }
    if (spec.background != nullptr) {
        PaintBackground(*widget, *spec.background);
    }
    if (spec.windowTextForeground) {
        widget->setForegroundRole(QPalette::WindowText);
    }
    return widget;
}

// The three instantiations declared extern in the header are compiled here only.
template QLabel* MakeControl<QLabel>(QWidget& owner, std::string_view name);
template QPushButton* MakeControl<QPushButton>(QWidget& owner, std::string_view name);
template QRadioButton* MakeControl<QRadioButton>(QWidget& owner, std::string_view name);

void ChainTabOrder(QWidget& owner)
{
    // Sorted by tab index, the rows run Option1, Option2, Label1, Command1.
    std::vector<ControlSpec> rows(kControls.begin(), kControls.end());
    std::sort(rows.begin(), rows.end(),
              [](const ControlSpec& a, const ControlSpec& b) { return a.tabIndex < b.tabIndex; });
    QWidget* previous = nullptr;
    for (const ControlSpec& row : rows) {
        // Every row's control must already exist as a direct child named after its row, so call
        // this after all of them have been made.
        auto* control = owner.findChild<QWidget*>(QString::fromUtf8(row.name), Qt::FindDirectChildrenOnly);
        // A label set to NoFocus is skipped, which chains Option1, Option2, then Command1.
        if (control->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, control);
        }
        previous = control;
    }
}

} // namespace ui::form
