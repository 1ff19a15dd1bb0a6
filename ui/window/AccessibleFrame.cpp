// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window/AccessibleFrame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLatin1StringView>
#include <QWidget>

namespace ui::window {
namespace {

QAccessibleInterface* FrameFor(const QString& className, QObject* object)
{
    // Asked for each class of the object, most derived first.
    if (className != QLatin1StringView("ui::window::Pelmora") || object == nullptr ||
        !object->isWidgetType()) {
        return nullptr;
    }
    // Owned by Qt's accessibility cache, which deletes it with the widget.
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

} // namespace

void PresentPelmoraAsFrame()
{
    static const bool kInstalled = [] {
        QAccessible::installFactory(&FrameFor);
        return true;
    }();
    static_cast<void>(kInstalled);
}

} // namespace ui::window
