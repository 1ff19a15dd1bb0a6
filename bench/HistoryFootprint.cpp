// SPDX-License-Identifier: GPL-3.0-or-later
// The meter's own window on the simulated library with its history window
// open, fed readings far faster than gates come: the program's footprint
// after an hour, a day (the record's capacity) and two days of readings, and
// what one reading then costs between gates (record it, refresh the history
// window, repaint the plot) and what a repaint of the plot alone costs (what
// an exposure of the history window inside a gate would cost that gate).
//
//   plostera-history-probe [MARKED_EVERY]
//
// Every MARKED_EVERY-th reading (default 10; 1 for all) is marked and
// carries a note as long as the gate's. A few real gates run first. Each
// line: "history readings=N kept=K rss_kb=R add_ms=A paint_ms=P".
#include "bench/LiveWindow.h"
#include "bench/ResidentMemory.h"
#include "readings/ReadingRecord.h"
#include "ui/history/HistoryPlot.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/ReadingHistory.h"

#include <QApplication>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadingsAnHour = 2400; // one every 1.5 s

const std::string kNote = "Měření bylo přerušeno celkem nejméně na 12 ms (nejdelší přerušení 7 ms). "
                          "Údaj proto může být nižší než skutečná frekvence.";

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Feeder {
public:
    Feeder(ui::history::ReadingHistory& history, int markedEvery)
        : history_(history), markedEvery_(markedEvery)
    {
    }

    readings::RecordedReading Next()
    {
        const bool marked = fed_ % markedEvery_ == 0;
        readings::RecordedReading entry{
            start_ + std::chrono::milliseconds{1500} * fed_,
            readings::ComPort::COM2,
            {440 + fed_ % 3 - 1, readings::ReadingMethod::Sampled, {marked, marked ? kNote : ""}}};
        ++fed_;
        return entry;
    }

    /// Up to `total` readings, with the history window hidden (else each
    /// one would refresh it), then shown and painted again.
    void FeedTo(int total)
    {
        ui::history::HistoryWindow& window = *history_.Window();
        window.hide();
        while (fed_ < total) {
            history_.Add(Next());
        }
        window.show();
        QCoreApplication::processEvents();
    }

    void Report()
    {
        ui::history::HistoryWindow& window = *history_.Window();
        // One more reading as a gate brings it, window open: record, refresh, repaint.
        const auto added = Clock::now();
        history_.Add(Next());
        QCoreApplication::processEvents();
        const double addMs = MsSince(added);
        const auto painted = Clock::now();
        window.Plot().repaint();
        const double paintMs = MsSince(painted);
        std::printf("history readings=%d kept=%zu rss_kb=%ld add_ms=%.2f paint_ms=%.2f\n", fed_,
                    history_.Record().Entries().size(), ResidentKb(), addMs, paintMs);
        std::fflush(stdout);
    }

private:
    ui::history::ReadingHistory& history_;
    int markedEvery_;
    int fed_ = 0;
    std::chrono::system_clock::time_point start_ = std::chrono::system_clock::now();
};

} // namespace
} // namespace bench

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const int markedEvery = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    bench::LiveWindow live;
    std::printf("history before any reading rss_kb=%ld\n", bench::ResidentKb());
    for (int i = 0; i < 3; ++i) {
        live.RunGate();
    }
    auto* history = live.Window().findChild<ui::history::ReadingHistory*>();
    history->OpenHistory();
    while (!history->Window()->windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    std::printf("history window open after 3 gates rss_kb=%ld\n", bench::ResidentKb());
    bench::Feeder feeder(*history, markedEvery);
    for (const int hours : {1, 24, 48}) {
        feeder.FeedTo(hours * bench::kReadingsAnHour);
        feeder.Report();
    }
    return 0;
}
