// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "meter/FrequencyGate.h"
#include "meter/PortKeeper.h"
#include "ui/loop/EventPump.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

class QButtonGroup;
class QCloseEvent;
class QEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace ui::history {
class ReadingHistory;
} // namespace ui::history

namespace ui::window {

// The gate waits on the window's event loop where the port counts.
static_assert(meter::WaitingPump<loop::EventPump>);

/// The meter's main window and its start-up object. Its handlers hand
/// straight over to PortKeeper and FrequencyGate; it supplies their services:
/// the message box, the choice of COM1 and the gate's event pump.
class Pelmora : public QWidget {
    Q_OBJECT

public:
    /// Ends the program on the spot: no unload, no further release.
    using EndProgram = std::function<void()>;

    Pelmora(binding::PortLibrary& port, EndProgram endProgram);
    ~Pelmora() override;

    Pelmora(const Pelmora&) = delete;
    Pelmora& operator=(const Pelmora&) = delete;

    /// Times every gate by the program's steady clock too (GateWatch), as the
    /// program does; tests in scripted time leave it off.
    void WatchGateClock() { gate_.WatchClock(meter::GateWatch::Steady()); }

    /// The window's Load: opens the port (with its messages) before the window
    /// is first shown, then starts Timer1.
    void Load();

    /// Releases the port (all outputs off, closed) unless that was done
    /// already, and starts no further gate: however the program ends, the port
    /// is released once. Touches nothing of Qt, so it may run at exit and on
    /// another thread; a second caller waits until the first is done.
    void ReleasePort();

    // Services for PortKeeper.
    void ShowMessage(std::string_view text, std::string_view reasons);
    void MarkCom1Chosen();

    // Event handlers, named after the control and event they answer.
    void Option1Click();
    void Option2Click();
    void Timer1Timer();
    void Command1Click();

    /// Shows a gate's reading and keeps it in the history.
    void ShowReading(const readings::Reading& reading);

protected:
    /// The window's Unload.
    void closeEvent(QCloseEvent* event) override;
    /// Follows a change of the system's colours; shows the focus on activation.
    void changeEvent(QEvent* event) override;

private:
    void BuildForm();
    void BuildControls();
    /// The options as one choice, each with its value at start.
    void GroupOptions();
    void BuildTimer1();
    void DrawTextOnGreyReadably();
    void MakeAccessible();
    void ConnectHandlers();
    /// Draws `reading` in Label1 as the user chose to see it (the whole count
    /// or the precise value), with its tooltip and what a screen reader says.
    void DrawReading(const readings::Reading& reading);
    /// Puts `tip` in the reading's tooltip where that is open now.
    void RenewOpenToolTip(const QString& tip);
    readings::ComPort ChosenPort() const;

    binding::PortLibrary& port_;
    EndProgram endProgram_;
    loop::EventPump pump_;
    meter::FrequencyGate gate_;
    meter::PortKeeper keeper_;

    QLabel* label1_ = nullptr;
    QPushButton* command1_ = nullptr;
    QRadioButton* option1_ = nullptr;
    QRadioButton* option2_ = nullptr;
    QButtonGroup* options_ = nullptr;
    QTimer* timer1_ = nullptr;
    /// The readings kept, the reading's context menu and the history window.
    history::ReadingHistory* history_ = nullptr;

    /// The reading shown may be low: Label1 is drawn in the warning red.
    bool readingMarked_ = false;
    /// The reading shown, drawn anew when the user chooses another form of
    /// it; none before the first gate has ended.
    std::optional<readings::Reading> shown_;

    bool gateRunning_ = false;
    /// The port chosen as the running gate began.
    readings::ComPort gatePort_ = readings::ComPort::COM2;
    bool chosenAtPress_ = false;
    /// Set once the port is released; a release on another thread (the
    /// watchdog of an end from outside) holds `releasing_` while it runs.
    std::atomic<bool> released_ = false;
    std::mutex releasing_;
};

} // namespace ui::window
