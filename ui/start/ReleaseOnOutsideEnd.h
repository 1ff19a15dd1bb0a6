// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace ui::window {
class Pelmora;
} // namespace ui::window

namespace ui::start {

class EndWatchdog;

/// Ends the program the way the end button does when the end comes from
/// outside: the port is released once (all outputs off, closed), then the
/// program ends.
///
/// - SIGTERM, SIGINT and SIGHUP (logout, Ctrl-C in a terminal), SIGQUIT,
///   SIGUSR1 and every other signal whose default action ends a process
///   (process::EndingSignals) are handled on the window's thread, also inside
///   a running gate, and end the program by that same signal, so that whoever
///   sent it sees how it ended (SIGQUIT still dumps core). One that was
///   ignored when the program started (nohup's SIGHUP, SIGINT in a background
///   job) stays ignored.
/// - A broken connection to the X server: Qt's X11 platform then calls
///   exit(1) itself, from wherever the window's thread is (inside a gate too);
///   the release rides on that exit.
/// - A window's thread that does not answer (busy in a layout, a slow X
///   server): an EndWatchdog releases the port in its place and ends the
///   program as it would have, within a second and a bit.
///
/// A port the window has released already (its close) is not released again.
class ReleaseOnOutsideEnd {
public:
    /// Watches for the signals from now on. Build it once the window exists
    /// and before its Load, so that start-up is covered too.
    explicit ReleaseOnOutsideEnd(window::Pelmora& window);
    /// Stops watching; an exit after this releases nothing.
    ~ReleaseOnOutsideEnd();

    ReleaseOnOutsideEnd(const ReleaseOnOutsideEnd&) = delete;
    ReleaseOnOutsideEnd& operator=(const ReleaseOnOutsideEnd&) = delete;

    /// Releases the port on the way out when something calls exit(). Call it
    /// once the Port library is loaded (after Load): the library's own clean-up
    /// at exit was registered when it loaded, and so runs after this release.
    void CatchExit();

private:
    class SignalWatch;

    window::Pelmora& window_;
    std::unique_ptr<SignalWatch> signals_;
    /// Built after the watch, whose handlers it hears; gone before it.
    std::unique_ptr<EndWatchdog> watchdog_;
};

} // namespace ui::start
