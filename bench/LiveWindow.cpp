// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/LiveWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QRadioButton>
#include <QWindow>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

constexpr int kExposeTimeoutMs = 10000;
constexpr std::chrono::hours kHeldInterval{1};

// The program's end button ends the process; here it never gets pressed.
void EndProgram()
{
    std::_Exit(EXIT_SUCCESS);
}

} // namespace

LiveWindow::LiveWindow() : window_(std::make_unique<ui::window::Pelmora>(library_, EndProgram))
{
    window_->Load();
    // Kept running, as in the program, so the pump's look at the timers costs
    // what it costs there; an hour's interval keeps it from firing.
    auto* timer1 = window_->findChild<QTimer*>(QStringLiteral("Timer1"));
    timer1Interval_ = timer1->intervalAsDuration();
    timer1->start(kHeldInterval);
    window_->show();
    WaitUntilExposed();
}

void LiveWindow::WaitUntilExposed()
{
    QDeadlineTimer deadline(kExposeTimeoutMs);
    while (window_->windowHandle() == nullptr || !window_->windowHandle()->isExposed()) {
        if (deadline.hasExpired()) {
            throw std::runtime_error("the window was not exposed within 10 s");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

QString LiveWindow::RunGate()
{
    window_->Timer1Timer();
    QCoreApplication::processEvents();
    return Reading();
}

QString LiveWindow::Reading() const
{
    return window_->findChild<QLabel*>(QStringLiteral("Label1"))->text();
}

bool LiveWindow::ReadingMarked() const
{
    return !window_->findChild<QLabel*>(QStringLiteral("Label1"))->toolTip().isEmpty();
}

void LiveWindow::Tune(long hz)
{
    const std::string text = std::to_string(hz);
    setenv("PORT_SIM_HZ_COM1", text.c_str(), 1);
    setenv("PORT_SIM_HZ_COM2", text.c_str(), 1);
    auto* option1 = window_->findChild<QRadioButton*>(QStringLiteral("Option1"));
    auto* option2 = window_->findChild<QRadioButton*>(QStringLiteral("Option2"));
    (option1->isChecked() ? option2 : option1)->setChecked(true);
    QCoreApplication::processEvents();
}

} // namespace bench
