// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ReadingHistory.h"

#include "meter/FrequencyGate.h"
#include "meter/ReadingCsv.h"
#include "ui/HistoryWindow.h"
#include "ui/Pelmora.h"
#include "ui/ReadingMenu.h"
#include "ui/SaveTarget.h"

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

ReadingHistory::~ReadingHistory() = default;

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
    BetweenGates([this] {
        if (history_ == nullptr) {
            history_ = std::make_unique<HistoryWindow>(record_, window_);
            // It took the main window's grey and font; it keeps them as a
            // window of its own, which the end of the main window ends.
            const QPalette palette = history_->palette();
            const QFont font = history_->font();
            history_->setParent(nullptr, Qt::Window);
            history_->setPalette(palette);
            history_->setFont(font);
            history_->setAttribute(Qt::WA_QuitOnClose, false);
            connect(history_.get(), &HistoryWindow::RestartRequested, this, [this] { RestartStatistics(); });
            connect(history_.get(), &HistoryWindow::SaveRequested, this, [this] { SaveCsv(); });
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
    const SaveTarget target = SaveTarget::Of(path);
    if (!target.Writable()) {
        TellSaveFailed(path, Refusal(target));
        return false;
    }
    // The saved file is RFC 4180 throughout, CR LF included, as spreadsheets expect.
    const std::string document = meter::ReadingCsv(meter::ReadingCsv::LineEnd::CrLf).Document(record_);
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
        new QMessageBox(QMessageBox::Warning, QString::fromUtf8(Pelmora::kTitle),
                        tr("Záznam se nepodařilo uložit do souboru %1.").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, Owner()); // owned by Qt's parent, deleted once closed
    box->setObjectName(QStringLiteral("SaveFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(why);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace ui
