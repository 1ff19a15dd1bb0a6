// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/MessageBoxClicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTextDocument>

namespace tests {

MessageBoxClicker::MessageBoxClicker(std::chrono::milliseconds delay) : delay_(delay)
{
    // A box's own event loop runs timers, so polling finds it while it waits.
    poll_.setInterval(std::chrono::milliseconds(5));
    connect(&poll_, &QTimer::timeout, this, [this] { Look(); });
    poll_.start();
}

std::vector<QString> MessageBoxClicker::Texts() const
{
    std::vector<QString> texts;
    for (const Seen& box : seen) {
        texts.push_back(box.text);
    }
    return texts;
}

void MessageBoxClicker::Look()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box == current_) {
        return;
    }
    current_ = box;
    QTextDocument informative;
    informative.setHtml(box->informativeText());
    seen.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                    static_cast<int>(box->buttons().size()), box->isModal(), informative.toPlainText()});
    onShown(*box);
    QPointer<QMessageBox> target = box;
    QTimer::singleShot(delay_, this, [target] {
        if (target == nullptr) {
            return;
        }
        if (QAbstractButton* ok = target->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            target->reject(); // a box without OK is a failure the test reports; do not hang on it
        }
    });
}

} // namespace tests
