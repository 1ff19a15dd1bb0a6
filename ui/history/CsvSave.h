// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace ui::history {

class SaveTarget;

/// Saving the readings as CSV: the dialog that asks for the file, the file
/// written whole or not at all, and the message when that fails. The dialog
/// and the message block nothing but the window they belong to, and run no
/// event loop of their own.
class CsvSave : public QObject {
    Q_OBJECT

public:
    /// The window that the dialog and the message belong to.
    using Owner = std::function<QWidget*()>;
    /// The CSV document a save writes, taken as it is written.
    using Document = std::function<std::string()>;

    CsvSave(Owner owner, Document document, QObject& parent);

    /// Asks for a file name and writes the document there.
    void Ask();
    /// Writes the document to `path`, replacing the file at once, never in
    /// part; tells the user when it fails. Writes regular files only
    /// (SaveTarget).
    bool Write(const QString& path);

private:
    QString Refusal(const SaveTarget& target) const;
    void TellFailed(const QString& path, const QString& why);

    Owner owner_;
    Document document_;
};

} // namespace ui::history
