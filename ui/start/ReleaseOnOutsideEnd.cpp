// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start/ReleaseOnOutsideEnd.h"

#include "process/EndingSignals.h"
#include "ui/start/EndWatchdog.h"
#include "ui/window/Pelmora.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#include <glib-unix.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ui::start {
namespace {

/// The signals GLib watches itself (g_unix_signal_add takes only these).
constexpr std::array kGlibSignals{SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2};

bool GlibWatches(int signal)
{
    return std::find(kGlibSignals.begin(), kGlibSignals.end(), signal) != kGlibSignals.end();
}

// The window whose port an exit() releases; null when no exit should.
window::Pelmora* windowAtExit = nullptr;

void ReleaseAtExit()
{
    if (window::Pelmora* window = std::exchange(windowAtExit, nullptr)) {
        window->ReleasePort();
    }
}

/// Releases the port and ends the program by the signal that asked for it,
/// as if it had not been caught: no unload, no destructors, as the end button.
[[noreturn]] void EndBy(window::Pelmora& window, int signal)
{
    windowAtExit = nullptr;
    window.ReleasePort();
    std::fflush(nullptr);
    process::EndingSignals::EndBy(signal);
}

/// A signal that whoever started the program set to be ignored (nohup's
/// SIGHUP, SIGINT for a background job of a shell without job control) is
/// theirs to have ignored: the meter does not take it back.
bool IgnoredByStarter(int signal)
{
    struct sigaction present {};
    return sigaction(signal, nullptr, &present) == 0 && (present.sa_flags & SA_SIGINFO) == 0 &&
           present.sa_handler == SIG_IGN;
}

/// Whether the X server's connection has broken; nothing to ask on another
/// platform. Asked from the watchdog's thread: xcb may be used from any.
EndWatchdog::DisplayLost X11ConnectionLost()
{
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return {};
    }
    return [connection] { return xcb_connection_has_error(connection) != 0; };
}

bool DispatcherIsGlib()
{
    const QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    return dispatcher != nullptr && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

/// Under Qt's GLib dispatcher GLib watches the signals it can (SIGHUP,
/// SIGINT, SIGTERM, SIGUSR1, SIGUSR2): its handler marks the signal's source
/// ready, and that is what the gate's pump asks GLib about between samples,
/// so such a signal is handled inside a running gate at once. Every other
/// signal that ends a process (SIGQUIT and the rest of
/// process::EndingSignals), and all of them under any other dispatcher, go
/// through a pipe: a signal handler writes the signal's number into it
/// (write() is safe in a handler; nothing else is done there), and a socket
/// notifier on its other end, which the pump sees as Qt does, ends the program.
class ReleaseOnOutsideEnd::SignalWatch {
public:
    explicit SignalWatch(window::Pelmora& window) : window_(window)
    {
        const bool glib = DispatcherIsGlib();
        for (const int signal : process::EndingSignals::All()) {
            if (!IgnoredByStarter(signal)) {
                watched_.push_back(Watched{signal, glib && GlibWatches(signal), 0, {}, {&window_, signal}});
            }
        }
        // The vector holds still from here on: GLib keeps pointers into it.
        for (Watched& watched : watched_) {
            if (watched.throughGlib) {
                watched.glibSource = g_unix_signal_add(watched.signal, &OnGlibSignal, &watched.caught);
            }
        }
        WatchThroughPipe();
    }

    ~SignalWatch()
    {
        for (const Watched& watched : watched_) {
            if (watched.glibSource != 0) {
                g_source_remove(watched.glibSource); // the last watch of a signal restores its default action
            } else if (notifier_ != nullptr && !watched.throughGlib) {
                sigaction(watched.signal, &watched.former, nullptr);
            }
        }
        if (notifier_ != nullptr) {
            pipeWriteEnd = -1;
            notifier_.reset();
            close(pipe_[0]);
            close(pipe_[1]);
        }
    }

    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    struct Caught {
        window::Pelmora* window;
        int signal;
    };

    struct Watched {
        int signal;
        bool throughGlib;
        guint glibSource;
        struct sigaction former;
        Caught caught;
    };

    static gboolean OnGlibSignal(gpointer data)
    {
        const Caught& caught = *static_cast<const Caught*>(data);
        EndBy(*caught.window, caught.signal);
    }

    static void WriteSignalNumber(int signal)
    {
        const int savedErrno = errno;
        const auto number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = write(pipeWriteEnd, &number, 1);
        errno = savedErrno;
    }

    void WatchThroughPipe()
    {
        if (pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            return; // the signals keep their default action
        }
        pipeWriteEnd = pipe_[1];
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            unsigned char number = 0;
            if (read(pipe_[0], &number, 1) == 1) {
                EndBy(window_, number);
            }
        });
        struct sigaction handler {};
        handler.sa_handler = &WriteSignalNumber;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        for (Watched& watched : watched_) {
            if (!watched.throughGlib) {
                sigaction(watched.signal, &handler, &watched.former);
            }
        }
    }

    // The handler's only way out; set while the pipe is watched.
    static inline int pipeWriteEnd = -1;

    window::Pelmora& window_;
    std::vector<Watched> watched_;
    std::array<int, 2> pipe_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

ReleaseOnOutsideEnd::ReleaseOnOutsideEnd(window::Pelmora& window)
    : window_(window), signals_(std::make_unique<SignalWatch>(window)),
      watchdog_(std::make_unique<EndWatchdog>(
          process::EndingSignals::All(), [&window] { window.ReleasePort(); }, X11ConnectionLost()))
{
}

ReleaseOnOutsideEnd::~ReleaseOnOutsideEnd()
{
    windowAtExit = nullptr;
}

void ReleaseOnOutsideEnd::CatchExit()
{
    static const bool kRegistered = std::atexit(&ReleaseAtExit) == 0;
    if (kRegistered) {
        windowAtExit = &window_;
    }
}

} // namespace ui::start
