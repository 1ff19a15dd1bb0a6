// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/UserSettings.h"

#include <QStandardPaths>

namespace ui::history {
namespace {

const QString kShowPrecise = QStringLiteral("reading/showPrecise");

} // namespace

QString UserSettings::File()
{
    // Where QSettings would keep organisation and application "plostera",
    // but taken from the environment as it is now: QSettings itself keeps
    // the folder it found first for the rest of the run.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/plostera/plostera.conf");
}

std::unique_ptr<QSettings> UserSettings::Open()
{
    return std::make_unique<QSettings>(File(), QSettings::IniFormat);
}

bool UserSettings::ShowPrecise()
{
    return Open()->value(kShowPrecise, false).toBool();
}

void UserSettings::SetShowPrecise(bool show)
{
    const std::unique_ptr<QSettings> settings = Open();
    settings->setValue(kShowPrecise, show);
    settings->sync();
}

} // namespace ui::history
