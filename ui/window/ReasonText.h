// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFontMetrics;

namespace ui::window {

/// The library's reasons why a port did not open, laid out for the text
/// beneath a message box's own: lines broken only at spaces, so that no path,
/// device name or mapping line is ever split, as rich text whose lines do not
/// wrap again wherever the box's width falls.
class ReasonText {
public:
    /// Lines of `reasons` (plain text, paragraphs and line breaks kept) are
    /// filled up to `width` pixels of `metrics`, or to the widest word where
    /// that is wider.
    static QString ForBox(const QString& reasons, const QFontMetrics& metrics, int width);

    /// How many average characters wide the reasons' lines are filled.
    static constexpr int kLineCharacters = 64;

private:
    /// The words of one line of text, which no line may split.
    static QStringList Words(const QString& line);
    /// One line of `reasons`, filled into lines up to `width`.
    static QStringList Filled(const QString& line, const QFontMetrics& metrics, int width);
};

} // namespace ui::window
