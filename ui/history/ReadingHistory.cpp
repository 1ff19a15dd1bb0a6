// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/ReadingHistory.h"

#include "readings/ReadingCsv.h"
#include "ui/history/CsvSave.h"
#include "ui/history/HistoryPlot.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/ReadingMenu.h"

#include <QLabel>
#include <QLocale>

#include <chrono>
#include <utility>

namespace ui::history {

ReadingHistory::ReadingHistory(QWidget& window, QLabel& reading, GateRunning gateRunning)
    : QObject(&window), window_(window), reading_(reading), gateRunning_(std::move(gateRunning)),
      spans_(record_, disk_.File())
{
    setObjectName(QStringLiteral("ReadingHistory"));
    menu_ = new ReadingMenu( // owned by Qt's parent
        window, reading, [this] { return ReadingText(); }, [this] { OpenHistory(); });
    save_ =
        new CsvSave([this] { return Owner(); }, [this] { return ShownCsv(); }, *this); // owned by Qt's parent
    connect(&spans_, &SpanLoader::Loaded, this, [this] { SpanLoaded(); });
}

ReadingHistory::~ReadingHistory() = default;

void ReadingHistory::Add(const readings::Reading& reading, readings::ComPort port)
{
    Add(readings::RecordedReading{std::chrono::system_clock::now(), port, reading});
}

void ReadingHistory::Add(readings::RecordedReading entry)
{
    disk_.Add(entry);
    spans_.Add(entry);
    record_.Add(std::move(entry));
    menu_->ReadingChanged();
    if (history_ != nullptr && history_->isVisible()) {
        history_->SetRecordProblem(RecordProblem());
        history_->Refresh();
    }
    for (const std::function<void()>& action : std::exchange(afterGate_, {})) {
        action();
    }
}

QString ReadingHistory::ReadingText() const
{
    // What the window shows, the whole count or the precise value alike;
    // nothing before the first reading.
    if (record_.Entries().empty()) {
        return {};
    }
    return reading_.text().trimmed();
}

std::string ReadingHistory::ShownCsv() const
{
    const readings::ReadingCsv csv(readings::ReadingCsv::LineEnd::CrLf);
    if (history_ == nullptr || !history_->Plot().Zoomed()) {
        return csv.Document(Shown());
    }
    const auto [from, to] = history_->Plot().TimeInView();
    return csv.Document(Shown(), from, to);
}

QWidget* ReadingHistory::Owner() const
{
    return history_ != nullptr ? static_cast<QWidget*>(history_.get()) : &window_;
}

void ReadingHistory::BetweenGates(std::function<void()> action)
{
    if (gateRunning_()) {
        afterGate_.push_back(std::move(action));
    } else {
        action();
    }
}

void ReadingHistory::OpenHistory()
{
    // At once, also inside a gate: the window and its plot cost a few
    // milliseconds, whatever the length of the record.
    if (history_ == nullptr) {
        history_ = std::make_unique<HistoryWindow>(Shown(), window_);
        // A window of its own, which the end of the main window ends, so that
        // what it asks (its save dialog) blocks it alone. It keeps the main
        // window's font; its colours are the system's, readable in any theme.
        const QFont font = history_->font();
        history_->setParent(nullptr, Qt::Window);
        history_->setFont(font);
        history_->setAttribute(Qt::WA_QuitOnClose, false);
        connect(history_.get(), &HistoryWindow::RestartRequested, this, [this] { RestartStatistics(); });
        connect(history_.get(), &HistoryWindow::SaveRequested, this, [this] { SaveCsv(); });
        connect(history_.get(), &HistoryWindow::SpanRequested, this,
                [this](int span) { ShowSpan(Span(span)); });
    }
    history_->SetRecordProblem(RecordProblem());
    history_->SetSpanCut(SpanCut());
    history_->show();
    history_->raise();
    history_->activateWindow();
}

void ReadingHistory::SpanLoaded()
{
    if (history_ != nullptr) {
        history_->ShowRecord(Shown());
        history_->SetSpanCut(SpanCut());
    }
}

QString ReadingHistory::SpanCut() const
{
    const auto cutFrom = spans_.CutFrom();
    if (!cutFrom) {
        return {};
    }
    return tr("Období má v záznamu víc než %1 údajů: okno ukazuje jen ty nejnovější, od %2.")
        .arg(QLocale().toString(static_cast<qulonglong>(spans_.Limit())), HistoryWindow::LocalTime(*cutFrom));
}

void ReadingHistory::RestartStatistics()
{
    BetweenGates([this] {
        record_.RestartStatistics(std::chrono::system_clock::now());
        spans_.RestartStatistics(std::chrono::system_clock::now());
        if (history_ != nullptr) {
            history_->Refresh();
        }
    });
}

void ReadingHistory::SaveCsv()
{
    BetweenGates([this] { save_->Ask(); });
}

bool ReadingHistory::WriteCsv(const QString& path)
{
    return save_->Write(path);
}

} // namespace ui::history
