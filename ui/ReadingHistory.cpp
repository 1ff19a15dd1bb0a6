// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ReadingHistory.h"

#include "meter/FrequencyGate.h"
#include "meter/ReadingCsv.h"
#include "ui/HistoryWindow.h"
#include "ui/Pelmora.h"
#include "ui/ReadingMenu.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>
#include <utility>

namespace ui {
namespace {

QString SuggestedFileName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    return QDir(folder).filePath(QStringLiteral("plostera-%1.csv").arg(stamp));
}

} // namespace

ReadingHistory::ReadingHistory(QWidget& window, QLabel& reading, GateRunning gateRunning)
    : QObject(&window), window_(window), gateRunning_(std::move(gateRunning))
{
    setObjectName(QStringLiteral("ReadingHistory"));
    menu_ = new ReadingMenu( // owned by Qt's parent
        window, reading, [this] { return ReadingText(); }, [this] { OpenHistory(); });
}

void ReadingHistory::Add(const meter::Reading& reading, meter::ComPort port)
{
    Add(meter::RecordedReading{std::chrono::system_clock::now(), port, reading});
}

void ReadingHistory::Add(meter::RecordedReading entry)
{
    record_.Add(std::move(entry));
    menu_->ReadingChanged();
    if (history_ != nullptr && history_->isVisible()) {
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
    return QString::fromStdString(meter::FrequencyGate::FormatReading(hz)).trimmed();
}

QWidget* ReadingHistory::Owner() const
{
    return history_ != nullptr ? static_cast<QWidget*>(history_) : &window_;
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
    BetweenGates([this] {
        if (history_ == nullptr) {
            history_ = new HistoryWindow(record_, window_); // owned by Qt's parent
            connect(history_, &HistoryWindow::RestartRequested, this, [this] { RestartStatistics(); });
            connect(history_, &HistoryWindow::SaveRequested, this, [this] { SaveCsv(); });
        }
        history_->show();
        history_->raise();
        history_->activateWindow();
    });
}

void ReadingHistory::RestartStatistics()
{
    BetweenGates([this] {
        record_.RestartStatistics(std::chrono::system_clock::now());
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
    // The saved file is RFC 4180 throughout, CR LF included, as spreadsheets expect.
    const std::string document = meter::ReadingCsv(meter::ReadingCsv::LineEnd::CrLf).Document(record_);
    QSaveFile file(path);
    const auto size = static_cast<qint64>(document.size());
    if (file.open(QIODevice::WriteOnly) && file.write(document.data(), size) == size && file.commit()) {
        return true;
    }
    auto* box =
        new QMessageBox(QMessageBox::Warning, QString::fromUtf8(Pelmora::kTitle),
                        tr("Záznam se nepodařilo uložit do souboru %1.").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, Owner()); // owned by Qt's parent, deleted once closed
    box->setObjectName(QStringLiteral("SaveFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(file.errorString());
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return false;
}

} // namespace ui
