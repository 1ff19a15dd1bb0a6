// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>

#include <cstdint>
#include <memory>
#include <vector>

class QTimer;

struct _GMainContext;
struct pollfd;

namespace ui::loop {

class ReadinessRing;

/// The gate's pump: handles every window event that is pending and returns;
/// or, for a gate that need not sample, waits for the next one (Wait).
///
/// The gate calls it after every sample, millions of times a second, and
/// nearly always nothing is pending, so how it learns that something is
/// decides the gate's pass rate. Three ways, the best one available chosen
/// once, when the pump is built:
///
/// - Ring: everything the window's thread waits on under Qt's GLib event
///   dispatcher is a set of file descriptors plus the next timer's deadline
///   (GLib's own wakeup descriptor among them: Qt's posted events, the X
///   connection's reader thread and sources attached from other threads all
///   write it). An io_uring watches that set; a pass with nothing pending
///   reads one word the kernel shares and returns. When something fires,
///   the pump runs Qt's processEvents(), then asks GLib afresh (prepare,
///   query) and watches the new set. Socket notifiers are seen too. What
///   the ring cannot see is a timer started or a GLib source attached on
///   this thread between two pumps outside any handler; in the gate only
///   the Port library runs there.
/// - AskGlib: where io_uring is refused, GLib's prepare on every pass (locks,
///   no system call); blind to sources only poll() can see, which wait for
///   the next event that prepare does see.
/// - EveryPass: without GLib's dispatcher (QT_NO_GLIB=1), processEvents()
///   on every pass: a poll() system call each.
class EventPump {
public:
    enum class Watch { Ring, AskGlib, EveryPass };

    /// Needs the thread's event dispatcher, so build it after the
    /// application. Takes `wanted` or, where that is not available, the next
    /// way down the list; tests and benchmarks ask for a lower one.
    explicit EventPump(Watch wanted = Watch::Ring);
    ~EventPump();

    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    void operator()();

    /// Waits on the window's event loop, as it waits between gates: the
    /// thread sleeps until something comes (input, a repaint, a timer, a
    /// signal's source or notifier) or ms milliseconds have passed, handles
    /// what came, and returns. With ms <= 0 it only handles what is pending.
    void Wait(std::int32_t ms);

    /// The way it watches: the one wanted, or the next way down where that
    /// is not available.
    Watch Watching() const { return watch_; }

private:
    class Deliveries;

    bool HandledPending();
    void LookAndDispatch();
    void Arm();
    bool GlibHasReadySource() const;

    Watch watch_ = Watch::EveryPass;
    /// Qt runs the thread's events through GLib's main loop.
    bool glibDispatcher_ = false;
    _GMainContext* glibContext_ = nullptr;
    std::unique_ptr<ReadinessRing> ring_;
    /// GLib reported work (or the ring could not watch) at the last arming.
    bool readyAtArming_ = false;
    bool eventLoopRan_ = true;
    bool contextHeld_ = false;
    std::vector<pollfd> descriptors_;
    QMetaObject::Connection eventLoopWatch_;
    /// Ends a Wait that nothing else ends.
    std::unique_ptr<QTimer> waitEnd_;
    std::unique_ptr<Deliveries> deliveries_;
};

} // namespace ui::loop
