// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ReadingHistory.h"

#include "meter/FrequencyGate.h"
#include "meter/ReadingCsv.h"
#include "record/ReadingStore.h"
#include "record/RecordLocation.h"
#include "record/RecordWriter.h"
#include "ui/HistoryPlot.h"
#include "ui/HistoryWindow.h"
#include "ui/Pelmora.h"
#include "ui/ReadingMenu.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

namespace ui {
namespace {

// Uses the user's Documents folder, or the home folder when Qt reports none or the folder does not
// exist, and names the file "plostera-" plus a UTC stamp of the pattern yyyy-MM-ddTHHmmssZ; the
// time has no colons, which Windows file names cannot hold.
QString SuggestedFileName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    // The file's times are UTC, and so is its name, which says so by its Z.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'"));
    return QDir(folder).filePath(QStringLiteral("plostera-%1.csv").arg(stamp));
}

/// The note of a reading whose gate began on one port and ended on the other.
std::string SwitchedNote()
{
    // Translated at call time under the context "ui::ReadingHistory"; the Czech source text is the
    // lookup key, so changing it loses existing translations.
    return QCoreApplication::translate("ui::ReadingHistory",
                                       "Během brány se přepnul port: údaj mísí dva signály.")
        .toStdString();
}

// Week gives 168 hours; every other span, SinceStart included, gives 24.
std::chrono::hours LengthOf(ReadingHistory::Span span)
{
    return span == ReadingHistory::Span::Week ? std::chrono::hours(24 * 7) : std::chrono::hours(24);
}

} // namespace

// Parented to the main window, so Qt deletes this object with it; the menu pulls the reading text
// and opens the history through the two callbacks.
ReadingHistory::ReadingHistory(QWidget& window, QLabel& reading, GateRunning gateRunning)
    : QObject(&window), window_(window), gateRunning_(std::move(gateRunning))
{
    setObjectName(QStringLiteral("ReadingHistory"));
    menu_ = new ReadingMenu( // owned by Qt's parent
        window, reading, [this] { return ReadingText(); }, [this] { OpenHistory(); });
    StartRecord();
}

ReadingHistory::~ReadingHistory() = default;

void ReadingHistory::StartRecord()
{
    // Without a default file there is no writer and recordFile_ stays empty, which makes ShowSpan
    // fall back to the readings since start.
    const auto file = record::RecordLocation::DefaultFile();
    if (!file) {
        return;
    }
    recordFile_ = file->string();
    // Told once per problem, from the writer's thread; the history window
    // shows the problem while it lasts.
    writer_ = std::make_unique<record::RecordWriter>(*file, "plostera", [](const std::string& problem) {
        // Runs on the writer's thread, so it only prints and touches no widget.
        std::fprintf(stderr, "plostera: %s\n", problem.c_str());
    });
}

void ReadingHistory::FinishRecord()
{
    if (writer_) {
        // Waits at most kEndWait for the readings still queued to reach the disk.
        writer_->Flush(record::RecordWriter::kEndWait);
    }
}

QString ReadingHistory::RecordProblem() const
{
    // An empty string when there is no writer.
    return writer_ ? QString::fromStdString(writer_->Problem()) : QString();
}

void ReadingHistory::Add(const meter::Reading& reading, meter::ComPort port)
{
    // The same port at both ends, so this reading is never marked as switched.
    Add(reading, port, port);
}

void ReadingHistory::Add(const meter::Reading& reading, meter::ComPort startedOn, meter::ComPort port)
{
    meter::RecordedReading entry{std::chrono::system_clock::now(), port, reading};
    // Only an unmarked reading gets the switched note; a mark already set keeps its own note.
    if (startedOn != port && !entry.reading.mark.marked) {
        entry.reading.mark = {true, SwitchedNote()};
    }
    Add(std::move(entry));
}

void ReadingHistory::Add(meter::RecordedReading entry)
{
    // The writer and the span's record take copies before record_ takes the entry by move; moving
    // first would hand them an emptied entry.
    if (writer_) {
        writer_->Add(entry);
    }
    if (past_) {
        past_->Add(entry);
    }
    record_.Add(std::move(entry));
    menu_->ReadingChanged();
    // A hidden window is not refreshed, so a closed history costs nothing per gate.
    if (history_ != nullptr && history_->isVisible()) {
        history_->SetRecordProblem(RecordProblem());
        history_->Refresh();
    }
    // The queue is emptied before its actions run, so an action queued while they run lands in the
    // fresh list and waits for the next gate.
    for (const std::function<void()>& action : std::exchange(afterGate_, {})) {
        action();
    }
}

QString ReadingHistory::ReadingText() const
{
    if (record_.Entries().empty()) {
        return {};
    }
    const std::int32_t hz = record_.Entries().back().reading.hz;
    return QString::fromStdString(meter::FrequencyGate::FormatReading(hz)).trimmed();
}

std::string ReadingHistory::ShownCsv() const
{
    const meter::ReadingCsv csv(meter::ReadingCsv::LineEnd::CrLf);
    // With no window or no zoom the whole shown record is written; while zoomed, only the readings
    // inside the plot's visible time range.
    if (history_ == nullptr || !history_->Plot().Zoomed()) {
        return csv.Document(Shown());
    }
    const auto [from, to] = history_->Plot().TimeInView();
    return csv.Document(Shown(), from, to);
}

QWidget* ReadingHistory::Owner() const
{
    // Dialogs go to the history window when it exists, so they block it and not the main window.
    return history_ != nullptr ? static_cast<QWidget*>(history_) : &window_;
}

void ReadingHistory::BetweenGates(std::function<void()> action)
{
    // While a gate runs the action waits in afterGate_ until Add has recorded that gate's reading;
    // otherwise it runs at once.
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
        // Created on the first open only; later opens just update the problem text and bring the
        // same window forward.
        history_ = new HistoryWindow(Shown(), window_); // owned by Qt's parent
        connect(history_, &HistoryWindow::RestartRequested, this, [this] { RestartStatistics(); });
        connect(history_, &HistoryWindow::SaveRequested, this, [this] { SaveCsv(); });
        connect(history_, &HistoryWindow::SpanRequested, this, [this](int span) { ShowSpan(Span(span)); });
    }
    history_->SetRecordProblem(RecordProblem());
    history_->show();
    history_->raise();
    history_->activateWindow();
}

void ReadingHistory::ShowSpan(Span span)
{
    // Each call takes a new number; a read that comes back with an older number is dropped, so
    // only the latest span choice is shown.
    const std::uint64_t request = ++spanRequests_;
    // No disk read is needed here, and the span is applied before this returns.
    if (span == Span::SinceStart || recordFile_.empty()) {
        SpanRead(Span::SinceStart, {});
        return;
    }
    // The end lies one second ahead so that readings stamped in the present second still fall
    // inside; a day then runs from to minus 24 hours.
    const auto to = std::chrono::system_clock::now() + std::chrono::seconds(1);
    const auto from = to - LengthOf(span);
    // Read on a worker thread: a week is some 400 000 readings. The readings
    // of this run come from memory, which holds them also where the disk
    // did not take them.
    QPointer<ReadingHistory> self(this);
    const std::string file = recordFile_;
    // The disk is read only up to this run's first reading in memory, so no reading appears twice;
    // with an empty record the read runs up to the end.
    const auto started = record_.Entries().empty() ? to : record_.Entries().front().time;
    // The worker gets copies of the file name and times, and a QPointer instead of this, since the
    // object may be gone when the read ends.
    QThreadPool::globalInstance()->start([self, file, from, started, span, request] {
        std::vector<meter::RecordedReading> readings;
        try {
            const record::ReadingStore store(file, record::ReadingStore::Access::ReadOnly);
            // At most 7 × 24 × 2400 = 403 200 readings, a week at one reading every 1.5 seconds.
            readings = store.Between(from, started, 7u * 24 * 2400);
        } catch (const std::exception& error) {
            // A failed read leaves readings empty, and the span is still shown with the readings
            // in memory.
            std::fprintf(stderr, "plostera: %s: %s\n", file.c_str(), error.what());
        }
        // Queued to the application object, so SpanRead runs on the main thread and only if this
        // object still exists and no newer request was made.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, span, request, past = std::move(readings)]() mutable {
                if (self != nullptr && request == self->spanRequests_) {
                    self->SpanRead(span, std::move(past));
                }
            },
            Qt::QueuedConnection);
    });
}

void ReadingHistory::SpanRead(Span span, std::vector<meter::RecordedReading> readings)
{
    span_ = span;
    if (span == Span::SinceStart) {
        past_.reset();
    } else {
        // The start is taken again when the span is applied, so the window ends at the present
        // moment.
        const auto from = std::chrono::system_clock::now() - LengthOf(span);
        // Sized for the disk readings plus everything the run's record can hold.
        past_ = std::make_unique<meter::ReadingRecord>(from, readings.size() + record_.Capacity());
        for (meter::RecordedReading& entry : readings) {
            past_->Add(std::move(entry));
        }
        // Only this run's readings inside the span are added, after the older ones from disk.
        for (const meter::RecordedReading& entry : record_.Entries()) {
            if (entry.time >= from) {
                past_->Add(entry);
            }
        }
    }
    if (history_ != nullptr) {
        history_->ShowRecord(Shown());
    }
}

void ReadingHistory::RestartStatistics()
{
    BetweenGates([this] {
        record_.RestartStatistics(std::chrono::system_clock::now());
        if (past_) {
            past_->RestartStatistics(std::chrono::system_clock::now());
        }
        if (history_ != nullptr) {
            history_->Refresh();
        }
    });
}

void ReadingHistory::SaveCsv()
{
    BetweenGates([this] {
        // The dialog belongs to Owner() and deletes itself once closed.
        auto* dialog = new QFileDialog(Owner(), tr("Uložit záznam měření"), SuggestedFileName(),
                                       tr("Soubory CSV (*.csv);;Všechny soubory (*)"));
        // owned by Qt's parent, and deleted once closed
        dialog->setObjectName(QStringLiteral("SaveCsvDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(QStringLiteral("csv"));
        // Modal to the history window only: the main window and its gates
        // go on, with no nested event loop.
        dialog->setWindowModality(Qt::WindowModal);
        // The path is written only once the user accepts; cancelling writes nothing.
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { WriteCsv(path); });
        dialog->open();
    });
}

bool ReadingHistory::WriteCsv(const QString& path)
{
    // The saved file is RFC 4180 throughout, CR LF included, as spreadsheets expect.
    const std::string document = ShownCsv();
    QSaveFile file(path);
    const auto size = static_cast<qint64>(document.size());
    // QSaveFile writes to a temporary file and replaces the target only on commit; a failed open,
    // a short write or a failed commit leaves the old file as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(document.data(), size) == size && file.commit()) {
        return true;
    }
    auto* box =
        new QMessageBox(QMessageBox::Warning, QString::fromUtf8(Pelmora::kTitle),
                        tr("Záznam se nepodařilo uložit do souboru %1.").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, Owner()); // owned by Qt's parent, deleted once closed
    box->setObjectName(QStringLiteral("SaveFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own error text gives the user the reason.
    box->setInformativeText(file.errorString());
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return false;
}

} // namespace ui
