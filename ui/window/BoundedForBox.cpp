// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window/BoundedForBox.h"

#include <QStringList>

namespace ui::window {

// Splits the reason at newlines and keeps at most the first 30 lines, adding a last line of "…"
// when more follow. A line over 300 UTF-16 units keeps its first 150 and last 150 around " … ",
// dropping any surrogate half the cut splits off, so a 1000-unit line shows as 303.
QString BoundedForBox(const QString& reason)
{
    constexpr qsizetype kLongestLine = 300;
    constexpr qsizetype kMostLines = 30;
    const QStringList lines = reason.split(u'\n');
    QStringList shown;
    for (const QString& line : lines.mid(0, kMostLines)) {
        if (line.size() <= kLongestLine) {
            shown << line;
            continue;
        }
        QString head = line.left(kLongestLine / 2);
        QString tail = line.right(kLongestLine / 2);
        if (head.back().isHighSurrogate()) {
            head.chop(1);
        }
        if (tail.front().isLowSurrogate()) {
            tail.remove(0, 1);
        }
        shown << head + QStringLiteral(" … ") + tail;
    }
    if (lines.size() > kMostLines) {
        shown << QStringLiteral("…");
    }
    return shown.join(u'\n');
}

} // namespace ui::window
