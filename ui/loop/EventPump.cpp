// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/loop/EventPump.h"

#include "ui/loop/ReadinessRing.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstddef>
#include <glib.h>
#include <poll.h>

namespace ui::loop {
namespace {

// GLib hands out its descriptors as GPollFD, which on Unix is struct pollfd
// (GLib's own g_poll() passes one for the other).
static_assert(sizeof(GPollFD) == sizeof(pollfd));
static_assert(offsetof(GPollFD, fd) == offsetof(pollfd, fd));
static_assert(offsetof(GPollFD, events) == offsetof(pollfd, events));

constexpr std::size_t kFirstDescriptorRoom = 16;

QAbstractEventDispatcher* GlibDispatcher()
{
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    return dispatcher != nullptr && dispatcher->inherits("QEventDispatcherGlib") ? dispatcher : nullptr;
}

} // namespace

/// Counts the events the thread delivers while it is installed as the
/// application's event filter.
class EventPump::Deliveries : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++count;
        return false;
    }
};

EventPump::EventPump(Watch wanted)
    : waitEnd_(std::make_unique<QTimer>()), deliveries_(std::make_unique<Deliveries>())
{
    waitEnd_->setSingleShot(true);
    waitEnd_->setTimerType(Qt::PreciseTimer);
    QAbstractEventDispatcher* dispatcher = GlibDispatcher();
    glibDispatcher_ = dispatcher != nullptr;
    if (dispatcher == nullptr || wanted == Watch::EveryPass) {
        return;
    }
    // Qt's dispatcher on the main thread drives GLib's default context.
    glibContext_ = g_main_context_default();
    watch_ = Watch::AskGlib;
    if (wanted != Watch::Ring) {
        return;
    }
    ring_ = ReadinessRing::Open();
    if (ring_ == nullptr) {
        return;
    }
    watch_ = Watch::Ring;
    descriptors_.resize(kFirstDescriptorRoom);
    // Any event loop that runs between two pumps (the window's own between
    // gates, a message box's inside one) may change what is watched: the
    // next pump arms afresh. Qt signals every processEvents() this way.
    eventLoopWatch_ =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { eventLoopRan_ = true; });
}

EventPump::~EventPump()
{
    QObject::disconnect(eventLoopWatch_);
    if (contextHeld_) {
        g_main_context_release(glibContext_);
    }
}

void EventPump::operator()()
{
    if (ring_ != nullptr) {
        // The ring alone cannot tell when GLib reported work at the last
        // arming, or an event loop ran since (and may have changed the set).
        if (readyAtArming_ || eventLoopRan_ || ring_->HasCompletions()) {
            LookAndDispatch();
        }
        return;
    }
    // One processEvents() runs every source that is ready, timers included:
    // Qt lifts the low priority it gives timers that fall due inside a
    // timer's handler (the gate runs inside Timer1's) for such a call. Work
    // that handling creates (a repaint after a click) waits for the next pass.
    if (glibContext_ == nullptr || GlibHasReadySource()) {
        QCoreApplication::processEvents();
    }
}

void EventPump::Wait(std::int32_t ms)
{
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // Qt's own dispatcher hands over the events already posted and then
    // sleeps all the same: such work (often posted by a handler of the last
    // wait, as a repaint after a click) is what came, done with no sleep.
    // GLib's returns once it has dispatched anything, whatever it was.
    if (!glibDispatcher_ && HandledPending()) {
        return;
    }
    // One pass of the event loop, allowed to sleep: poll() (or GLib's) on
    // everything the loop watches, this timer's deadline among them. Inside
    // Timer1's handler Qt runs such a pass's timers at their normal priority.
    waitEnd_->start(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    waitEnd_->stop();
    if (!glibDispatcher_) {
        // Qt's own dispatcher leaves the events posted to this thread while
        // it slept (by another thread, the X connection's reader) for its
        // next pass: that pass is this one.
        QCoreApplication::processEvents();
    }
}

bool EventPump::HandledPending()
{
    deliveries_->count = 0;
    QCoreApplication::instance()->installEventFilter(deliveries_.get());
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(deliveries_.get());
    return deliveries_->count > 0;
}

void EventPump::LookAndDispatch()
{
    bool work = ring_->TakeCompletions() || readyAtArming_;
    if (eventLoopRan_) {
        Arm();
        work = work || readyAtArming_ || ring_->TakeCompletions();
    }
    if (!work) {
        return;
    }
    QCoreApplication::processEvents();
    Arm();
}

void EventPump::Arm()
{
    if (!contextHeld_) {
        // Held from now on, as a thread waiting in its loop's poll() holds
        // it: GLib wakes the context's descriptor when another thread
        // attaches a source to a context some thread owns. Inside Timer1's
        // handler the loop's iteration owns it already; a gate run outside
        // any handler has only this.
        contextHeld_ = g_main_context_acquire(glibContext_) != FALSE;
    }
    eventLoopRan_ = false;
    if (!contextHeld_) {
        // Another thread runs this context: no way to look, so let Qt do
        // the work on every pass.
        readyAtArming_ = true;
        return;
    }
    gint priority = 0;
    // Sources found ready stay marked ready, so the dispatch that follows
    // runs them; nothing is lost when the answer is no. Ready sources make
    // the timeout 0.
    const bool ready = g_main_context_prepare(glibContext_, &priority) != FALSE;
    gint timeoutMs = -1;
    auto* fds = reinterpret_cast<GPollFD*>(descriptors_.data());
    gint count =
        g_main_context_query(glibContext_, priority, &timeoutMs, fds, static_cast<gint>(descriptors_.size()));
    if (static_cast<std::size_t>(count) > descriptors_.size()) {
        descriptors_.resize(static_cast<std::size_t>(count));
        fds = reinterpret_cast<GPollFD*>(descriptors_.data());
        count = g_main_context_query(glibContext_, priority, &timeoutMs, fds, count);
    }
    const bool watched =
        ring_->Watch(std::span(descriptors_.data(), static_cast<std::size_t>(count)), timeoutMs);
    readyAtArming_ = ready || timeoutMs == 0 || !watched;
}

bool EventPump::GlibHasReadySource() const
{
    if (g_main_context_acquire(glibContext_) == FALSE) {
        // Owned by another thread: no way to look, so let Qt do the work.
        return true;
    }
    gint priority = 0;
    // As in Arm(): ready sources stay marked for the dispatch that follows.
    const bool ready = g_main_context_prepare(glibContext_, &priority) != FALSE;
    g_main_context_release(glibContext_);
    return ready;
}

} // namespace ui::loop
