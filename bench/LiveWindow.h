// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/Module1.h"
#include "ui/window/Pelmora.h"

#include <QString>

#include <chrono>
#include <memory>

namespace bench {

/// The meter's own window, shown and loaded as the program does it, on
/// whatever Port library the loader finds (the script points it at the
/// simulated one). Needs a QApplication.
///
/// Timer1 is held back, so gates run when the caller asks (RunGate), back to
/// back; RunOnTimer lets the window's own timer drive them instead.
class LiveWindow {
public:
    LiveWindow();

    /// Runs one gate through the window's timer handler, lets the window
    /// repaint, and returns the caption Label1 then shows.
    QString RunGate();

    /// Sets the simulated signal of both ports to hz and re-opens the port
    /// by choosing the other option button, as a user would.
    void Tune(long hz);

    /// Starts Timer1 again; after each of its gates onReading receives Label1's caption.
    template <class OnReading> void RunOnTimer(OnReading onReading);

    ui::window::Pelmora& Window() { return *window_; }
    QString Reading() const;
    /// Whether Label1 shows its reading as one that may be wrong (a note in its tooltip).
    bool ReadingMarked() const;

private:
    void WaitUntilExposed();

    std::chrono::milliseconds timer1Interval_{};
    binding::Module1 library_;
    std::unique_ptr<ui::window::Pelmora> window_;
};

} // namespace bench

#include <QTimer>

template <class OnReading> void bench::LiveWindow::RunOnTimer(OnReading onReading)
{
    auto* timer = window_->findChild<QTimer*>(QStringLiteral("Timer1"));
    // Connected after the window's own handler, so it runs once the gate has
    // set the caption.
    QObject::connect(timer, &QTimer::timeout, window_.get(), [this, onReading] { onReading(Reading()); });
    timer->start(timer1Interval_);
}
