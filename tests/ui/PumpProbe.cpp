// pump_probe: how fast the gate's loop runs with the window's pump, and the
// longest single pass, in a live window. A probe for people, not a test:
// nothing is asserted. Run it on the simulated Port library, e.g.
//   LD_LIBRARY_PATH=build/lib/plostera/sim build/bin/pump_probe           (X11)
//   QT_NO_GLIB=1 LD_LIBRARY_PATH=... build/bin/pump_probe -platform offscreen
#include "port/Module1.h"
#include "ui/EventPump.h"
#include "ui/Pelmora.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    long passes = 0;
    double seconds = 0;
    double longestPassMs = 0;
};

Figures RunGate(port::PortLibrary& library, const std::function<void()>& pump)
{
    Figures figures;
    library.REALTIME(-1);
    library.TIMEINIT();
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    while (library.TIMEREAD() < 1000) {
        static_cast<void>(library.CTS());
        pump();
        const Clock::time_point now = Clock::now();
        figures.longestPassMs =
            std::max(figures.longestPassMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        ++figures.passes;
    }
    library.REALTIME(0);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return figures;
}

void Report(const char* name, const Figures& figures)
{
    std::printf("%-28s %6.2f M passes/s, longest pass %.3f ms\n", name,
                static_cast<double>(figures.passes) / figures.seconds / 1e6, figures.longestPassMs);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    port::Module1 library;
    ui::Pelmora window(library, [] {});
    window.show();
    const ui::EventPump pump;
    std::printf("platform %s, dispatcher %s, pump %s\n", qPrintable(QApplication::platformName()),
                QAbstractEventDispatcher::instance()->metaObject()->className(),
                pump.AsksGlib() ? "asks GLib first" : "processEvents() every pass");
    QTimer::singleShot(300, [&] {
        for (int round = 0; round < 3; ++round) {
            Report("window pump", RunGate(library, [&pump] { pump(); }));
            Report("processEvents() every pass", RunGate(library, [] { QCoreApplication::processEvents(); }));
            Report("no pump", RunGate(library, [] {}));
        }
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
