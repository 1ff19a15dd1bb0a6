// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTranslator>

namespace ui::start {

/// The program's texts in the user's language. The texts in the code are
/// Czech, the program's own language and its default wherever no translation
/// fits; under an English locale (language::UserLanguage, the same rule by
/// which the Port library picks the language of its reasons) they come from
/// the English translation, plostera_en.qm. Qt's own texts (the buttons and
/// labels of its file dialog and message boxes) come from Qt's translation
/// of the same language, qtbase_cs.qm or qtbase_en.qm, where the system has
/// it (Debian's qt6-translations-l10n).
class Translation {
public:
    /// Where the translations are installed: share/plostera/translations
    /// beside the program's bin/, in the build tree as in the installed one.
    static QString Folder();

    /// Loads from `folder` the translation the user's language needs; Czech
    /// needs none. A translation that cannot be loaded is said on stderr
    /// once, and the texts stay Czech.
    explicit Translation(const QString& folder);

    Translation(const Translation&) = delete;
    Translation& operator=(const Translation&) = delete;

    /// The text `source` of `context` in the user's language. Also works
    /// before the application exists (--help, a misuse, no display).
    QString Text(const char* context, const char* source) const;

    /// From now on tr() and QCoreApplication::translate() give the texts in
    /// the user's language, Qt's own among them. Needs the application.
    void Install();

private:
    QTranslator translator_;
    QTranslator qtTranslator_;
    bool loaded_ = false;
    bool qtLoaded_ = false;
    bool installed_ = false;
};

} // namespace ui::start
