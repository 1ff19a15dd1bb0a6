// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window/ReasonText.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace ui::window {

QString ReasonText::ForBox(const QString& reasons, const QFontMetrics& metrics, int width)
{
    const QStringList given = reasons.split(u'\n');
    // The box is as wide as its widest word: the other lines may fill that.
    for (const QString& line : given) {
        for (const QString& word : Words(line)) {
            width = std::max(width, metrics.horizontalAdvance(word));
        }
    }
    QStringList lines;
    for (const QString& line : given) {
        lines += Filled(line, metrics, width);
    }
    // A block that keeps its line breaks and breaks nowhere else: a path
    // holds places where the text layout would otherwise break ("/", "-").
    return QStringLiteral("<div style=\"white-space:pre\">") + lines.join(u'\n').toHtmlEscaped() +
           QStringLiteral("</div>");
}

QStringList ReasonText::Words(const QString& line)
{
    // A quoted mapping line („COM2 = /dev/ttyUSB0“) is one word.
    QStringList words;
    bool quoted = false;
    for (const QString& word : line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (quoted) {
            words.back() += u' ' + word;
        } else {
            words += word;
        }
        quoted = (quoted || word.contains(u'„')) && !word.contains(u'“');
    }
    return words;
}

QStringList ReasonText::Filled(const QString& line, const QFontMetrics& metrics, int width)
{
    // A list's indented entries keep their indent on the lines they fill.
    static const QRegularExpression kIndent(QStringLiteral("^ *"));
    const QString indent = kIndent.match(line).captured();
    QStringList filled;
    QString current = indent;
    for (const QString& word : Words(line)) {
        const QString longer = current.size() == indent.size() ? current + word : current + u' ' + word;
        if (current.size() > indent.size() && metrics.horizontalAdvance(longer) > width) {
            filled += current;
            current = indent + word;
        } else {
            current = longer;
        }
    }
    filled += current;
    return filled;
}

} // namespace ui::window
