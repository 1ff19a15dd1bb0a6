// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/CsvSave.h"

#include "ui/form/PelmoraForm.h"
#include "ui/history/SaveTarget.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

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

} // namespace

CsvSave::CsvSave(Owner owner, Document document, QObject& parent)
    : QObject(&parent), owner_(std::move(owner)), document_(std::move(document))
{
}

void CsvSave::Ask()
{
    auto* dialog = new QFileDialog(owner_(), tr("Uložit záznam měření"), SuggestedFileName(),
                                   tr("Soubory CSV (*.csv);;Všechny soubory (*)"));
    // owned by Qt's parent, and deleted once closed
    dialog->setObjectName(QStringLiteral("SaveCsvDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    // Modal to its own window only: the main window and its gates go on,
    // with no nested event loop.
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { Write(path); });
    dialog->open();
}

bool CsvSave::Write(const QString& path)
{
    const SaveTarget target = SaveTarget::Of(path);
    if (!target.Writable()) {
        TellFailed(path, Refusal(target));
        return false;
    }
    // The saved file is RFC 4180 throughout, CR LF included, as spreadsheets expect.
    const std::string document = document_();
    QSaveFile file(target.WritePath());
    const auto size = static_cast<qint64>(document.size());
    if (file.open(QIODevice::WriteOnly) && file.write(document.data(), size) == size) {
        // The replace renames the new file over whatever is there by now.
        if (!SaveTarget::HoldsRegularFileOrNothing(target.WritePath())) {
            file.cancelWriting();
            TellFailed(path, Refusal(SaveTarget::Of(target.WritePath())));
            return false;
        }
        if (file.commit()) {
            return true;
        }
    }
    TellFailed(path, file.errorString());
    return false;
}

QString CsvSave::Refusal(const SaveTarget& target) const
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

void CsvSave::TellFailed(const QString& path, const QString& why)
{
    auto* box =
        new QMessageBox(QMessageBox::Warning, QString::fromUtf8(form::kTitle),
                        tr("Záznam se nepodařilo uložit do souboru %1.").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, owner_()); // owned by Qt's parent, deleted once closed
    box->setObjectName(QStringLiteral("SaveFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(why);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace ui::history
