// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace tests {

/// Plays the user who reads each modal message box and clicks its OK button,
/// after `delay`. Records what every box looked like when it came up.
class MessageBoxClicker : public QObject {
public:
    struct Seen {
        QString text;
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        int buttonCount;
        bool modal;
        /// The text beneath the box's own, as a reader sees it (plain text).
        QString informative;
    };

    explicit MessageBoxClicker(std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    std::vector<Seen> seen;
    /// Runs when a box is first seen, for a test to note the state around it.
    std::function<void(const QMessageBox& box)> onShown = [](const QMessageBox&) {};

    std::vector<QString> Texts() const;

private:
    void Look();

    std::chrono::milliseconds delay_;
    QTimer poll_;
    QPointer<QMessageBox> current_;
};

} // namespace tests
