// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/ReadingHistory.h"

#include "meter/FrequencyGate.h"
#include "readings/ReadingCsv.h"
#include "record/ReadingStore.h"
#include "record/RecordLocation.h"
#include "record/RecordWriter.h"
#include "ui/form/PelmoraForm.h"
#include "ui/history/HistoryPlot.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/ReadingMenu.h"
#include "ui/history/SaveTarget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <set>
#include <tuple>
#include <utility>

namespace ui::history {
namespace {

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

std::chrono::hours LengthOf(ReadingHistory::Span span)
{
    return span == ReadingHistory::Span::Week ? std::chrono::hours(24 * 7) : std::chrono::hours(24);
}

} // namespace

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
    const auto file = record::RecordLocation::DefaultFile();
    if (!file) {
        noRecord_ = tr("Záznam měření se nevede: není domovská složka (HOME ani XDG_DATA_HOME).");
        std::fprintf(stderr, "plostera: %s\n", noRecord_.toLocal8Bit().constData());
        return;
    }
    recordFile_ = file->string();
    // Told once per problem, from the writer's thread; the history window
    // shows the problem while it lasts.
    writer_ = std::make_unique<record::RecordWriter>(*file, "plostera", [](const std::string& problem) {
        std::fprintf(stderr, "plostera: %s\n", problem.c_str());
    });
}

void ReadingHistory::FlushRecord()
{
    if (writer_) {
        writer_->Flush(record::RecordWriter::kEndWait);
    }
}

void ReadingHistory::FinishRecord()
{
    if (writer_) {
        if (const std::string end = writer_->Finish(record::RecordWriter::kEndWait); !end.empty()) {
            std::fprintf(stderr, "plostera: %s\n", end.c_str());
        }
    }
}

void ReadingHistory::CloseRecord()
{
    writer_.reset();
}

QString ReadingHistory::RecordProblem() const
{
    if (!writer_) {
        return noRecord_;
    }
    // The trouble while it lasts, and what the run has lost to it since.
    const std::string problem = writer_->Problem();
    const std::string lost = writer_->LostText();
    return QString::fromStdString(problem.empty() || lost.empty() ? problem + lost : problem + "; " + lost);
}

void ReadingHistory::Add(const readings::Reading& reading, readings::ComPort port)
{
    Add(readings::RecordedReading{std::chrono::system_clock::now(), port, reading});
}

void ReadingHistory::Add(readings::RecordedReading entry)
{
    if (writer_) {
        writer_->Add(entry);
    }
    if (past_) {
        past_->Add(entry);
    }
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
    if (record_.Entries().empty()) {
        return {};
    }
    const std::int32_t hz = record_.Entries().back().reading.hz;
    return QString::fromStdString(readings::Reading::TextOf(hz)).trimmed();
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

void ReadingHistory::ShowSpan(Span span)
{
    const std::uint64_t request = ++spanRequests_;
    if (span == Span::SinceStart || recordFile_.empty()) {
        SpanRead(Span::SinceStart, nullptr);
        return;
    }
    const auto to = std::chrono::system_clock::now() + std::chrono::seconds(1);
    const auto from = to - LengthOf(span);
    // Read and put together on a worker thread: a week is some 400 000
    // readings, more with a logger beside the window. Every reading the disk
    // holds is shown, a logger's taken while this window runs too; this
    // run's readings also come from memory, which holds them where the disk
    // did not take them (yet).
    QPointer<ReadingHistory> self(this);
    const std::string file = recordFile_;
    std::vector<readings::RecordedReading> ours(record_.Entries().begin(), record_.Entries().end());
    const std::size_t limit = spanLimit_;
    QThreadPool::globalInstance()->start([self, file, from, to, span, request, limit,
                                          ours = std::move(ours)] {
        std::vector<readings::RecordedReading> readings;
        try {
            const record::ReadingStore store(file, record::ReadingStore::Access::ReadOnly);
            readings = store.Between(from, to, limit);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "plostera: %s: %s\n", file.c_str(), error.what());
        }
        const bool cut = readings.size() >= limit;
        // A cut span begins with its first reading read, for this run's too.
        const auto shownFrom = cut && !readings.empty() ? readings.front().time : from;
        auto shown = std::make_shared<SpanShown>(SpanShown{JoinedSpan(shownFrom, std::move(readings), ours),
                                                           cut, ours.empty() ? from : ours.back().time});
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, span, request, shown] {
                if (self != nullptr && request == self->spanRequests_) {
                    self->SpanRead(span, shown);
                }
            },
            Qt::QueuedConnection);
    });
}

std::unique_ptr<readings::ReadingRecord>
ReadingHistory::JoinedSpan(std::chrono::system_clock::time_point from,
                           std::vector<readings::RecordedReading> disk,
                           const std::vector<readings::RecordedReading>& ours)
{
    // A reading of this run that reached the disk is there with its time to
    // the millisecond, its port and its value.
    const auto key = [](const readings::RecordedReading& entry) {
        return std::make_tuple(std::chrono::time_point_cast<std::chrono::milliseconds>(entry.time),
                               entry.port, entry.reading.hz);
    };
    std::set<decltype(key(ours.front()))> onDisk;
    const auto started = ours.empty() ? std::chrono::system_clock::time_point::max() : ours.front().time;
    for (const readings::RecordedReading& entry : disk) {
        if (entry.time >= std::chrono::time_point_cast<std::chrono::milliseconds>(started)) {
            onDisk.insert(key(entry));
        }
    }
    for (const readings::RecordedReading& entry : ours) {
        if (entry.time >= from && onDisk.count(key(entry)) == 0) {
            disk.push_back(entry);
        }
    }
    std::stable_sort(disk.begin(), disk.end(),
                     [](const readings::RecordedReading& a, const readings::RecordedReading& b) {
                         return a.time < b.time;
                     });
    auto joined =
        std::make_unique<readings::ReadingRecord>(from, disk.size() + readings::ReadingRecord::kCapacity);
    for (readings::RecordedReading& entry : disk) {
        joined->Add(std::move(entry));
    }
    return joined;
}

void ReadingHistory::SpanRead(Span span, const std::shared_ptr<SpanShown>& shown)
{
    span_ = span;
    spanCutFrom_.reset();
    if (shown == nullptr) {
        past_.reset();
    } else {
        past_ = std::move(shown->record);
        // What came in while the span was read.
        for (const readings::RecordedReading& entry : record_.Entries()) {
            if (entry.time > shown->upTo) {
                past_->Add(entry);
            }
        }
        if (shown->cut && !past_->Entries().empty()) {
            spanCutFrom_ = past_->Entries().front().time;
        }
    }
    if (history_ != nullptr) {
        history_->ShowRecord(Shown());
        history_->SetSpanCut(SpanCut());
    }
}

QString ReadingHistory::SpanCut() const
{
    if (!spanCutFrom_) {
        return {};
    }
    return tr("Období má v záznamu víc než %1 údajů: okno ukazuje jen ty nejnovější, od %2.")
        .arg(QLocale().toString(static_cast<qulonglong>(spanLimit_)),
             HistoryWindow::LocalTime(*spanCutFrom_));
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
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { WriteCsv(path); });
        dialog->open();
    });
}

bool ReadingHistory::WriteCsv(const QString& path)
{
    const SaveTarget target = SaveTarget::Of(path);
    if (!target.Writable()) {
        TellSaveFailed(path, Refusal(target));
        return false;
    }
    // The saved file is RFC 4180 throughout, CR LF included, as spreadsheets expect.
    const std::string document = ShownCsv();
    QSaveFile file(target.WritePath());
    const auto size = static_cast<qint64>(document.size());
    if (file.open(QIODevice::WriteOnly) && file.write(document.data(), size) == size) {
        // The replace renames the new file over whatever is there by now.
        if (!SaveTarget::HoldsRegularFileOrNothing(target.WritePath())) {
            file.cancelWriting();
            TellSaveFailed(path, Refusal(SaveTarget::Of(target.WritePath())));
            return false;
        }
        if (file.commit()) {
            return true;
        }
    }
    TellSaveFailed(path, file.errorString());
    return false;
}

QString ReadingHistory::Refusal(const SaveTarget& target) const
{
    const QString named = QDir::toNativeSeparators(target.Named());
    QString what;
    switch (target.What()) {
    case SaveTarget::Kind::Folder:
        what = tr("%1 je složka, ne soubor.");
        break;
    case SaveTarget::Kind::Device:
        what = tr("%1 je zařízení, ne soubor.");
        break;
    case SaveTarget::Kind::Fifo:
        what = tr("%1 je pojmenovaná roura (FIFO), ne soubor.");
        break;
    case SaveTarget::Kind::Socket:
        what = tr("%1 je socket, ne soubor.");
        break;
    case SaveTarget::Kind::LinkToNothing:
        what = tr("%1 je symbolický odkaz, který nevede k žádnému souboru.");
        break;
    case SaveTarget::Kind::NewFile:
    case SaveTarget::Kind::RegularFile:
    case SaveTarget::Kind::Unknown:
        what = tr("%1 nelze prohlédnout, a nemusí to být obyčejný soubor.");
        break;
    }
    return what.arg(named) + u' ' + tr("Záznam se ukládá jen do obyčejných souborů; zvolte jiný název.");
}

void ReadingHistory::TellSaveFailed(const QString& path, const QString& why)
{
    auto* box =
        new QMessageBox(QMessageBox::Warning, QString::fromUtf8(form::kTitle),
                        tr("Záznam se nepodařilo uložit do souboru %1.").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, Owner()); // owned by Qt's parent, deleted once closed
    box->setObjectName(QStringLiteral("SaveFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(why);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace ui::history
