// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPoint;
class QWidget;

namespace ui::history {

/// The reading's context menu in the main window: copy the reading (also
/// Ctrl+C anywhere in the window), open the history, and choose whether the
/// window shows a reading's precise value (remembered between runs, in
/// UserSettings).
///
/// The mouse opens it with a right click anywhere in the window; the
/// keyboard with the menu key or Shift+F10 wherever the focus is, beneath
/// the reading, with its first item chosen, as keyboard and screen-reader
/// users expect. Nothing of it is drawn in the window itself.
class ReadingMenu : public QObject {
    Q_OBJECT

public:
    /// The reading as it is copied ("440 Hz"); empty before the first one.
    using ReadingText = std::function<QString()>;
    using OpenHistory = std::function<void()>;

    ReadingMenu(QWidget& window, QLabel& reading, ReadingText readingText, OpenHistory openHistory);

    /// Follows the reading: there is something to copy once the first gate
    /// has ended.
    void ReadingChanged();

    /// Puts the reading on the clipboard as plain text.
    void CopyReading();

    /// Opens the menu at `global`, or beneath the reading for the keyboard.
    void PopUp(const QPoint& global);
    void PopUpForKeyboard();

    QMenu& Menu() const { return *menu_; }

    /// Whether the user chose to see the precise value where there is one.
    bool ShowsPrecise() const;
    /// Chooses it, as the menu's item does, and remembers the choice.
    void ShowPrecise(bool show);

signals:
    /// The user chose to see the precise value, or the whole count again.
    void ShowPreciseChanged(bool show);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    QLabel& reading_;
    ReadingText readingText_;
    QMenu* menu_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* precise_ = nullptr;
};

} // namespace ui::history
