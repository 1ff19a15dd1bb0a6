// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/PostedInput.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace tests {

void PostedInput::Click(QWidget& widget)
{
    const QPointF local = QRectF(widget.rect()).center();
    const QPointF global = widget.mapToGlobal(local);
    // postEvent takes ownership of the events.
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonPress, local, global,
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void PostedInput::Close(QWidget& window)
{
    // To the platform window, as a window manager's request arrives, not to
    // the widget: the widget's close handling runs as for a real request.
    QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent);
}

} // namespace tests
