// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QObject>

class QLabel;

namespace ui::window {

/// Draws the reading's label so that all of the reading shows. A reading
/// that fits the label's box is drawn by the label itself, exactly as ever;
/// one that does not (a counted 1 MHz, a nine- or ten-digit count) is drawn
/// in a smaller size of the label's font: a cut-off unit or a lost digit
/// would read as another number. The box and the label's font stay as the
/// form gives them.
class FittedReading : public QObject {
    Q_OBJECT

public:
    /// Watches the paints of `label`, which owns it.
    explicit FittedReading(QLabel& label);

    /// The font the text is drawn in: the label's own where the text fits,
    /// else the largest smaller size of it in which the text fits.
    QFont DrawnFont() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintSmaller(const QFont& font);

    QLabel& label_;
};

} // namespace ui::window
