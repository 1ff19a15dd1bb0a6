// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/ReadingMenu.h"

#include "ui/history/UserSettings.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QWidget>

#include <utility>

namespace ui::history {

ReadingMenu::ReadingMenu(QWidget& window, QLabel& reading, ReadingText readingText, OpenHistory openHistory)
    : QObject(&window), window_(window), reading_(reading), readingText_(std::move(readingText))
{
    menu_ = new QMenu(&window); // owned by Qt's parent
    menu_->setObjectName(QStringLiteral("ReadingMenu"));
    menu_->setTitle(tr("Údaj"));
    copy_ = menu_->addAction(tr("&Kopírovat údaj"), this, [this] { CopyReading(); });
    copy_->setObjectName(QStringLiteral("CopyReading"));
    copy_->setShortcut(QKeySequence::Copy);
    copy_->setShortcutContext(Qt::WindowShortcut);
    QAction* history = menu_->addAction(tr("&Historie měření…"), this, std::move(openHistory));
    history->setObjectName(QStringLiteral("OpenHistory"));
    // Last, so that the keyboard's way to the history stays as it was.
    precise_ = menu_->addAction(tr("&Přesná hodnota"));
    precise_->setObjectName(QStringLiteral("ShowPrecise"));
    precise_->setCheckable(true);
    precise_->setChecked(UserSettings::ShowPrecise());
    connect(precise_, &QAction::toggled, this, [this](bool show) {
        UserSettings::SetShowPrecise(show);
        emit ShowPreciseChanged(show);
    });
    // In the window too, so that Ctrl+C works there without the menu.
    window.addAction(copy_);

    auto* openMenu = new QAction(this); // owned by Qt's parent
    openMenu->setShortcuts(
        QList<QKeySequence>{QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    openMenu->setShortcutContext(Qt::WindowShortcut);
    connect(openMenu, &QAction::triggered, this, [this] { PopUpForKeyboard(); });
    window.addAction(openMenu);

    // A right click on any control the window holds reaches the window
    // unless the control takes it; none of the form's controls does.
    window.installEventFilter(this);
    ReadingChanged();
}

void ReadingMenu::ReadingChanged()
{
    copy_->setEnabled(!readingText_().isEmpty());
}

bool ReadingMenu::ShowsPrecise() const
{
    return precise_->isChecked();
}

void ReadingMenu::ShowPrecise(bool show)
{
    precise_->setChecked(show);
}

void ReadingMenu::CopyReading()
{
    const QString text = readingText_();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void ReadingMenu::PopUp(const QPoint& global)
{
    menu_->popup(global);
}

void ReadingMenu::PopUpForKeyboard()
{
    // Where a keyboard user looks: beneath the reading.
    menu_->popup(reading_.mapToGlobal(QPoint(0, reading_.height())));
    for (QAction* action : menu_->actions()) {
        if (action->isEnabled()) {
            menu_->setActiveAction(action);
            break;
        }
    }
}

bool ReadingMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_ && event->type() == QEvent::ContextMenu) {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        if (request->reason() == QContextMenuEvent::Mouse) {
            PopUp(request->globalPos());
        } else {
            PopUpForKeyboard();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui::history
