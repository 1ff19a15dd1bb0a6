// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the history window, as the reading's menu opens it, into a PNG file:
// a scene of readings, a size and a light or dark theme, for the screenshots
// of the documentation and for looking at the plot by eye.
//
// It also says how long the history window took to open and show; the scene
// "day" is a day of readings (57 600), as many as a run's window keeps.
//
// The scene "decades" has two ports three decades apart (440 Hz, 100 kHz),
// "gap" a stretch with no readings between two runs, and "hover" the marked
// readings with the pointer on one of them, its read-out shown (grabbed from
// the screen, so that the tooltip is in the picture).
//
// usage: history_grab OUTPUT.png WIDTH HEIGHT one|two|marked|day|decades|gap|hover light|dark
#include "tests/ui/ScriptedPort.h"
#include "ui/history/HistoryPlot.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/ReadingHistory.h"
#include "ui/start/Translation.h"
#include "ui/window/Pelmora.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScatterSeries>
#include <QScreen>
#include <QStyleFactory>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using readings::ComPort;
using readings::ReadingMethod;

QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 63));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 63));
    dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

/// Twenty minutes of readings (or a day), the last of them now.
void AddScene(ui::history::ReadingHistory& history, const std::string& scene)
{
    const auto now = std::chrono::system_clock::now();
    const int kGates = scene == "day" ? 57'600 : 800;
    for (int n = 0; n < kGates; ++n) {
        const auto time = now - std::chrono::milliseconds(1500) * (kGates - 1 - n);
        readings::Reading reading{
            440 + (n * 7 % 5 == 0 ? 1 : 0) - (n * 11 % 7 == 0 ? 1 : 0), ReadingMethod::Counted, {}};
        ComPort port = ComPort::COM2;
        if (scene == "two" && n >= kGates / 2) {
            port = ComPort::COM1;
            reading.hz = 50 + (n % 9 == 0 ? 1 : 0);
        } else if (scene == "two") {
            reading.hz = 1000 + (n % 13 == 0 ? 1 : 0) - (n % 17 == 0 ? 1 : 0);
        }
        if (scene == "decades" && n >= kGates / 2) {
            port = ComPort::COM1;
            reading.hz = 100'000 + (n % 3 == 0 ? 1 : 0) - (n % 5 == 0 ? 1 : 0);
        }
        if (scene == "gap" && n >= kGates / 3 && n < kGates / 2) {
            continue; // the program did not run
        }
        if ((scene == "marked" || scene == "hover") && n % 97 == 40) {
            reading = {n % 2 == 0 ? 12 : 397, ReadingMethod::Sampled, {true, "Měření bylo přerušeno."}};
        }
        if ((scene == "marked" || scene == "hover") && n >= 500 && n < 506) {
            reading = {0, ReadingMethod::NoPort, {true, "Není otevřen žádný port."}};
        }
        history.Add(readings::RecordedReading{time, port, reading});
    }
}

/// The history window with the pointer on its first marked reading and the
/// read-out that shows, as the screen has them.
QImage Hovered(ui::history::ReadingHistory& history)
{
    ui::history::HistoryWindow& shown = *history.Window();
    ui::history::HistoryPlot& plot = shown.Plot();
    for (const readings::RecordedReading& entry : history.Record().Entries()) {
        if (entry.reading.mark.marked && entry.reading.method != ReadingMethod::NoPort) {
            const QPointF edge = plot.MarkedSeries().at(0);
            const QPoint at =
                plot.PointOf(entry.time, std::max<double>(entry.reading.hz, edge.y())).toPoint();
            QCursor::setPos(plot.viewport()->mapToGlobal(at));
            QTest::mouseMove(plot.viewport(), at);
            QTest::qWait(700);
            break;
        }
    }
    const QRect frame = shown.frameGeometry();
    return shown.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

} // namespace

int main(int argc, char** argv)
{
    ui::start::Translation translation(ui::start::Translation::Folder());
    QApplication application(argc, argv);
    translation.Install();
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: history_grab OUTPUT.png WIDTH HEIGHT one|two|marked|day|decades|gap|hover "
                     "light|dark\n");
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (std::string(argv[5]) == "dark") {
        QApplication::setPalette(DarkPalette());
    }
    tests::ScriptedPort port;
    ui::window::Pelmora window(port, [] {});
    window.Load();
    window.show();
    auto* history = window.findChild<ui::history::ReadingHistory*>();
    AddScene(*history, argv[4]);
    QElapsedTimer opening;
    opening.start();
    history->OpenHistory();
    ui::history::HistoryWindow* shown = history->Window();
    shown->resize(std::stoi(argv[2]), std::stoi(argv[3]));
    if (!QTest::qWaitForWindowExposed(shown)) {
        std::fprintf(stderr, "history_grab: the history window did not show\n");
        return 1;
    }
    std::printf("%zu readings: the history window opened and showed in %lld ms\n",
                history->Record().Entries().size(), static_cast<long long>(opening.elapsed()));
    QTest::qWait(200);
    QImage image = shown->grab().toImage();
    if (std::string(argv[4]) == "hover") {
        image = Hovered(*history);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "history_grab: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
