// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start/Translation.h"

#include "language/UserLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cstdio>

namespace ui::start {

QString Translation::Folder()
{
    // The program's own file, also before QCoreApplication exists: its run
    // path finds the Port library the same way, from bin/ one folder up.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(program).absolutePath() +
                           QStringLiteral("/../" PLOSTERA_TRANSLATIONS_PATH));
}

Translation::Translation(const QString& folder)
{
    const bool english = language::UserLanguage() == language::Language::English;
    // Qt's own texts in the language the program speaks: Czech also under C
    // and POSIX, as the program's own texts are.
    qtLoaded_ = qtTranslator_.load(english ? QStringLiteral("qtbase_en") : QStringLiteral("qtbase_cs"),
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!english) {
        return;
    }
    loaded_ = translator_.load(QStringLiteral("plostera_en"), folder);
    if (!loaded_) {
        std::fprintf(stderr,
                     "plostera: no English translation (plostera_en.qm) in %s; the texts stay Czech\n",
                     qUtf8Printable(folder));
    }
}

QString Translation::Text(const char* context, const char* source) const
{
    const QString translated = loaded_ ? translator_.translate(context, source) : QString();
    return translated.isEmpty() ? QString::fromUtf8(source) : translated;
}

void Translation::Install()
{
    if (installed_) {
        return;
    }
    if (qtLoaded_) {
        installed_ = QCoreApplication::installTranslator(&qtTranslator_);
    }
    if (loaded_) {
        installed_ = QCoreApplication::installTranslator(&translator_);
    }
}

} // namespace ui::start
