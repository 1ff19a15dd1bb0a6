// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

namespace ui::start {

/// Sees an end from outside through even when the window's thread does not
/// answer it: a thread of its own that learns of every ending signal (and of a
/// lost display) as the window's thread does, gives that thread a moment to
/// end the program itself, and otherwise releases the port and ends the
/// program in its place: by that signal, or with status 1 as Qt does for a
/// lost X connection.
///
/// The window's thread may be busy for a long time in a library it calls
/// (a layout of Qt Charts, a slow X server): the port is then released within
/// kGrace plus the release's own time, as promised for every end from outside.
class EndWatchdog {
public:
    /// Releases the port: callable on any thread, at most once in effect, and
    /// waiting for a release that another thread has begun.
    using ReleasePort = std::function<void()>;
    /// Whether the connection to the display has gone; polled every kPoll.
    using DisplayLost = std::function<bool()>;

    /// How long the window's thread has to end the program itself.
    static constexpr std::chrono::milliseconds kGrace{800};
    static constexpr std::chrono::milliseconds kPoll{100};

    /// Hears every signal in `signals` whose handler is set now (the window's
    /// own watch, set up before), then lets that handler run as before.
    EndWatchdog(const std::vector<int>& signals, ReleasePort release, DisplayLost displayLost);
    /// Stops the thread and gives the signals their former handlers back.
    ~EndWatchdog();

    EndWatchdog(const EndWatchdog&) = delete;
    EndWatchdog& operator=(const EndWatchdog&) = delete;

private:
    void Hear(const std::vector<int>& signals);
    void Run();
    /// Waits `time` for a note on the pipe; returns the signal noted, 0 for
    /// the stop, -1 when the time passed.
    int Wait(std::chrono::milliseconds time) const;
    /// Waits out `grace`; true when the watchdog was stopped meanwhile.
    bool StoppedWithin(std::chrono::milliseconds grace) const;
    [[noreturn]] void EndBySignal(int signal);
    [[noreturn]] void EndForLostDisplay();

    ReleasePort release_;
    DisplayLost displayLost_;
    int pipe_[2] = {-1, -1};
    std::vector<int> heard_;
    std::thread thread_;
};

} // namespace ui::start
