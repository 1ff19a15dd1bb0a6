#include "ui/EventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>

namespace ui {
namespace {

bool DispatcherIsGlib()
{
    const QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    return dispatcher != nullptr && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

EventPump::EventPump()
{
    if (DispatcherIsGlib()) {
        // Qt's dispatcher on the main thread drives GLib's default context.
        glibContext_ = g_main_context_default();
    }
}

void EventPump::operator()() const
{
    if (glibContext_ == nullptr) {
        QCoreApplication::processEvents();
        return;
    }
    // One processEvents() runs every source that is ready, timers included:
    // Qt lifts the low priority it gives timers that fall due inside a
    // timer's handler (the gate runs inside Timer1's) for such a call. Work
    // that handling creates (a repaint after a click) waits for the next pass.
    if (GlibHasReadySource()) {
        QCoreApplication::processEvents();
    }
}

bool EventPump::GlibHasReadySource() const
{
    if (g_main_context_acquire(glibContext_) == FALSE) {
        // Owned by another thread: no way to look, so let Qt do the work.
        return true;
    }
    gint priority = 0;
    // Sources found ready stay marked ready, so the dispatch that follows
    // runs them; nothing is lost when the answer is no.
    const bool ready = g_main_context_prepare(glibContext_, &priority) != FALSE;
    g_main_context_release(glibContext_);
    return ready;
}

} // namespace ui
