// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window/FittedReading.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace ui::window {
namespace {

/// The smallest size tried; below it a reading is not legible anyway.
constexpr qreal kLeastPoints = 4.0;

qreal WidthIn(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

FittedReading::FittedReading(QLabel& label) : QObject(&label), label_(label)
{
    label_.installEventFilter(this);
}

QFont FittedReading::DrawnFont() const
{
    const qreal room = label_.contentsRect().width() - 2 * label_.margin();
    QFont font = label_.font();
    const QString text = label_.text();
    const qreal needed = WidthIn(font, text);
    if (needed <= room || font.pointSizeF() <= 0) {
        return font;
    }
    // Widths scale nearly with the size; hinting may make a size a little
    // wider than that, so the size steps down until the text fits.
    qreal points = font.pointSizeF() * room / needed;
    font.setPointSizeF(points);
    while (WidthIn(font, text) > room && points > kLeastPoints) {
        points *= 0.97;
        font.setPointSizeF(points);
    }
    return font;
}

bool FittedReading::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &label_ || event->type() != QEvent::Paint) {
        return false;
    }
    const QFont drawn = DrawnFont();
    if (drawn == label_.font()) {
        return false; // the label draws it, as ever
    }
    PaintSmaller(drawn);
    return true;
}

void FittedReading::PaintSmaller(const QFont& font)
{
    QPainter painter(&label_);
    painter.setFont(font);
    const int margin = label_.margin();
    const QRect box = label_.contentsRect().adjusted(margin, margin, -margin, -margin);
    const auto flags =
        static_cast<int>(QStyle::visualAlignment(label_.layoutDirection(), label_.alignment()).toInt());
    label_.style()->drawItemText(&painter, box, flags, label_.palette(), label_.isEnabled(), label_.text(),
                                 label_.foregroundRole());
}

} // namespace ui::window
