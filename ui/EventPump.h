#pragma once

struct _GMainContext;

namespace ui {

/// The gate's pump: handles every window event that is pending and returns.
///
/// The gate calls it after every sample, millions of times a second, and
/// nearly always nothing is pending. Under Qt's GLib event dispatcher the pump
/// first asks GLib's default main context whether any source is ready (Qt's
/// posted events, window-system events and timers all report through it) and
/// only then lets Qt dispatch; that spares a poll() system call per sample.
/// Under any other dispatcher (QT_NO_GLIB=1) that question cannot be asked,
/// so every call hands over to Qt.
class EventPump {
public:
    /// Needs the thread's event dispatcher, so build it after the application.
    EventPump();

    void operator()() const;

    /// True when the pump asks GLib before dispatching.
    bool AsksGlib() const { return glibContext_ != nullptr; }

private:
    bool GlibHasReadySource() const;

    _GMainContext* glibContext_ = nullptr;
};

} // namespace ui
