#include "ui/EventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>

namespace ui {
namespace {

// One dispatch of GLib runs only the ready sources of the highest ready
// priority, and Qt runs timers that fall due inside a timer's own handler
// (the gate runs inside Timer1's) at low priority. A second round catches
// those; the bound keeps an event that re-posts itself forever from
// starving the gate of samples.
constexpr int kMaxGlibRounds = 4;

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
    for (int round = 0; round < kMaxGlibRounds && GlibHasReadySource(); ++round) {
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
